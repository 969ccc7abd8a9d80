// The indicators of standard output are set aside for each print, so that a
// print returns -1 only for a write-out that failed during it; one set during
// the print stays set afterwards.
//
// What a print produces reaches the stream as if each character went through
// write character: nothing can look at the stream while a print runs, so the
// characters may be gathered first. A print of a read-ahead format whose
// whole text holds no line feed and fits the free part of the buffer without
// filling it is stored there in one step; any other is gathered in the
// sink's own area and handed to the stream by the rules of write character.
// Every character counts, whatever write character makes of it: a failed
// write-out stops nothing.
#include "textio/console.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace karvo::textio {
namespace {

class ConsoleSink {
 public:
  ConsoleSink(Runtime& runtime, Stream& stream)
      : runtime_(runtime), stream_(stream) {}
  ConsoleSink(const ConsoleSink&) = delete;
  ConsoleSink& operator=(const ConsoleSink&) = delete;

  std::size_t put_text(const char* text) {
    const std::size_t length = std::strlen(text);
    put_run(text, length, true);
    return length;
  }

  void put_run(const char* text, std::size_t length, bool) {
    while (length > 0) {
      if (held_ == kArea) hand_over();
      const std::size_t taken = std::min(length, kArea - held_);
      std::memcpy(area_ + held_, text, taken);
      held_ += taken;
      text += taken;
      length -= taken;
    }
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

 private:
  static constexpr std::size_t kArea = 128;

  Runtime& runtime_;
  Stream& stream_;
  std::size_t held_ = 0;
  // char8_t, unlike the byte types, aliases nothing else: stores into the
  // area leave the sink's own fields in registers.
  char8_t area_[kArea];
};

// Stores a print straight into the free part of the buffer while it holds
// no line feed and leaves the buffer unfilled; the stream takes it only when
// the whole print went so.
class WholeSink {
 public:
  explicit WholeSink(Stream& stream)
      : stream_(stream),
        out_(stream.next_byte),
        limit_(stream.buffer + stream.buffer_size - 1) {}

  void put_run(const char* text, std::size_t length, bool line_feed) {
    if (!fits_) return;
    if (line_feed || length > static_cast<std::size_t>(limit_ - out_)) {
      fits_ = false;
      return;
    }
    const auto* from = reinterpret_cast<const std::uint8_t*>(text);
    if (length <= 16) {
      copy_short(out_, from, length);
    } else {
      std::memcpy(out_, from, length);
    }
    out_ += length;
  }

  // The cursor is kept in locals: a byte store may alias the sink's fields.
  std::size_t put_text(const char* text) {
    const char* p = text;
    std::uint8_t* out = out_;
    std::uint8_t* const limit = limit_;
    bool fits = fits_;
    for (; fits && *p != '\0'; ++p) {
      if (*p == '\n' || out == limit) {
        fits = false;
        break;
      }
      *out++ = static_cast<std::uint8_t>(*p);
    }
    out_ = out;
    fits_ = fits;
    while (*p != '\0') ++p;
    return static_cast<std::size_t>(p - text);
  }

  bool commit() {
    if (!fits_) return false;
    const auto written = static_cast<std::uint32_t>(out_ - stream_.next_byte);
    if (written > 0) {
      stream_.next_byte = out_;
      stream_.fill_count += written;
      stream_.flags |= kPendingOutput;
    }
    return true;
  }

 private:
  Stream& stream_;
  std::uint8_t* out_;
  std::uint8_t* const limit_;
  bool fits_ = true;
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
  int32_t count = -1;
  if constexpr (std::is_same_v<FormatText, Format>) {
    if (format.read_ahead() &&
        (out.flags & (kWriting | kNoBuffering)) == kWriting &&
        out.buffer_size > 1) {
      WholeSink whole(out);
      const int32_t produced = run_format(whole, format, values);
      if (whole.commit()) count = produced;
    }
  }
  if (count < 0) {
    ConsoleSink sink(runtime, out);
    count = run_format(sink, format, values);
    sink.hand_over();
  }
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
