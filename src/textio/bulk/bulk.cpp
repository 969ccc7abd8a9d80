#include "textio/bulk/bulk.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>

#include "textio/bulk/steps.h"
#include "textio/console.h"
#include "textio/format.h"

namespace karvo::textio::bulk {
namespace {

// The most characters of a chunk. From any place, a chunk's steps reach
// kStepsReach bytes, and its characters with CR LF kChunkCount bytes at
// most: both are stored whole into a buffer's slack.
constexpr std::uint32_t kChunkLimit = kChunkCount - 1;
constexpr std::uint32_t kStepsReach = (kChunkLimit + kStep - 1) / kStep * kStep;
static_assert(kStepsReach <= kSlack, "a chunk's steps fit the slack");
static_assert(kChunkCount <= kSlack, "a chunk with its CR LF fits the slack");
// A run's stores may reach past the piece's buffer by less than a chunk and
// a block, since only its last full chunk may fill the buffer; a chunk
// gathered in place, from below the buffer's end, by less than a chunk and
// a block too.
static_assert(kChunkLimit + kRunBlock <= kSlack,
              "a run's stores and a chunk gathered in place fit the slack");

// Whether bytes may be stored at the next byte of a stream that writes,
// reach of them at most, and taken as write character takes them one by
// one: it gathers into a buffer of its own, which has room for a byte and
// is no shorter than reach, so that they fill it at most once. Stores may go
// into the slack.
bool takes_stores(const Stream& stream, std::uint32_t reach) {
  return gathers_into_own_buffer(stream) && stream.buffer_size >= reach &&
         stream.fill_count < stream.buffer_size;
}

// Takes `stores` bytes, stored at the stream's next byte, that fill its
// buffer: it is written out as write character writes it out when the byte
// that fills it goes in, and the bytes past its end move to its start. After
// a failed write-out, write_text drops the rest of its text, and a print goes
// on with it: keep_after_failure says which. False when the write-out
// failed.
bool take_filling(Runtime& runtime, Stream& stream, std::uint32_t stores,
                  bool keep_after_failure) {
  const std::uint32_t room = stream.buffer_size - stream.fill_count;
  assert(stores >= room && stores - room < stream.buffer_size);
  commit_stores(stream, room);
  const bool written = runtime.flush(stream) == 0;
  if (!written && !keep_after_failure) return false;
  const std::uint32_t past = stores - room;
  std::memmove(stream.buffer, stream.buffer + stream.buffer_size, past);
  if (past > 0) commit_stores(stream, past);
  return written;
}

// The progress print of one chunk after another: print(format, text,
// number) with a number that starts at 1 and grows by one. What it produces
// is kept, and a step of the number moves its digits on in place, when it
// holds no line feed, shows the number once and fits kKept bytes; otherwise
// each chunk's print is made the plain way. On the null device, which
// nobody reads, nothing is printed, and no line is made to keep.
class ProgressLine {
 public:
  ProgressLine(Runtime& runtime, const char* format, const char* piece_name)
      : format_(format), piece_name_(piece_name) {
    if (seen(runtime)) keep();
  }

  // Prints the line of the chunk just written; true when another chunk is
  // wanted, its number then the line's.
  bool show(Runtime& runtime, int32_t piece_size) {
    put(runtime);
    if (number_ == piece_size) return false;
    advance();
    return true;
  }

  // The chunks that may still be written, the one of the line's number
  // among them.
  std::uint32_t left(int32_t piece_size) const {
    return static_cast<std::uint32_t>(piece_size - number_) + 1;
  }

  // Shows a run of chunks just written, the first of the line's number, as
  // many as are left at most: each its own line, unless nobody sees them.
  bool show_run(Runtime& runtime, int32_t piece_size, std::uint32_t chunks) {
    assert(chunks >= 1 && chunks <= left(piece_size));
    if (!seen(runtime)) {
      number_ += static_cast<int32_t>(chunks - 1);
    } else {
      for (; chunks > 1; --chunks) {
        put(runtime);
        advance();
      }
    }
    return show(runtime, piece_size);
  }

 private:
  static constexpr std::uint32_t kKept = 32;
  static_assert(kKept <= kSlack, "a kept line is stored whole in the slack");

  // Asked at each print, as the plain loop asks: standard output learns
  // that it is the null device when its buffer is made.
  static bool seen(Runtime& runtime) {
    return !is_null_device(runtime.standard_output());
  }

  void advance() {
    ++number_;
    if (length_ == 0) return;
    std::uint8_t* const last = &line_[digits_end_ - 1];
    if (*last != '9') {
      ++*last;
      return;
    }
    // Nine carries in ten stop at the next place.
    if (digits_end_ - 1 > digits_ && last[-1] != '9') {
      *last = '0';
      ++last[-1];
      return;
    }
    carry();
  }

  // The line goes to standard output as print would put its characters
  // there. A kept line is stored whole wherever the buffer's fill stands.
  void put(Runtime& runtime) {
    if (!seen(runtime)) return;
    Stream& out = runtime.standard_output();
    const std::uint32_t length = length_;
    if (length != 0 && gathers_into_own_buffer(out) && has_room(out, length)) {
      std::memcpy(out.next_byte, line_.data(), kKept);
      commit_stores(out, length);
      return;
    }
    put_filling(runtime);
  }

  // A kept line that fills the buffer, or a line that is not kept.
  [[gnu::noinline]] void put_filling(Runtime& runtime) {
    Stream& out = runtime.standard_output();
    if (length_ == 0 || !takes_stores(out, kKept)) {
      print(runtime, format_, piece_name_, number_);
      return;
    }
    std::memcpy(out.next_byte, line_.data(), kKept);
    take_filling(runtime, out, length_, true);
  }

  // A nine carries into the place before it; a number that gains a digit
  // is produced anew.
  [[gnu::noinline]] void carry() {
    std::uint32_t at = digits_end_;
    while (at > digits_ && line_[at - 1] == '9') line_[--at] = '0';
    if (at > digits_) {
      ++line_[at - 1];
    } else {
      keep();
    }
  }

  // Finds where the number's digits stand in the line by formatting it a
  // second time with a number of as many digits, each of them another:
  // the text and the format are the same in both, so the two lines differ
  // exactly at the digits. A line that shows the number twice differs over
  // a longer span, and is not kept.
  void keep() {
    length_ = 0;
    std::array<char, kKept + 1> line{};
    std::array<char, kKept + 1> other{};
    const int32_t length =
        format_into_field(line, format_, piece_name_, number_);
    const int32_t other_length = format_into_field(
        other, format_, piece_name_, with_every_digit_changed(number_));
    if (length <= 0 || length > static_cast<int32_t>(kKept) ||
        other_length != length ||
        std::memchr(line.data(), '\n', static_cast<std::size_t>(length))) {
      return;
    }
    const auto end = static_cast<std::uint32_t>(length);
    std::uint32_t first = 0;
    while (first < end && line[first] == other[first]) ++first;
    // A line without the number is not kept either.
    if (first == end) return;
    std::uint32_t last = end - 1;
    while (line[last] == other[last]) --last;
    if (last + 1 - first != digit_count(number_)) return;
    std::memcpy(line_.data(), line.data(), kKept);
    length_ = end;
    digits_ = first;
    digits_end_ = last + 1;
  }

  static std::uint32_t digit_count(int32_t number) {
    std::uint32_t digits = 1;
    for (; number >= 10; number /= 10) ++digits;
    return digits;
  }

  // A number of as many digits as number (at least 1) with another digit at
  // every place: the leading digit becomes 2 where it is 1 and 1 elsewhere,
  // every other digit 1 where it is 0 and 0 elsewhere. So it stays at most
  // 2111111111, within 32 bits.
  static int32_t with_every_digit_changed(int32_t number) {
    int32_t changed = 0;
    int32_t place = 1;
    for (; number >= 10; number /= 10, place *= 10) {
      if (number % 10 == 0) changed += place;
    }
    return changed + (number == 1 ? 2 : 1) * place;
  }

  const char* format_;
  const char* piece_name_;
  int32_t number_ = 1;
  std::array<std::uint8_t, kKept> line_{};
  // Of the kept line; 0 when it is not kept.
  std::uint32_t length_ = 0;
  // Where the number's digits stand in the kept line.
  std::uint32_t digits_ = 0;
  std::uint32_t digits_end_ = 0;
};

// Copies the steps at the start of a chunk and returns where its first
// line feed, carriage return or 0x1A stands, kStepsReach for none. The
// stops of a step are told at once, so that the test that finds a line's
// end goes the same way for lines of many lengths.
template <typename Kernel>
[[gnu::always_inline]] inline std::uint32_t copy_steps(const std::uint8_t* from,
                                                       std::uint8_t* to) {
  for (std::uint32_t at = 0; at < kStepsReach; at += kStep) {
    const std::uint32_t stop = Kernel::copy_step(from + at, to + at);
    if (stop < kStep) return at + stop;
  }
  return kStepsReach;
}

// How a chunk of up to limit characters whose first stop is at `stop` ends,
// when that end needs no refill: at a line feed, at CR LF (read as one line
// feed), or full.
struct ChunkEnd {
  std::uint32_t characters = 0;  // before the line feed
  std::uint32_t taken = 0;       // bytes of the input buffer
  bool line_feed = false;
};

bool ends_plainly(const std::uint8_t* from, const std::uint8_t* waiting_end,
                  std::uint32_t stop, std::uint32_t limit, ChunkEnd& end) {
  const std::uint8_t* const at = from + stop;
  if (stop < limit && at < waiting_end) {
    if (*at == kLineFeed) {
      end = {stop, stop + 1, true};
      return true;
    }
    if (*at == kCarriageReturn && at + 1 < waiting_end && at[1] == kLineFeed) {
      end = {stop, stop + 2, true};
      return true;
    }
    return false;
  }
  if (stop >= limit && from + limit <= waiting_end) {
    end = {limit, limit, false};
    return true;
  }
  return false;
}

// Whether the input's chunks may be copied in steps: it reads from a buffer
// of its own, with its slack.
bool reads_from_own_buffer(const Stream& input) {
  return reads(input) && owns_buffer(input);
}

// Whether the piece takes a chunk's stores as write_text would take its
// characters: with every line feed made CR LF and its buffer written out
// only when it is full.
bool takes_chunks(const Stream& piece) {
  return !reads(piece) && !is_line_buffered(piece) &&
         takes_stores(piece, kChunkCount);
}

// A chunk that does not end plainly within the bytes waiting, gathered in
// area as read_line would read it: its ordinary bytes in runs, across
// refills, and whatever else it meets as read_line meets it. Its length, or
// -1 for none. Within a chunk only the refill that ends it can set an
// indicator, so the indicators are set aside around that refill alone.
template <typename Kernel>
int32_t gather_chunk(Runtime& runtime, Stream& input, std::uint8_t* area) {
  std::uint32_t stored = 0;
  bool refilled = false;
  for (;;) {
    assert(reads_from_own_buffer(input) && stored < kChunkLimit);
    const std::uint32_t waiting = input.fill_count;
    const std::uint32_t limit = kChunkLimit - stored;
    // Before the first refill the bytes waiting are the end of the buffer,
    // which seldom holds the chunk's end: one run tells where its first stop
    // stands, or that it holds none. After a refill the chunk ends as near
    // as any does: steps.
    const std::uint32_t stop =
        !refilled
            ? Kernel::copy_run(input.next_byte, area, std::min(waiting, limit))
            : copy_steps<Kernel>(input.next_byte, area + stored);
    ChunkEnd end;
    if (ends_plainly(input.next_byte, input.next_byte + waiting, stop, limit,
                     end)) {
      take_bytes(input, end.taken);
      stored += end.characters;
      if (end.line_feed) area[stored++] = kLineFeed;
      return static_cast<int32_t>(stored);
    }
    if (stop < waiting) {
      // A carriage return or 0x1A.
      take_bytes(input, stop);
      stored += stop;
      break;
    }
    take_bytes(input, waiting);
    stored += waiting;
    const std::uint16_t set_aside = set_aside_indicators(input);
    refilled = runtime.refill(input) > 0;
    const bool failed = has_error(input);
    restore_indicators(input, set_aside);
    if (!refilled) {
      return stored == 0 || failed ? -1 : static_cast<int32_t>(stored);
    }
  }
  int32_t length = 0;
  return runtime.read_line_from(reinterpret_cast<char*>(area), stored,
                                kChunkCount, input, length) != nullptr
             ? length
             : -1;
}

constexpr std::uint8_t kLineEnd[] = {kCarriageReturn, kLineFeed};

// A chunk, whose only line feed can be its last byte, written as write_text
// writes it, from anywhere or from the piece's next byte on; false when a
// write-out failed.
bool write_chunk(Runtime& runtime, Stream& piece, const std::uint8_t* chunk,
                 std::uint32_t length) {
  assert(takes_chunks(piece));
  const bool line_feed = length > 0 && chunk[length - 1] == kLineFeed;
  const std::uint32_t text = length - (line_feed ? 1 : 0);
  if (chunk != piece.next_byte) std::memcpy(piece.next_byte, chunk, text);
  std::uint32_t stores = text;
  if (line_feed) {
    std::memcpy(piece.next_byte + text, kLineEnd, sizeof kLineEnd);
    stores += sizeof kLineEnd;
  }
  if (has_room(piece, stores)) {
    commit_stores(piece, stores);
    return true;
  }
  return take_filling(runtime, piece, stores, false);
}

// One chunk read into the line buffer and written the plain way; false,
// with how the copy ends, when none was written.
bool copy_chunk_plainly(Runtime& runtime, const ChunkCopy& copy, CopyEnd& end) {
  int32_t length = 0;
  if (runtime.read_line(copy.line_buffer, kChunkCount, copy.input, length) ==
      nullptr) {
    end = CopyEnd::kInputEnded;
    return false;
  }
  if (runtime.write_text(copy.line_buffer, static_cast<std::size_t>(length),
                         copy.piece) < 0) {
    end = CopyEnd::kWriteFailed;
    return false;
  }
  return true;
}

// How runs of full chunks end: at a chunk that may not be full, or at the
// end of the bytes waiting; or with the piece.
enum class RunEnd { kAtStop, kAtRefill, kPieceFull, kWriteFailed };

// A run of full chunks from the input's next byte to the piece's, in one
// pass, as many as the bytes waiting hold, of which only the last may fill
// the piece's buffer. A full chunk holds no stop, so a stop right after the
// run is the next chunk's. The chunks are shown as write_text and print
// would write them in turn: those before the one that fills the buffer
// before it is written out. Out of line, so that the loop of short chunks
// keeps its positions in registers.
template <typename Kernel>
[[gnu::noinline]] RunEnd copy_full_chunks(Runtime& runtime, Stream& input,
                                          Stream& piece,
                                          ProgressLine& progress_line,
                                          int32_t piece_size) {
  for (;;) {
    const std::uint32_t waiting = input.fill_count;
    const std::uint32_t room = piece.buffer_size - piece.fill_count;
    const std::uint32_t chunks =
        std::min(std::min(waiting, room + kChunkLimit - 1) / kChunkLimit,
                 progress_line.left(piece_size));
    if (chunks == 0) return RunEnd::kAtStop;
    const std::uint32_t full =
        Kernel::copy_run(input.next_byte, piece.next_byte,
                         chunks * kChunkLimit) /
        kChunkLimit;
    const std::uint32_t stores = full * kChunkLimit;
    take_bytes(input, stores);
    if (full > 0 && has_room(piece, stores)) {
      commit_stores(piece, stores);
      if (!progress_line.show_run(runtime, piece_size, full)) {
        return RunEnd::kPieceFull;
      }
    } else if (full > 0) {
      if (full > 1) {
        commit_stores(piece, stores - kChunkLimit);
        // They never end the piece: the chunk that fills the buffer is left.
        progress_line.show_run(runtime, piece_size, full - 1);
      }
      if (!take_filling(runtime, piece, kChunkLimit, false)) {
        return RunEnd::kWriteFailed;
      }
      if (!progress_line.show(runtime, piece_size)) return RunEnd::kPieceFull;
    }
    if (full < chunks) return RunEnd::kAtStop;
    if (waiting - stores < kChunkLimit) return RunEnd::kAtRefill;
    // The buffer was filled and written out: the run goes on.
  }
}

// Chunks that end plainly within the bytes waiting are copied with both
// streams' positions held in locals, which no store to a buffer can be taken
// to change; the records are brought up to date around any other chunk. The
// steps store past the chunk into the slack; a chunk that fills the piece's
// buffer is followed by the write-out of the full buffer, as write_text
// would write it out within the chunk. The number of the last chunk shown
// tells when the piece is full.
template <typename Kernel>
[[gnu::always_inline]] inline CopyEnd run_in_steps(
    Runtime& runtime, const ChunkCopy& copy, ProgressLine& progress_line) {
  Stream& input = copy.input;
  Stream& piece = copy.piece;
  const int32_t piece_size = copy.piece_size;
  // A chunk gathered across refills for a device, with room for its run.
  std::array<std::uint8_t, kChunkLimit + kRunBlock> area;
  CopyEnd end = CopyEnd::kPieceFull;
  // A run of full chunks ended at the end of the bytes waiting.
  bool at_refill = false;
  for (;;) {
    if (!reads_from_own_buffer(input) || !takes_chunks(piece)) {
      if (!copy_chunk_plainly(runtime, copy, end)) return end;
    } else {
      const std::uint8_t* from = input.next_byte;
      const std::uint8_t* const waiting_end = from + input.fill_count;
      std::uint8_t* to = piece.next_byte;
      std::uint8_t* const buffer_end = piece.buffer + piece.buffer_size;
      const auto bring_up_to_date = [&] {
        take_bytes(input, static_cast<std::uint32_t>(from - input.next_byte));
        if (to != piece.next_byte) {
          commit_stores(piece,
                        static_cast<std::uint32_t>(to - piece.next_byte));
        }
      };
      while (!at_refill) {
        const std::uint32_t stop = copy_steps<Kernel>(from, to);
        ChunkEnd chunk;
        if (!ends_plainly(from, waiting_end, stop, kChunkLimit, chunk)) {
          break;
        }
        std::uint32_t stores = chunk.characters;
        if (chunk.line_feed) {
          std::memcpy(to + stores, kLineEnd, sizeof kLineEnd);
          stores += sizeof kLineEnd;
        }
        from += chunk.taken;
        // has_room, on the piece's position held here.
        if (stores < static_cast<std::uint32_t>(buffer_end - to)) {
          to += stores;
        } else {
          bring_up_to_date();
          const bool failed = !take_filling(runtime, piece, stores, false);
          to = piece.next_byte;
          if (failed) return CopyEnd::kWriteFailed;
        }
        if (!progress_line.show(runtime, piece_size)) {
          bring_up_to_date();
          return CopyEnd::kPieceFull;
        }
        // A full chunk, whose last byte taken is no line feed: the chunks
        // after it may well be full too.
        if (from[-1] != kLineFeed) {
          bring_up_to_date();
          const RunEnd run = copy_full_chunks<Kernel>(
              runtime, input, piece, progress_line, piece_size);
          if (run == RunEnd::kPieceFull) return CopyEnd::kPieceFull;
          if (run == RunEnd::kWriteFailed) return CopyEnd::kWriteFailed;
          from = input.next_byte;
          to = piece.next_byte;
          if (run == RunEnd::kAtRefill) break;
        }
      }
      at_refill = false;
      bring_up_to_date();
      // Only a device is written out by a refill: a piece that is none
      // gathers the chunk in place.
      std::uint8_t* const chunk =
          !is_device(piece) ? piece.next_byte : area.data();
      const int32_t length = gather_chunk<Kernel>(runtime, input, chunk);
      if (length < 0) return CopyEnd::kInputEnded;
      const bool full = chunk[length - 1] != kLineFeed;
      if (!write_chunk(runtime, piece, chunk,
                       static_cast<std::uint32_t>(length))) {
        return CopyEnd::kWriteFailed;
      }
      if (!progress_line.show(runtime, piece_size)) {
        return CopyEnd::kPieceFull;
      }
      if (full && takes_chunks(piece)) {
        const RunEnd run = copy_full_chunks<Kernel>(runtime, input, piece,
                                                    progress_line, piece_size);
        if (run == RunEnd::kPieceFull) return CopyEnd::kPieceFull;
        if (run == RunEnd::kWriteFailed) return CopyEnd::kWriteFailed;
        at_refill = run == RunEnd::kAtRefill;
      }
      continue;
    }
    if (!progress_line.show(runtime, piece_size)) {
      return CopyEnd::kPieceFull;
    }
  }
}

#if defined(KARVO_WIDE_STEPS)
// Built for AVX2 with everything it calls that can be built into it: a call
// left out of line would be built for any processor.
[[gnu::target("avx2,bmi"), gnu::flatten]] CopyEnd run_in_wide_steps(
    Runtime& runtime, const ChunkCopy& copy, ProgressLine& progress_line) {
  return run_in_steps<WideSteps>(runtime, copy, progress_line);
}
#endif

}  // namespace

CopyEnd copy_chunks(Runtime& runtime, const ChunkCopy& copy) {
  if (copy.piece_size < 1) return CopyEnd::kPieceFull;
  ProgressLine progress_line(runtime, copy.progress_format, copy.piece_name);
#if defined(KARVO_WIDE_STEPS)
  if (copy.kernel == Steps::kWidest && wide_steps_run()) {
    return run_in_wide_steps(runtime, copy, progress_line);
  }
#endif
  return run_in_steps<PortableSteps>(runtime, copy, progress_line);
}

}  // namespace karvo::textio::bulk
