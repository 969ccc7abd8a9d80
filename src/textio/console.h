// Print to the console: every message of the program goes through it, to
// standard output on handle 1. Standard output takes its buffering at the
// first print: line buffering with 134 bytes on a character device, full
// buffering with 4096 bytes otherwise, none when no memory can be had.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <utility>

#include "textio/format.h"
#include "textio/runtime.h"
#include "textio/scan.h"

namespace karvo::textio {

static_assert(kBlockRun == kBlock, "a block run is copied as one block");

// The most a print gathers in an area of its own before it hands the text
// to standard output.
inline constexpr std::size_t kPrintArea = 128;

// The count of characters the format produced (a line feed counts once,
// without the CR put before it), or -1 when a write-out of standard output
// failed during this print.
int32_t print(Runtime& runtime, const char* format,
              std::span<const Value> values);
int32_t print(Runtime& runtime, const Format& format,
              std::span<const Value> values);

template <FormatValue... Args>
int32_t print(Runtime& runtime, const char* format, const Args&... values) {
  const std::array<Value, sizeof...(Args)> list{Value(values)...};
  return print(runtime, format, std::span<const Value>(list));
}

template <FormatValue... Args>
int32_t print(Runtime& runtime, const Format& format, const Args&... values) {
  const std::array<Value, sizeof...(Args)> list{Value(values)...};
  return print(runtime, format, std::span<const Value>(list));
}

// Hands a print gathered whole, without a line feed, to standard output by
// the rules of write character; count is what print returns when no
// write-out fails.
int32_t print_gathered(Runtime& runtime, const std::uint8_t* bytes,
                       std::size_t length, int32_t count);

// The decimal form of number, length characters long, stored at to.
inline void put_decimal(std::uint8_t* to, std::size_t length, int32_t number) {
  char* const start = reinterpret_cast<char*>(to);
  digits_ending_at(start + length, magnitude_of(number));
  if (number < 0) *start = '-';
}

// A print gathered whole, without a line feed, on a stream that buffers,
// when it fills the buffer at most once: the bytes that fill it, the
// write-out, and the rest, as print_gathered stores them. Any other goes to
// print_gathered.
inline int32_t store_filling(Runtime& runtime, Stream& out,
                             const std::uint8_t* bytes, std::size_t length,
                             int32_t count) {
  if (out.fill_count >= out.buffer_size) {
    return print_gathered(runtime, bytes, length, count);
  }
  const std::size_t room = out.buffer_size - out.fill_count;
  auto store = [&out](const std::uint8_t* from, std::size_t size) {
    copy_bytes(out.next_byte, from, size);
    take_stored(out, size);
  };
  if (length < room) {
    store(bytes, length);
    return count;
  }
  if (length - room >= out.buffer_size) {
    return print_gathered(runtime, bytes, length, count);
  }
  // A failed write-out makes this print's result -1 and leaves the
  // indicators that were set before it as they were.
  const std::uint16_t set_aside = out.flags & kIndicators;
  clear_flags(out, kIndicators);
  store(bytes, room);
  runtime.flush(out);
  store(bytes + room, length - room);
  const int32_t result = has_error(out) ? -1 : count;
  out.flags |= set_aside;
  return result;
}

// Takes the measure of a print without producing it: how far from its start
// producing it may store, which is at least its length, unbounded when a
// text of unknown length is inserted, and whether it may hold a line feed.
// A run copied as a block counts as a whole block, whatever its length: a
// print of such runs has a reach known when the program is built.
class BoundSink {
 public:
  static constexpr std::size_t kUnbounded = SIZE_MAX / 2;

  void put_run(const char* text, std::size_t length, bool line_feed) {
    if (line_feed) {
      const auto* from = reinterpret_cast<const std::uint8_t*>(text);
      line_feed_ =
          line_feed_ ||
          (length < kBlock ? line_feed_mask_short(from, length) != 0
                           : std::memchr(from, kLineFeed, length) != nullptr);
    }
    reach_ += length;
  }
  // The counts a measure returns are not used.
  std::size_t put_text(const char*) {
    reach_ = kUnbounded;
    return 0;
  }
  std::size_t put_number(int32_t) {
    reach_ += kLongestNumber;
    return 0;
  }
  void put_block_run(const char*, std::size_t) { reach_ += kBlockRun; }

  std::size_t reach() const { return reach_; }
  bool may_hold_line_feed() const { return line_feed_; }

 private:
  std::size_t reach_ = 0;
  bool line_feed_ = false;
};

// Produces a print straight into the free part of a buffer that is known to
// have room for its reach.
class DirectSink {
 public:
  explicit DirectSink(std::uint8_t* to) : to_(to) {}

  void put_run(const char* text, std::size_t length, bool) {
    copy_bytes(to_ + held_, reinterpret_cast<const std::uint8_t*>(text),
               length);
    held_ += length;
  }
  std::size_t put_text(const char* text) {
    const std::size_t length = std::strlen(text);
    put_run(text, length, true);
    return length;
  }
  std::size_t put_number(int32_t number) {
    const std::size_t length = decimal_length(number);
    put_decimal(to_ + held_, length, number);
    held_ += length;
    return length;
  }
  void put_block_run(const char* text, std::size_t length) {
    Block::load(reinterpret_cast<const std::uint8_t*>(text)).store(to_ + held_);
    held_ += length;
  }

  std::size_t length() const { return held_; }

 private:
  std::uint8_t* to_;
  std::size_t held_ = 0;
};

template <const Format& format, std::size_t step, typename Sink>
[[gnu::always_inline]] inline int32_t produce_step(
    Sink& sink, std::span<const Value> values, std::size_t& next_value) {
  static constexpr Segment kSegment = format.segments()[step];
  return produce(sink, format.text(), kSegment, values, next_value);
}

template <const Format& format, typename Sink>
[[gnu::always_inline]] inline int32_t produce_all(
    Sink& sink, std::span<const Value> values) {
  int32_t count = 0;
  std::size_t next_value = 0;
  // Inlined, like every step: a call here costs more than the steps.
  [&]<std::size_t... step>(std::index_sequence<step...>)
      __attribute__((always_inline)) {
    ((count += produce_step<format, step>(sink, values, next_value)), ...);
  }
  (std::make_index_sequence<format.segments().size()>{});
  return count;
}

// The print of a format known when the program is built, for prints in a
// loop: the steps of the format are laid out in the caller. A print that
// can hold no line feed and has room in the free part of the buffer for its
// reach, without filling it, is produced there; one that would not fit is
// produced in an area that holds it at its reach and handed to the stream
// from there. A print that may hold a line feed, or whose reach is not
// known, goes the general way. The result is that of the print above.
template <const Format& format, std::size_t size>
[[gnu::always_inline]] inline int32_t print_read_ahead(
    Runtime& runtime, const std::array<Value, size>& list) {
  BoundSink bound;
  produce_all<format>(bound, list);
  if (bound.may_hold_line_feed() || bound.reach() > kPrintArea) {
    // The general print gets a list of its own: the caller's never leaves
    // the caller, so no store through a byte pointer can be taken to change
    // it, and its fields stay known to the compiler.
    const std::array<Value, size> own = list;
    return print(runtime, format, std::span<const Value>(own));
  }
  Stream& out = runtime.standard_output();
  const bool buffers = out.buffer != nullptr &&
                       (out.flags & (kWriting | kNoBuffering)) == kWriting;
  if (buffers && bound.reach() < out.buffer_size - out.fill_count) {
    DirectSink direct(out.next_byte);
    const int32_t count = produce_all<format>(direct, list);
    take_stored(out, direct.length());
    return count;
  }
  std::array<std::uint8_t, kPrintArea> area;
  DirectSink direct(area.data());
  const int32_t count = produce_all<format>(direct, list);
  if (buffers) {
    return store_filling(runtime, out, area.data(), direct.length(), count);
  }
  return print_gathered(runtime, area.data(), direct.length(), count);
}

// The print of a format known when the program is built, made again and
// again with one number that grows by one from print to print, as a
// progress count does. What the format produces is kept between prints, and
// a step of the count changes only its digits in place; each print stores
// what the print above would store with the same values, and returns what
// it would return. The values are the format's, in order: texts, which
// must outlive this, and numbers, the last of which is the count; without
// one, the count is shown nowhere. A count below 0 is printed the general
// way, and none is advanced past INT32_MAX.
template <const Format& format, std::size_t size>
class CountedPrint {
  static_assert(format.read_ahead(), "the format is read when it is built");

 public:
  explicit CountedPrint(const std::array<Value, size>& values)
      : values_(values) {
    std::size_t numbers = 0;
    for (std::size_t i = 0; i < size; ++i) {
      if (values_[i].is_number()) {
        counted_ = i;
        ++numbers;
      }
    }
    if (counted_ < size) number_ = values_[counted_].number();
    // With other numbers, the digits produced might not be the count's.
    keepable_ = numbers <= 1;
    keep();
  }

  int32_t number() const { return number_; }

  void advance() {
    ++number_;
    if (digits_end_ == 0) return;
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

  // A kept print on a stream that buffers into a buffer of its own, with
  // room for a byte, is stored there in two blocks, which the slack holds
  // wherever they start; when it fills the buffer, the bytes past its end
  // are taken after the write-out.
  [[gnu::always_inline]] int32_t print(Runtime& runtime) const {
    Stream& out = runtime.standard_output();
    // Taken before the stores, which the compiler cannot tell from stores
    // to this.
    const std::uint32_t length = length_;
    constexpr std::uint16_t kMode =
        kReading | kWriting | kNoBuffering | kBufferOwned;
    // The record too is read before the stores.
    const std::uint32_t fill = out.fill_count;
    const std::uint32_t buffer_size = out.buffer_size;
    std::uint8_t* const to = out.next_byte;
    if (length != 0 && (out.flags & kMode) == (kWriting | kBufferOwned) &&
        fill < buffer_size) {
      const auto count = static_cast<int32_t>(length);
      Block::load(line_.data()).store(to);
      Block::load(line_.data() + kBlock).store(to + kBlock);
      const std::uint32_t room = buffer_size - fill;
      if (length < room) {
        out.next_byte = to + length;
        out.fill_count = fill + length;
        out.flags |= kPendingOutput;
        return count;
      }
      if (length - room < buffer_size) {
        // One write-out of the full buffer; the bytes past its end, fewer
        // than kKept, then move to its start: take_filling's one turn, in
        // line, where a call of its own costs more than the branch.
        out.fill_count = buffer_size;
        out.flags |= kPendingOutput;
        const int32_t written_out = runtime.flush(out);
        const Block head = Block::load(out.buffer + buffer_size);
        const Block tail = Block::load(out.buffer + buffer_size + kBlock);
        head.store(out.buffer);
        tail.store(out.buffer + kBlock);
        take_stored(out, length - room);
        return written_out == 0 ? count : -1;
      }
      return print_filling(runtime, out, length);
    }
    return print_unkept(runtime);
  }

 private:
  static constexpr std::size_t kKept = 2 * kBlock;
  static_assert(kKept <= kBufferSlack);

  // A print that fills the buffer more than once. A failed write-out makes
  // the print's result -1 and leaves the indicators that were set before it
  // as they were.
  [[gnu::noinline]] int32_t print_filling(Runtime& runtime, Stream& out,
                                          std::uint32_t length) const {
    return runtime.take_filling(out, length, false) == 0
               ? static_cast<int32_t>(length)
               : -1;
  }

  // A direct sink that notes where the one number it may be handed, the
  // count, stands.
  class MarkingSink : public DirectSink {
   public:
    using DirectSink::DirectSink;
    std::size_t put_number(int32_t number) {
      shown_ = true;
      start_ = length();
      return DirectSink::put_number(number);
    }
    bool shown() const { return shown_; }
    std::size_t start() const { return start_; }

   private:
    bool shown_ = false;
    std::size_t start_ = 0;
  };

  // Produces the print for number_ and keeps it when it holds no line feed
  // and fits kKept; the count's digits are marked when the print shows
  // them.
  void keep() {
    length_ = 0;
    digits_end_ = 0;
    const std::array<Value, size> list = with_count();
    BoundSink bound;
    produce_all<format>(bound, list);
    if (!keepable_ || number_ < 0 || bound.may_hold_line_feed() ||
        bound.reach() > kPrintArea) {
      return;
    }
    std::array<std::uint8_t, kPrintArea> area;
    MarkingSink sink(area.data());
    produce_all<format>(sink, list);
    if (sink.length() > kKept) return;
    std::memcpy(line_.data(), area.data(), sink.length());
    length_ = static_cast<std::uint32_t>(sink.length());
    if (sink.shown()) {
      digits_ = static_cast<std::uint32_t>(sink.start());
      digits_end_ =
          static_cast<std::uint32_t>(sink.start() + decimal_length(number_));
    }
  }

  // The digits are moved on from the last; a count that gains a digit is
  // produced again.
  [[gnu::noinline]] void carry() {
    std::uint32_t at = digits_end_;
    while (at > digits_ && line_[at - 1] == '9') line_[--at] = '0';
    if (at > digits_) {
      ++line_[at - 1];
    } else {
      keep();
    }
  }

  [[gnu::noinline]] int32_t print_unkept(Runtime& runtime) const {
    const std::array<Value, size> list = with_count();
    return textio::print(runtime, format, std::span<const Value>(list));
  }

  std::array<Value, size> with_count() const {
    std::array<Value, size> list = values_;
    if (counted_ < size) list[counted_] = Value(number_);
    return list;
  }

  std::array<Value, size> values_;
  // Where the count stands among the values; size for none.
  std::size_t counted_ = size;
  int32_t number_ = 0;
  std::array<std::uint8_t, kKept> line_{};
  // Of the kept print; 0 when it is not kept.
  std::uint32_t length_ = 0;
  // Where the count's digits stand in it; digits_end_ is 0 when it shows
  // none.
  std::uint32_t digits_ = 0;
  std::uint32_t digits_end_ = 0;
  bool keepable_ = false;
};

// print<format>(runtime, values...): as above, for a format read ahead; any
// other is read at the print.
template <const Format& format, FormatValue... Args>
[[gnu::always_inline]] inline int32_t print(Runtime& runtime,
                                            const Args&... values) {
  const std::array<Value, sizeof...(Args)> list{Value(values)...};
  if constexpr (!format.read_ahead()) {
    return print(runtime, format, std::span<const Value>(list));
  } else {
    return print_read_ahead<format>(runtime, list);
  }
}

}  // namespace karvo::textio
