// Print to the console: every message of the program goes through it, to
// standard output on handle 1. Standard output takes its buffering at the
// first print: line buffering with 134 bytes on a character device, full
// buffering with 4096 bytes otherwise, none when no memory can be had.
#pragma once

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

// Hands a print gathered whole to standard output by the rules of write
// character; line_feed tells whether it holds one, count is what print
// returns when no write-out fails.
int32_t print_gathered(Runtime& runtime, const std::uint8_t* bytes,
                       std::size_t length, bool line_feed, int32_t count);

// Gathers what a format produces in an area, noting whether it holds a line
// feed; a print that does not fit the area is only counted. The area lies
// outside the sink, so that its stores leave the sink's fields in registers.
class GatherSink {
 public:
  static constexpr std::size_t kArea = 128;
  using Area = std::array<std::uint8_t, kArea>;

  explicit GatherSink(Area& area) : area_(area.data()) {}

  void put_run(const char* text, std::size_t length, bool line_feed) {
    if (length > kArea - held_) {
      overflowed_ = true;
      return;
    }
    const auto* from = reinterpret_cast<const std::uint8_t*>(text);
    if (line_feed) {
      line_feed = length < kBlock
                      ? line_feed_mask_short(from, length) != 0
                      : std::memchr(from, kLineFeed, length) != nullptr;
    }
    if (length <= 32) {
      copy_short(area_ + held_, from, length);
    } else {
      std::memcpy(area_ + held_, from, length);
    }
    held_ += length;
    line_feed_ = line_feed_ || line_feed;
  }

  std::size_t put_text(const char* text) {
    const std::size_t room = kArea - held_;
    std::uint8_t* const out = area_ + held_;
    std::size_t length = 0;
    bool line_feed = false;
    for (; text[length] != '\0'; ++length) {
      const auto byte = static_cast<std::uint8_t>(text[length]);
      if (length < room) out[length] = byte;
      line_feed = line_feed || byte == kLineFeed;
    }
    if (length > room) {
      overflowed_ = true;
    } else {
      held_ += length;
    }
    line_feed_ = line_feed_ || line_feed;
    return length;
  }

  bool overflowed() const { return overflowed_; }
  bool has_line_feed() const { return line_feed_; }
  const std::uint8_t* bytes() const { return area_; }
  std::size_t length() const { return held_; }

 private:
  std::uint8_t* area_;
  std::size_t held_ = 0;
  bool overflowed_ = false;
  bool line_feed_ = false;
};

// A print that holds no line feed and fits the free part of the buffer
// without filling it is stored there in one step; everything else goes the
// general way.
[[gnu::always_inline]] inline int32_t store_print(Runtime& runtime,
                                                  const GatherSink& sink,
                                                  int32_t count) {
  Stream& out = runtime.standard_output();
  const std::size_t length = sink.length();
  if (!sink.has_line_feed() && out.buffer != nullptr &&
      (out.flags & (kWriting | kNoBuffering)) == kWriting &&
      length < out.buffer_size - out.fill_count) {
    if (length <= 32) {
      copy_short(out.next_byte, sink.bytes(), length);
    } else {
      std::memcpy(out.next_byte, sink.bytes(), length);
    }
    out.next_byte += length;
    out.fill_count += static_cast<std::uint32_t>(length);
    if (length > 0) out.flags |= kPendingOutput;
    return count;
  }
  return print_gathered(runtime, sink.bytes(), length, sink.has_line_feed(),
                        count);
}

template <const Format& format, std::size_t step, typename Sink>
[[gnu::always_inline]] inline int32_t produce_step(
    Sink& sink, std::span<const Value> values, std::size_t& next_value) {
  static constexpr Segment kSegment = format.segments()[step];
  return produce(sink, format.text(), kSegment, values, next_value);
}

// The print of a format known when the program is built, for prints in a
// loop: the steps of the format are laid out in the caller, and what they
// produce is gathered before it reaches the stream. The result is that of
// the print above.
template <const Format& format, FormatValue... Args>
[[gnu::always_inline]] inline int32_t print(Runtime& runtime,
                                            const Args&... values) {
  const std::array<Value, sizeof...(Args)> list{Value(values)...};
  if constexpr (!format.read_ahead()) {
    return print(runtime, format, std::span<const Value>(list));
  }
  GatherSink::Area area;
  GatherSink sink(area);
  int32_t count = 0;
  std::size_t next_value = 0;
  [&]<std::size_t... step>(std::index_sequence<step...>) {
    ((count += produce_step<format, step>(sink, list, next_value)), ...);
  }
  (std::make_index_sequence<format.segments().size()>{});
  if (sink.overflowed()) {
    return print(runtime, format, std::span<const Value>(list));
  }
  return store_print(runtime, sink, count);
}

}  // namespace karvo::textio
