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

// Whether up to n bytes may be stored at once at the next byte of a stream
// that writes, and taken as write character takes them one by one: it
// gathers into a buffer of its own, which has room for a byte and is no
// shorter than n, so that they fill it at most once. Stores may go into the
// slack.
bool stores_fit(const Stream& stream, std::uint32_t n) {
  return gathers_into_own_buffer(stream) && stream.buffer_size >= n &&
         stream.fill_count < stream.buffer_size;
}

// After a write-out that failed, write_text drops the rest of its text and a
// print goes on with it.
enum class AfterFailure { kDropRest, kKeepRest };

// Takes `stores` bytes, stored at the stream's next byte, that fill its
// buffer: it is flushed as write character flushes it when the byte that
// fills it goes in, and the bytes past its end move to where the next bytes
// gather, which the flush tells. False when the flush failed.
bool commit_filling(Runtime& runtime, Stream& stream, std::uint32_t stores,
                    AfterFailure after_failure) {
  const std::uint32_t room = stream.buffer_size - stream.fill_count;
  const std::uint32_t past = stores - room;
  assert(stores >= room && past < stream.buffer_size && past <= kSlack);
  commit_stores(stream, room);
  std::array<std::uint8_t, kSlack> past_end;
  std::memcpy(past_end.data(), stream.next_byte, past);
  const bool written = runtime.flush(stream) == 0;
  if (!written && after_failure == AfterFailure::kDropRest) return false;
  std::memcpy(stream.next_byte, past_end.data(), past);
  if (past > 0) commit_stores(stream, past);
  return written;
}

// The progress print of one chunk after another: print(format, text,
// number) with a number that starts at 1 and grows by one. What it produces
// is kept, and a step of the number moves its digits on in place, when it
// holds no line feed, shows the number once and fits kKeptLine bytes; otherwise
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
      // Its digits are not moved on: a line nobody sees is kept no longer.
      number_ += static_cast<int32_t>(chunks - 1);
      length_ = 0;
    } else {
      for (; chunks > 1; --chunks) {
        put(runtime);
        advance();
      }
    }
    return show(runtime, piece_size);
  }

 private:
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
      std::memcpy(out.next_byte, line_.data(), kKeptLine);
      commit_stores(out, length);
      return;
    }
    put_filling(runtime);
  }

  // A kept line that fills the buffer, or a line that is not kept.
  [[gnu::noinline]] void put_filling(Runtime& runtime) {
    Stream& out = runtime.standard_output();
    if (length_ == 0 || !stores_fit(out, kKeptLine)) {
      print(runtime, format_, piece_name_, number_);
      return;
    }
    std::memcpy(out.next_byte, line_.data(), kKeptLine);
    commit_filling(runtime, out, length_, AfterFailure::kKeepRest);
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
    std::array<char, kKeptLine + 1> line{};
    std::array<char, kKeptLine + 1> other{};
    const int32_t length =
        format_into_field(line, format_, piece_name_, number_);
    const int32_t other_length = format_into_field(
        other, format_, piece_name_, with_every_digit_changed(number_));
    if (length <= 0 || length > static_cast<int32_t>(kKeptLine) ||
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
    std::memcpy(line_.data(), line.data(), kKeptLine);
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
  std::array<std::uint8_t, kKeptLine> line_{};
  // Of the kept line; 0 when it is not kept.
  std::uint32_t length_ = 0;
  // Where the number's digits stand in the kept line.
  std::uint32_t digits_ = 0;
  std::uint32_t digits_end_ = 0;
};

// Copies the steps at the start of a chunk and returns where its first
// line feed, carriage return or 0x1A stands, kChunkStepBytes for none. The
// stops of a step are told at once, and a kernel that tells a step without
// a branch on where its stop stands tells its first steps together, so that
// the test that finds a line's end goes the same way for lines of many
// lengths: which step holds it changes at random from one line to the
// next.
template <typename Kernel>
[[gnu::always_inline]] inline std::uint32_t copy_steps(const std::uint8_t* from,
                                                       std::uint8_t* to) {
  std::uint32_t at = 0;
  if constexpr (Kernel::kTellsStepWithoutBranch) {
    static_assert(2 * kStep <= kChunkStepBytes);
    const std::uint32_t first = Kernel::copy_step(from, to);
    const std::uint32_t second = Kernel::copy_step(from + kStep, to + kStep);
    // first is kStep when the first step holds no stop, and then only:
    // the second step's place is added without a branch.
    const std::uint32_t stop = first + (second & (0U - first / kStep));
    if (stop < 2 * kStep) return stop;
    at = 2 * kStep;
  }
  for (; at < kChunkStepBytes; at += kStep) {
    const std::uint32_t stop = Kernel::copy_step(from + at, to + at);
    if (stop < kStep) return at + stop;
  }
  return kChunkStepBytes;
}

// The input's bytes from one place on: the bytes waiting from there, and
// the first stop among them (or past them) that a copy found.
struct Copied {
  const std::uint8_t* from;
  const std::uint8_t* waiting_end;
  std::uint32_t stop;
};

// How a chunk of up to limit characters ends when it ends within the bytes
// waiting: at a line feed, at CR LF (read as one line feed), or full. None
// (nothing taken) when it runs past them, or meets a carriage return that
// does not start CR LF there, or 0x1A.
struct ChunkEnd {
  std::uint32_t characters = 0;  // before the line feed
  std::uint32_t taken = 0;       // bytes of the input buffer; 0 for none
  bool line_feed = false;
};

ChunkEnd chunk_end(const Copied& copied, std::uint32_t limit) {
  const std::uint32_t stop = copied.stop;
  const std::uint8_t* const at = copied.from + stop;
  if (stop >= limit) {
    if (copied.from + limit > copied.waiting_end) return {};
    return {limit, limit, false};
  }
  if (at >= copied.waiting_end) return {};
  if (*at == kLineFeed) return {stop, stop + 1, true};
  if (*at == kCarriageReturn && at + 1 < copied.waiting_end &&
      at[1] == kLineFeed) {
    return {stop, stop + 2, true};
  }
  return {};
}

constexpr std::uint8_t kLineEnd[] = {kCarriageReturn, kLineFeed};

// Stores the CR LF of a chunk that ends with a line feed after its
// characters at `to`; the bytes the chunk stores.
std::uint32_t store_line_end(std::uint8_t* to, std::uint32_t characters,
                             bool line_feed) {
  if (!line_feed) return characters;
  std::memcpy(to + characters, kLineEnd, sizeof kLineEnd);
  return characters + sizeof kLineEnd;
}

// Whether the chunks of these streams may be copied in steps: the input
// reads from a buffer of its own, with its slack, and the piece takes a
// chunk's stores as write_text would take its characters, with every line
// feed made CR LF and its buffer written out only when it is full.
bool steps_serve(const Stream& input, const Stream& piece) {
  return reads(input) && owns_buffer(input) && !reads(piece) &&
         !is_line_buffered(piece) && stores_fit(piece, kChunkCount);
}

// A refill within a chunk, as read_line's would be: only the refill that
// ends the chunk can set an indicator, so they are set aside around it.
enum class Refill { kFilled, kEnded, kFailed };

Refill refill_within_chunk(Runtime& runtime, Stream& input) {
  const std::uint16_t set_aside = set_aside_indicators(input);
  const bool filled = runtime.refill(input) > 0;
  const bool failed = has_error(input);
  restore_indicators(input, set_aside);
  if (filled) return Refill::kFilled;
  return failed ? Refill::kFailed : Refill::kEnded;
}

// A chunk that does not end within the bytes waiting, gathered in area as
// read_line would read it: its ordinary bytes in one run per refill, which
// tells where their first stop stands or that they hold none, and whatever
// else it meets as read_line meets it. Its length, or -1 for none.
template <typename Kernel>
int32_t gather_chunk(Runtime& runtime, Stream& input, std::uint8_t* area) {
  std::uint32_t stored = 0;
  for (;;) {
    assert(reads(input) && owns_buffer(input) && stored < kChunkLimit);
    const std::uint32_t waiting = input.fill_count;
    const std::uint32_t limit = kChunkLimit - stored;
    const Copied copied{input.next_byte, input.next_byte + waiting,
                        Kernel::copy_run(input.next_byte, area + stored,
                                         std::min(waiting, limit))};
    const ChunkEnd end = chunk_end(copied, limit);
    if (end.taken > 0) {
      take_bytes(input, end.taken);
      stored += end.characters;
      if (end.line_feed) area[stored++] = kLineFeed;
      return static_cast<int32_t>(stored);
    }
    // A carriage return or 0x1A: read_line finishes the chunk.
    if (copied.stop < waiting) {
      take_bytes(input, copied.stop);
      stored += copied.stop;
      break;
    }
    take_bytes(input, waiting);
    stored += waiting;
    const Refill refill = refill_within_chunk(runtime, input);
    if (refill != Refill::kFilled) {
      return refill == Refill::kEnded && stored > 0
                 ? static_cast<int32_t>(stored)
                 : -1;
    }
  }
  int32_t length = 0;
  return runtime.read_line_from(reinterpret_cast<char*>(area), stored,
                                kChunkCount, input, length) != nullptr
             ? length
             : -1;
}

// A chunk, whose only line feed can be its last byte, written as write_text
// writes it, from anywhere or from the piece's next byte on; false when a
// write-out failed.
bool write_chunk(Runtime& runtime, Stream& piece, const std::uint8_t* chunk,
                 std::uint32_t length) {
  assert(stores_fit(piece, kChunkCount));
  const bool line_feed = length > 0 && chunk[length - 1] == kLineFeed;
  const std::uint32_t text = length - (line_feed ? 1 : 0);
  if (chunk != piece.next_byte) std::memcpy(piece.next_byte, chunk, text);
  const std::uint32_t stores = store_line_end(piece.next_byte, text, line_feed);
  if (has_room(piece, stores)) {
    commit_stores(piece, stores);
    return true;
  }
  return commit_filling(runtime, piece, stores, AfterFailure::kDropRest);
}

// Brings the records of both streams up to positions held elsewhere: from,
// the input's next byte, and to, the piece's.
void bring_up_to_date(Stream& input, const std::uint8_t* from, Stream& piece,
                      std::uint8_t* to) {
  take_bytes(input, static_cast<std::uint32_t>(from - input.next_byte));
  if (to != piece.next_byte) {
    commit_stores(piece, static_cast<std::uint32_t>(to - piece.next_byte));
  }
}

// What the chunk copy does next: one of its steps, or an end.
enum class Next {
  // Chunks that end within the bytes waiting.
  kChunksInSteps,
  // Runs of full chunks, after a full chunk.
  kFullChunks,
  // A chunk that runs past the bytes waiting.
  kChunkAcrossRefill,
  // A chunk through read_line and write_text.
  kPlainChunk,
  kPieceFull,
  kInputEnded,
  kWriteFailed,
};

// The chunk copy as a loop of steps, each of which copies one chunk or
// more and says which step copies the next. The number of the last chunk
// shown tells when the piece is full.
template <typename Kernel>
class StepCopy {
 public:
  StepCopy(Runtime& runtime, const ChunkCopy& copy)
      : runtime_(runtime),
        input_(copy.input),
        piece_(copy.piece),
        line_buffer_(copy.line_buffer),
        piece_size_(copy.piece_size),
        progress_line_(runtime, copy.progress_format, copy.piece_name) {}

  [[gnu::always_inline]] CopyEnd run() {
    for (Next next = after_chunk(false);;) {
      switch (next) {
        case Next::kChunksInSteps:
          next = copy_chunks_in_steps();
          break;
        case Next::kFullChunks:
          next = copy_full_chunks();
          break;
        case Next::kChunkAcrossRefill:
          next = copy_chunk_across_refill();
          break;
        case Next::kPlainChunk:
          next = copy_chunk_plainly();
          break;
        case Next::kPieceFull:
          return CopyEnd::kPieceFull;
        case Next::kInputEnded:
          return CopyEnd::kInputEnded;
        case Next::kWriteFailed:
          return CopyEnd::kWriteFailed;
      }
    }
  }

 private:
  // Which step copies the chunk after one just shown. After a full chunk
  // the next may well be full too, and is run with those after it while
  // the bytes waiting hold one; fewer run past them.
  Next after_chunk(bool full) const {
    if (!steps_serve(input_, piece_)) return Next::kPlainChunk;
    if (!full) return Next::kChunksInSteps;
    return input_.fill_count >= kChunkLimit ? Next::kFullChunks
                                            : Next::kChunkAcrossRefill;
  }

  Next show_chunk(bool full) {
    if (!progress_line_.show(runtime_, piece_size_)) return Next::kPieceFull;
    return after_chunk(full);
  }

  // Chunks that end within the bytes waiting, with both streams' positions
  // held in locals, which no store to a buffer can be taken to change; the
  // records are brought up to date when the step ends. The steps store past
  // the chunk into the slack; a chunk that fills the piece's buffer is
  // followed by the write-out of the full buffer, as write_text would write
  // it out within the chunk.
  [[gnu::always_inline]] Next copy_chunks_in_steps() {
    Runtime& runtime = runtime_;
    ProgressLine& progress_line = progress_line_;
    const int32_t piece_size = piece_size_;
    const std::uint8_t* from = input_.next_byte;
    const std::uint8_t* const waiting_end = from + input_.fill_count;
    std::uint8_t* to = piece_.next_byte;
    const std::uint8_t* buffer_end =
        to + (piece_.buffer_size - piece_.fill_count);
    for (;;) {
      const ChunkEnd chunk = chunk_end(
          {from, waiting_end, copy_steps<Kernel>(from, to)}, kChunkLimit);
      if (chunk.taken == 0) break;
      const std::uint32_t stores =
          store_line_end(to, chunk.characters, chunk.line_feed);
      from += chunk.taken;
      // has_room, on the piece's position held here.
      if (stores < static_cast<std::uint32_t>(buffer_end - to)) {
        to += stores;
      } else {
        bring_up_to_date(input_, from, piece_, to);
        if (!commit_filling(runtime, piece_, stores, AfterFailure::kDropRest)) {
          return Next::kWriteFailed;
        }
        to = piece_.next_byte;
        buffer_end = to + (piece_.buffer_size - piece_.fill_count);
      }
      const bool more = progress_line.show(runtime, piece_size);
      // A chunk whose last byte taken is no line feed is full.
      if (!more || from[-1] != kLineFeed) {
        bring_up_to_date(input_, from, piece_, to);
        return more ? after_chunk(true) : Next::kPieceFull;
      }
    }
    bring_up_to_date(input_, from, piece_, to);
    return Next::kChunkAcrossRefill;
  }

  // Runs of full chunks from the input's next byte to the piece's, each in
  // one pass, as many as the bytes waiting hold and the piece takes, of
  // which only the last may fill the piece's buffer. A full chunk holds no
  // stop, so a stop within a run is in the first chunk that is not full.
  // After a run that filled the piece's buffer the next one follows. Out of
  // line, so that the loop of short chunks keeps its positions in registers.
  [[gnu::noinline]] Next copy_full_chunks() {
    for (;;) {
      const std::uint32_t room = piece_.buffer_size - piece_.fill_count;
      const std::uint32_t chunks = std::min(
          std::min(input_.fill_count, room + kChunkLimit - 1) / kChunkLimit,
          progress_line_.left(piece_size_));
      assert(chunks > 0);
      const std::uint32_t full =
          Kernel::copy_run(input_.next_byte, piece_.next_byte,
                           chunks * kChunkLimit) /
          kChunkLimit;
      if (full == 0) return Next::kChunksInSteps;
      const Next next = commit_full_chunks(full);
      if (next != Next::kFullChunks) return next;
      if (full < chunks) return Next::kChunksInSteps;
      if (input_.fill_count < kChunkLimit) return Next::kChunkAcrossRefill;
    }
  }

  // Takes a run of full chunks, copied to the piece's next byte, and shows
  // them as write_text and print would write them in turn: those before the
  // one that fills the buffer before it is written out. kFullChunks when
  // the copy goes on.
  [[gnu::always_inline]] Next commit_full_chunks(std::uint32_t full) {
    const std::uint32_t stores = full * kChunkLimit;
    take_bytes(input_, stores);
    std::uint32_t unshown = full;
    if (!has_room(piece_, stores)) {
      if (full > 1) {
        commit_stores(piece_, stores - kChunkLimit);
        // They never end the piece: the chunk that fills the buffer is left.
        progress_line_.show_run(runtime_, piece_size_, full - 1);
      }
      if (!commit_filling(runtime_, piece_, kChunkLimit,
                          AfterFailure::kDropRest)) {
        return Next::kWriteFailed;
      }
      unshown = 1;
    } else {
      commit_stores(piece_, stores);
    }
    return progress_line_.show_run(runtime_, piece_size_, unshown)
               ? Next::kFullChunks
               : Next::kPieceFull;
  }

  // Only a device is written out by a refill: a piece that is none gathers
  // the chunk in place.
  Next copy_chunk_across_refill() {
    std::uint8_t* const chunk =
        is_device(piece_) ? area_.data() : piece_.next_byte;
    const int32_t length = gather_chunk<Kernel>(runtime_, input_, chunk);
    if (length < 0) return Next::kInputEnded;
    const bool full = chunk[length - 1] != kLineFeed;
    if (!write_chunk(runtime_, piece_, chunk,
                     static_cast<std::uint32_t>(length))) {
      return Next::kWriteFailed;
    }
    return show_chunk(full);
  }

  // For streams the steps cannot serve, and for the first chunk, which
  // makes the buffers.
  Next copy_chunk_plainly() {
    int32_t length = 0;
    if (runtime_.read_line(line_buffer_, kChunkCount, input_, length) ==
        nullptr) {
      return Next::kInputEnded;
    }
    if (runtime_.write_text(line_buffer_, static_cast<std::size_t>(length),
                            piece_) < 0) {
      return Next::kWriteFailed;
    }
    return show_chunk(static_cast<std::uint8_t>(line_buffer_[length - 1]) !=
                      kLineFeed);
  }

  Runtime& runtime_;
  Stream& input_;
  Stream& piece_;
  char* line_buffer_;
  int32_t piece_size_;
  ProgressLine progress_line_;
  // A chunk gathered across refills for a device, with room for its run.
  std::array<std::uint8_t, kChunkLimit + kRunBlock> area_;
};

#if defined(KARVO_WIDE_STEPS)
// Built for AVX2 with everything it calls that can be built into it: a call
// left out of line would be built for any processor.
[[gnu::target("avx2,bmi"), gnu::flatten]] CopyEnd copy_in_wide_steps(
    Runtime& runtime, const ChunkCopy& copy) {
  return StepCopy<WideSteps>(runtime, copy).run();
}
#endif

}  // namespace

CopyEnd copy_chunks(Runtime& runtime, const ChunkCopy& copy) {
  if (copy.piece_size < 1) return CopyEnd::kPieceFull;
#if defined(KARVO_WIDE_STEPS)
  if (copy.kernel == Steps::kWidest && wide_steps_run()) {
    return copy_in_wide_steps(runtime, copy);
  }
#endif
  return StepCopy<PortableSteps>(runtime, copy).run();
}

}  // namespace karvo::textio::bulk
