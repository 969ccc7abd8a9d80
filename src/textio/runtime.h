// The text streams of one run: the five standard streams, the list of open
// streams (most recently opened first) and the kept records, over the DOS
// services the start-up hands in.
//
// Results follow the stream conventions: a count, a byte value or 0, and -1
// for failure; an open gives a stream or nullptr. Nothing here prints, and
// failures show only in results and in the indicators of the flag word.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dos/services.h"
#include "textio/allocator.h"
#include "textio/scan.h"
#include "textio/stream.h"

namespace karvo::textio {

class Format;
template <const Format& format, std::size_t size>
class CountedPrint;

class Runtime {
 public:
  explicit Runtime(dos::Services& dos, Allocator& allocator = host_allocator());
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  ~Runtime();

  dos::Services& dos() { return dos_; }
  Stream& standard_output() { return standard_[dos::kStandardOutput]; }
  Stream& standard_stream(dos::Handle handle) { return standard_[handle]; }
  const Stream* open_streams() const { return open_; }

  // Mode "r": reads an existing file or device; never creates or changes
  // anything. Leading blanks of the name are skipped.
  Stream* open_for_reading(const char* name, const char* mode);
  // Mode "w": creates the file, or cuts an existing one to length 0; a
  // device is never cut. Leading blanks of the name are skipped.
  Stream* open_for_writing(const char* name, const char* mode);
  int32_t close(Stream* stream);
  // Writes out and shuts down every open stream; the standard streams'
  // handles stay open for the process's end to close.
  void close_all_at_exit();

  // Whether the stream's file is the very file that name reaches.
  bool is_same_file(const Stream& stream, const char* name);

  inline int32_t read_character(Stream& stream);
  // Stores up to count - 1 characters, stopping after a line feed, and a
  // terminating zero byte; length receives the number of characters stored,
  // which may include zero bytes. nullptr when the input ended before any
  // character, or a read error occurred during this call. Bytes of the
  // buffer after the terminating zero byte, within count, may be changed.
  inline char* read_line(char* buffer, int32_t count, Stream& stream,
                         int32_t& length);

  // A line chunk read from input as read_line reads it, with line as its
  // work area of count bytes, and written to output as write_text writes it
  // when there is one: the result is read_line's, and written receives
  // write_text's, 0 when no chunk was read.
  // Steps: the way its runs of text are copied.
  template <typename Steps = NarrowSteps>
  inline char* copy_line(char* line, int32_t count, Stream& input,
                         Stream& output, int32_t& written, Steps steps = {});

  // Line chunks copied one after another as copy_line copies them, each
  // followed by after_chunk(written), until after_chunk returns false
  // (the result is then line) or no chunk is read (nullptr).
  // after_chunk must leave input and output alone: between chunks their
  // positions may be held here rather than in their records.
  template <typename Steps, typename AfterChunk>
  inline char* copy_lines(char* line, int32_t count, Stream& input,
                          Stream& output, Steps steps, AfterChunk after_chunk);

  inline int32_t write_character(int32_t c, Stream& stream);
  // The bytes up to the first zero byte; the count of bytes taken, or -1.
  int32_t write_string(const char* text, Stream& stream);
  // The same for a text of a given length, zero bytes included.
  inline int32_t write_text(const char* text, std::size_t length,
                            Stream& stream);

  // Hands bytes to write_character one by one, in effect: runs that need no
  // write-out are copied whole. Stops after the first byte whose write
  // failed, setting `failed`; the result is the number of bytes handed over.
  inline std::size_t store_text(const std::uint8_t* bytes, std::size_t length,
                                Stream& stream, bool& failed);

  int32_t flush(Stream& stream);
  int32_t refill(Stream& stream);
  void set_up_buffer(Stream& stream);

 private:
  int32_t read_character_slow(Stream& stream);
  // The rest of read_line, from the stored characters already taken on.
  char* read_line_rest(char* buffer, int32_t count, Stream& stream,
                       int32_t& length, std::uint32_t stored);
  int32_t write_character_slow(int32_t c, Stream& stream);
  inline bool store_whole_text(const std::uint8_t* bytes, std::size_t length,
                               Stream& stream);
  int32_t write_text_slow(const char* text, std::size_t length, Stream& stream);
  // Takes count bytes stored at next_byte, which may reach into the slack
  // past the end of the buffer, as write_character would take them one by
  // one: the buffer is written out each time it fills, and the bytes past
  // it are moved to its start. For a stream that stores in one pass, or
  // bytes without a line feed, with slack, with room for a byte and with
  // count at most kBufferSlack. 0, or -1 when a write-out failed; the bytes
  // after the first that failed are then dropped when stop_at_failure says
  // so, as write_text drops them, and taken on as a print takes them
  // otherwise.
  int32_t take_filling(Stream& stream, std::uint32_t count,
                       bool stop_at_failure);
  // A chunk as read_line stores it, whose only line feed can be its last
  // byte, written as write_text writes it.
  int32_t write_chunk(const std::uint8_t* chunk, std::uint32_t length,
                      Stream& stream);
  char* copy_line_slow(char* line, int32_t count, Stream& input, Stream& output,
                       int32_t& written);
  Stream* take_record();
  void keep_record(Stream* stream);
  void remove_from_list(Stream* stream);
  int32_t write_out_rest(Stream& stream, const std::uint8_t* from,
                         std::uint32_t left, dos::Answer written);
  int32_t shut_down(Stream& stream, bool close_handle);
  void flush_pending_device_output();
  bool is_character_device(dos::Handle handle);

  // The counted print stores its kept text into the slack.
  template <const Format& format, std::size_t size>
  friend class CountedPrint;

  dos::Services& dos_;
  Allocator& allocator_;
  std::array<Stream, 5> standard_{};
  Stream* open_ = nullptr;
  Stream* kept_ = nullptr;
};

// Takes one byte when it is an ordinary one waiting in the buffer; a carriage
// return, 0x1A and an empty buffer go the slow way.
inline int32_t Runtime::read_character(Stream& stream) {
  if (stream.fill_count > 0 && (stream.flags & kReading) != 0) {
    const std::uint8_t byte = *stream.next_byte;
    if (byte != kCarriageReturn && byte != kEndOfText) {
      ++stream.next_byte;
      --stream.fill_count;
      return byte;
    }
  }
  return read_character_slow(stream);
}

// How a chunk ends when its first at bytes, all ordinary, are followed by
// an end that needs no refill: the chunk full, a line feed, or CR LF on a
// stream that translates (read as one line feed).
struct ChunkEnd {
  std::uint32_t taken = 0;       // bytes of the buffer the chunk takes
  std::uint32_t characters = 0;  // of the chunk, the line feed included
  bool line_feed = false;
};

// waiting and from are the stream's fill count and next byte, taken before
// any store that could be one to the stream.
inline bool plain_chunk_end(const Stream& stream, const std::uint8_t* from,
                            std::uint32_t waiting, std::uint32_t at,
                            std::uint32_t limit, ChunkEnd& end) {
  if (at == limit) {
    end = {at, at, false};
    return true;
  }
  if (at >= waiting) return false;
  const std::uint8_t byte = from[at];
  if (byte == kLineFeed) {
    end = {at + 1, at + 1, true};
    return true;
  }
  if (byte == kCarriageReturn && (stream.flags & kNoTranslation) == 0 &&
      at + 1 < waiting && from[at + 1] == kLineFeed) {
    end = {at + 2, at + 1, true};
    return true;
  }
  return false;
}

// Copies the bytes waiting in the stream, waiting of them from `from` on, to
// `to` in blocks, each block stored as it is loaded and tested for a line
// feed, a carriage return and 0x1A together, until the first of them,
// window bytes, or limit characters; window is at most waiting and limit.
// Blocks are loaded and stored up to blocks_end bytes from the start, which
// neither the end of the buffer nor the caller's store bound is before. True
// when the chunk ends plainly there; ordinary receives how many ordinary bytes
// from the start were copied.
inline bool copy_chunk_in_window(const Stream& stream,
                                 const std::uint8_t* const from,
                                 std::uint32_t waiting, std::uint8_t* to,
                                 std::uint32_t limit, std::uint32_t window,
                                 std::uint32_t blocks_end, ChunkEnd& end,
                                 std::uint32_t& ordinary) {
  // Blocks that end before the window's last byte need one test each: a
  // stop in them, or none. window is 0 only when limit is.
  const std::size_t inner_end =
      std::min(blocks_end, window == 0 ? 0 : window - 1);
  // A full-width index needs no widening at each load.
  std::size_t at = 0;
  std::uint32_t stops = 0;
  for (; at + kBlock <= inner_end; at += kBlock) {
    const Block block = Block::load(from + at);
    block.store(to + at);
    stops = block.text_controls();
    if (stops != 0) break;
  }
  if (stops == 0) {
    // The block that holds the window's last byte, if it can be loaded.
    if (at + kBlock > blocks_end) {
      ordinary = static_cast<std::uint32_t>(at);
      return false;
    }
    const Block block = Block::load(from + at);
    block.store(to + at);
    stops = block.text_controls();
  }
  ordinary =
      std::min(static_cast<std::uint32_t>(at) + first_stop(stops), window);
  return plain_chunk_end(stream, from, waiting, ordinary, limit, end);
}

// Where the steps of a chunk of up to limit characters end: a chunk is far
// from a buffer's end when that many bytes of it can be loaded or stored.
inline constexpr std::uint32_t steps_end(std::uint32_t limit) {
  return (limit + kStep - 1) / kStep * kStep;
}

// Copies the ordinary bytes at the start of a chunk of up to limit
// characters, where from and to both have steps_end(limit) bytes (far from
// a buffer's end, or anywhere with the slack), and returns how many it
// copied. The bytes go in steps whose stops are told at once: the test that
// finds a line's end then goes the same way for lines of many lengths, where
// a test per block is guessed wrong by the processor about once a line.
template <typename Steps>
[[gnu::always_inline]] inline std::uint32_t copy_run_in_steps(
    Steps, const std::uint8_t* from, std::uint8_t* to, std::uint32_t limit) {
  std::uint64_t stops = 0;
  std::uint32_t at = 0;
  for (; at < steps_end(limit); at += kStep) {
    stops = Steps::copy_step(from + at, to + at);
    if (stops != 0) break;
  }
  return stops == 0
             ? limit
             : std::min(at + static_cast<std::uint32_t>(__builtin_ctzll(stops)),
                        limit);
}

// The same for a whole chunk from the bytes waiting in the stream, as
// copy_chunk_in_window copies one.
template <typename Steps>
[[gnu::always_inline]] inline bool copy_far_chunk(
    Steps steps, const Stream& stream, std::uint8_t* to, std::uint32_t limit,
    ChunkEnd& end, std::uint32_t& ordinary) {
  const std::uint8_t* const from = stream.next_byte;
  const std::uint32_t waiting = stream.fill_count;
  ordinary = copy_run_in_steps(steps, from, to, limit);
  return plain_chunk_end(stream, from, waiting, ordinary, limit, end);
}

// The same near an end, with loads never past the end of the buffer and
// stores never past to + store_bound.
inline bool copy_near_chunk(const Stream& stream, std::uint8_t* to,
                            std::uint32_t store_bound, std::uint32_t limit,
                            ChunkEnd& end, std::uint32_t& ordinary) {
  const std::uint8_t* const from = stream.next_byte;
  const std::uint32_t waiting = stream.fill_count;
  // The bytes waiting never pass the end of the buffer.
  const auto readable =
      static_cast<std::uint32_t>(stream.buffer + stream.buffer_size - from);
  return copy_chunk_in_window(stream, from, waiting, to, limit,
                              std::min(waiting, limit),
                              std::min(readable, store_bound), end, ordinary);
}

// Either, as the chunk lies.
inline bool copy_plain_chunk(const Stream& stream, std::uint8_t* to,
                             std::uint32_t store_bound, std::uint32_t limit,
                             ChunkEnd& end, std::uint32_t& ordinary) {
  if (stream.fill_count >= steps_end(limit) &&
      store_bound >= steps_end(limit)) {
    return copy_far_chunk(NarrowSteps{}, stream, to, limit, end, ordinary);
  }
  return copy_near_chunk(stream, to, store_bound, limit, end, ordinary);
}

// A line waiting whole in the buffer is copied in blocks; whatever they do
// not finish goes on out of line.
inline char* Runtime::read_line(char* buffer, int32_t count, Stream& stream,
                                int32_t& length) {
  if (count < 1 || (stream.flags & kReading) == 0 || stream.fill_count == 0) {
    return read_line_rest(buffer, count, stream, length, 0);
  }
  auto* const out = reinterpret_cast<std::uint8_t*>(buffer);
  ChunkEnd end;
  std::uint32_t ordinary = 0;
  if (copy_plain_chunk(stream, out, static_cast<std::uint32_t>(count),
                       static_cast<std::uint32_t>(count - 1), end, ordinary)) {
    if (end.line_feed) out[ordinary] = kLineFeed;
    out[end.characters] = 0;
    stream.next_byte += end.taken;
    stream.fill_count -= end.taken;
    length = static_cast<int32_t>(end.characters);
    return buffer;
  }
  stream.next_byte += ordinary;
  stream.fill_count -= ordinary;
  return read_line_rest(buffer, count, stream, length, ordinary);
}

// A run of one chunk.
template <typename Steps>
inline char* Runtime::copy_line(char* line, int32_t count, Stream& input,
                                Stream& output, int32_t& written, Steps steps) {
  written = 0;
  return copy_lines(line, count, input, output, steps,
                    [&written](int32_t chunk_written) {
                      written = chunk_written;
                      return false;
                    });
}

// Whether chunks of up to count - 1 characters go in copy_lines' runs: the
// slack holds a chunk's steps, and its CR LF, which ends by the byte after
// its last character.
inline constexpr bool goes_in_runs(int32_t count) {
  return count >= 1 &&
         steps_end(static_cast<std::uint32_t>(count) - 1U) <= kBufferSlack &&
         static_cast<std::uint32_t>(count) <= kBufferSlack;
}

// Chunks that end plainly, full or with a line feed, within the bytes
// waiting, nearly all of them, are copied with both streams' positions held
// in locals, which no store to a buffer can be taken to change; the records
// are brought up to date before any other chunk, which goes through
// copy_line_slow. Both buffers' slack holds a chunk's steps and its CR LF
// wherever it starts, so a chunk is copied whole before it is known to end
// within the bytes waiting, and the output buffer is written out after the
// chunk that fills it, as write_text would write it out within the chunk.
template <typename Steps, typename AfterChunk>
inline char* Runtime::copy_lines(char* line, int32_t count, Stream& input,
                                 Stream& output, Steps steps,
                                 AfterChunk after_chunk) {
  static constexpr std::uint8_t kLineEnd[] = {kCarriageReturn, kLineFeed};
  // Wraps for a count below 1, which never goes in runs.
  const std::uint32_t limit = static_cast<std::uint32_t>(count) - 1U;
  const bool in_runs = goes_in_runs(count);
  for (;;) {
    if (in_runs &&
        (input.flags & (kReading | kBufferOwned)) ==
            (kReading | kBufferOwned) &&
        stores_in_one_pass(output) && has_slack(output) &&
        output.fill_count < output.buffer_size) {
      // Where the bytes waiting and the output buffer end: fixed over the
      // run, so that only the two positions move.
      std::uint8_t* from = input.next_byte;
      const std::uint8_t* const waiting_end = from + input.fill_count;
      std::uint8_t* to = output.next_byte;
      std::uint8_t* const buffer_end = output.buffer + output.buffer_size;
      bool going_on = true;
      for (;;) {
        const std::uint32_t ordinary =
            copy_run_in_steps(steps, from, to, limit);
        const auto waiting = static_cast<std::uint32_t>(waiting_end - from);
        ChunkEnd end;
        if (ordinary > waiting ||
            !plain_chunk_end(input, from, waiting, ordinary, limit, end)) {
          break;
        }
        std::uint32_t stores = ordinary;
        if (end.line_feed) {
          std::memcpy(to + ordinary, kLineEnd, sizeof kLineEnd);
          stores += sizeof kLineEnd;
        }
        from += end.taken;
        auto written = static_cast<int32_t>(end.characters);
        if (stores < static_cast<std::uint32_t>(buffer_end - to)) {
          to += stores;
        } else {
          output.next_byte = to;
          output.fill_count = static_cast<std::uint32_t>(to - output.buffer);
          if (take_filling(output, stores, true) != 0) written = -1;
          to = output.next_byte;
        }
        if (!after_chunk(written)) {
          going_on = false;
          break;
        }
      }
      if (to != output.next_byte) output.flags |= kPendingOutput;
      input.next_byte = from;
      input.fill_count = static_cast<std::uint32_t>(waiting_end - from);
      output.next_byte = to;
      output.fill_count = static_cast<std::uint32_t>(to - output.buffer);
      if (!going_on) return line;
    }
    int32_t written = 0;
    if (copy_line_slow(line, count, input, output, written) == nullptr) {
      return nullptr;
    }
    if (!after_chunk(written)) return line;
  }
}

// Stores one byte when it is not a line feed and does not fill the buffer;
// everything that may flush goes the slow way.
inline int32_t Runtime::write_character(int32_t c, Stream& stream) {
  const auto byte = static_cast<std::uint8_t>(c);
  if (byte != kLineFeed && stream.fill_count + 1 < stream.buffer_size &&
      (stream.flags & (kWriting | kNoBuffering)) == kWriting) {
    *stream.next_byte++ = byte;
    ++stream.fill_count;
    stream.flags |= kPendingOutput;
    return byte;
  }
  return write_character_slow(c, stream);
}

// A run never fills the buffer, so the byte that does goes through
// write_character and its write-out; a line feed is stored with its CR here
// when neither can cause one.
inline std::size_t Runtime::store_text(const std::uint8_t* bytes,
                                       std::size_t length, Stream& stream,
                                       bool& failed) {
  std::size_t taken = 0;
  while (taken < length) {
    if ((stream.flags & (kWriting | kNoBuffering)) == kWriting &&
        stream.fill_count + 1 < stream.buffer_size) {
      const std::size_t room = stream.buffer_size - stream.fill_count - 1;
      const std::size_t window = std::min(room, length - taken);
      const std::size_t run =
          copy_until_line_feed(bytes + taken, stream.next_byte, window);
      if (run > 0) {
        take_stored(stream, run);
        taken += run;
        if (taken == length) break;
      }
      if (run < window && room - run >= 2 &&
          (stream.flags & (kLineBuffering | kNoTranslation)) == 0) {
        stream.next_byte[0] = kCarriageReturn;
        stream.next_byte[1] = kLineFeed;
        take_stored(stream, 2);
        ++taken;
        continue;
      }
    }
    if (write_character(bytes[taken], stream) < 0) {
      failed = true;
      return taken + 1;
    }
    ++taken;
  }
  return taken;
}

// The text in one pass, every line feed with its CR before it, when the
// stream stores in one pass and has room for all of it without filling the
// buffer; false, with the stream unchanged, otherwise. Blocks may
// be stored past the text's end, never past the buffer's.
inline bool Runtime::store_whole_text(const std::uint8_t* from,
                                      std::size_t length, Stream& stream) {
  if (!stores_in_one_pass(stream)) return false;
  std::uint8_t* out = stream.next_byte;
  // Room for every byte as a line feed made CR LF, a block stored whole
  // past the end, and the byte that fills the buffer, which is left to
  // write character.
  const auto room =
      static_cast<std::size_t>(stream.buffer + stream.buffer_size - out);
  if (room <= 2 * length + kBlock) return false;
  const std::uint8_t* const end = from + length;
  while (end - from >= kBlock) {
    const Block block = Block::load(from);
    block.store(out);
    const std::uint32_t line_feeds = block.line_feeds();
    std::size_t taken = kBlock;
    if (line_feeds != 0) {
      taken = static_cast<std::size_t>(__builtin_ctz(line_feeds)) + 1;
      out[taken - 1] = kCarriageReturn;
      out[taken] = kLineFeed;
      ++out;
    }
    out += taken;
    from += taken;
  }
  auto left = static_cast<std::size_t>(end - from);
  if (left > 0 && length >= kBlock) {
    // The last block of the text, overlapping bytes already stored: when
    // none of them is a line feed, they are stored again unchanged, and a
    // line feed can only be the text's last byte.
    const std::size_t overlap = kBlock - left;
    const Block block = Block::load(end - kBlock);
    const std::uint32_t line_feeds = block.line_feeds();
    if ((line_feeds & ~(1U << (kBlock - 1))) == 0) {
      block.store(out - overlap);
      out += left;
      if (line_feeds != 0) {
        out[-1] = kCarriageReturn;
        *out++ = kLineFeed;
      }
      left = 0;
    }
  }
  for (std::uint32_t mask = line_feed_mask_short(from, left); mask != 0;) {
    const auto before = static_cast<std::size_t>(__builtin_ctz(mask));
    copy_short(out, from, before);
    out[before] = kCarriageReturn;
    out[before + 1] = kLineFeed;
    out += before + 2;
    from += before + 1;
    left -= before + 1;
    mask >>= before + 1;
  }
  copy_short(out, from, left);
  out += left;
  take_stored(stream, static_cast<std::size_t>(out - stream.next_byte));
  return true;
}

inline int32_t Runtime::write_text(const char* text, std::size_t length,
                                   Stream& stream) {
  if (length <= INT32_MAX &&
      store_whole_text(reinterpret_cast<const std::uint8_t*>(text), length,
                       stream)) {
    return static_cast<int32_t>(length);
  }
  return write_text_slow(text, length, stream);
}

}  // namespace karvo::textio
