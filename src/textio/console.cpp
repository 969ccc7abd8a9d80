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

inline void copy_bytes(std::uint8_t* to, const char* from, std::size_t size) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(from);
  if (size <= 16) {
    copy_short(to, bytes, size);
  } else {
    std::memcpy(to, bytes, size);
  }
}

// The whole print stored straight into the free part of the buffer, or -1
// with nothing changed when it holds a line feed or would fill the buffer.
int32_t store_whole(Stream& out, const Format& format,
                    std::span<const Value> values) {
  if ((out.flags & (kWriting | kNoBuffering)) != kWriting ||
      out.buffer_size <= 1) {
    return -1;
  }
  std::uint8_t* p = out.next_byte;
  std::uint8_t* const limit = out.buffer + out.buffer_size - 1;
  const char* const text = format.text();
  std::size_t next_value = 0;
  for (const Segment& segment : format.segments()) {
    if (segment.length != 0) {
      if (segment.line_feed ||
          static_cast<std::size_t>(limit - p) < segment.length) {
        return -1;
      }
      copy_bytes(p, text + segment.offset, segment.length);
      p += segment.length;
      continue;
    }
    const Value* value =
        next_value < values.size() ? &values[next_value] : nullptr;
    if (segment.conversion == 's' && value != nullptr && !value->is_number()) {
      ++next_value;
      for (const char* t = value->text(); *t != '\0'; ++t) {
        if (*t == '\n' || p == limit) return -1;
        *p++ = static_cast<std::uint8_t>(*t);
      }
    } else if (segment.conversion == 'd' && value != nullptr &&
               value->is_number()) {
      ++next_value;
      std::array<char, kNumberWorkArea> area;
      const char* digits = decimal_digits(value->number(), area);
      const auto length =
          static_cast<std::size_t>(area.data() + area.size() - digits);
      if (static_cast<std::size_t>(limit - p) < length) return -1;
      copy_bytes(p, digits, length);
      p += length;
    } else {
      if (limit - p < 2) return -1;
      copy_bytes(p, text + segment.offset, 2);
      p += 2;
    }
  }
  const auto count = static_cast<std::uint32_t>(p - out.next_byte);
  if (count > 0) {
    out.next_byte = p;
    out.fill_count += count;
    out.flags |= kPendingOutput;
  }
  return static_cast<int32_t>(count);
}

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
    if (format.read_ahead()) count = store_whole(out, format, values);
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
