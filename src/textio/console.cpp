// The indicators of standard output are set aside for each print, so that a
// print returns -1 only for a write-out that failed during it; one set during
// the print stays set afterwards.
//
// What a print produces reaches the stream as if each character went through
// write character: nothing can look at the stream while a print runs, so the
// sink is free to gather the characters first. While they hold no line feed
// and leave room in the buffer, they are written straight into the free part
// of the stream's buffer and taken into it in one step at the end; otherwise
// they are gathered in an area of the sink's own and handed to the stream by
// the rules of write character. Every character counts, whatever write
// character makes of it: a failed write-out stops nothing.
#include "textio/console.h"

#include <algorithm>
#include <cstring>

namespace karvo::textio {
namespace {

class ConsoleSink {
 public:
  ConsoleSink(Runtime& runtime, Stream& stream)
      : runtime_(runtime), stream_(stream) {
    // The byte that would fill the buffer must go through write character,
    // so the free part ends one byte before the buffer does.
    if ((stream.flags & (kWriting | kNoBuffering)) == kWriting &&
        stream.buffer_size > 1) {
      out_ = stream.next_byte;
      limit_ = stream.buffer + stream.buffer_size - 1;
    }
  }
  ConsoleSink(const ConsoleSink&) = delete;
  ConsoleSink& operator=(const ConsoleSink&) = delete;

  void put_run(const char* text, std::size_t length, bool line_feed) {
    if (out_ != nullptr) {
      if (!line_feed && length <= static_cast<std::size_t>(limit_ - out_)) {
        copy(out_, text, length);
        out_ += length;
        return;
      }
      take_what_is_written();
    }
    while (length > 0) {
      if (held_ == kArea) hand_over();
      const std::size_t taken = std::min(length, kArea - held_);
      std::memcpy(area_ + held_, text, taken);
      held_ += taken;
      text += taken;
      length -= taken;
    }
  }

  void finish() {
    take_what_is_written();
    hand_over();
  }

 private:
  static constexpr std::size_t kArea = 128;

  static void copy(std::uint8_t* to, const char* from, std::size_t length) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(from);
    if (length <= 16) {
      copy_short(to, bytes, length);
    } else {
      std::memcpy(to, bytes, length);
    }
  }

  // What was written into the free part of the buffer is what write
  // character would have stored there: the stream takes it, and the sink
  // gathers from then on.
  void take_what_is_written() {
    if (out_ == nullptr) return;
    const auto written = static_cast<std::uint32_t>(out_ - stream_.next_byte);
    if (written > 0) {
      stream_.next_byte = out_;
      stream_.fill_count += written;
      stream_.flags |= kPendingOutput;
    }
    out_ = nullptr;
  }

  void hand_over() {
    const auto* from = reinterpret_cast<const std::uint8_t*>(area_);
    std::size_t left = held_;
    held_ = 0;
    while (left > 0) {
      bool failed = false;
      const std::size_t taken =
          runtime_.store_text(from, left, stream_, failed);
      from += taken;
      left -= taken;
    }
  }

  Runtime& runtime_;
  Stream& stream_;
  std::uint8_t* out_ = nullptr;
  std::uint8_t* limit_ = nullptr;
  std::size_t held_ = 0;
  // char8_t, unlike the byte types, aliases nothing else: stores into the
  // area leave the sink's own fields in registers.
  char8_t area_[kArea];
};

template <typename FormatText>
int32_t print_to_console(Runtime& runtime, const FormatText& format,
                         std::span<const Value> values) {
  Stream& out = runtime.standard_output();
  if (out.buffer == nullptr) runtime.set_up_buffer(out);
  const std::uint16_t set_aside = out.flags & kIndicators;
  clear_flags(out, kIndicators);
  const bool switched = (out.flags & kNoBuffering) != 0;
  if (switched) clear_flags(out, kNoBuffering);
  ConsoleSink sink(runtime, out);
  const int32_t count = run_format(sink, format, values);
  sink.finish();
  if (switched) {
    out.flags |= kNoBuffering;
    runtime.flush(out);
  }
  const int32_t result = has_error(out) ? -1 : count;
  out.flags |= set_aside;
  return result;
}

}  // namespace

int32_t print(Runtime& runtime, const char* format,
              std::span<const Value> values) {
  return print_to_console(runtime, format, values);
}

int32_t print(Runtime& runtime, const Format& format,
              std::span<const Value> values) {
  return print_to_console(runtime, format, values);
}

}  // namespace karvo::textio
