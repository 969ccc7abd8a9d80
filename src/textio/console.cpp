// The indicators of standard output are set aside for each print, so that a
// print returns -1 only for a write-out that failed during it; one set during
// the print stays set afterwards.
#include "textio/console.h"

#include <algorithm>
#include <cstring>

namespace karvo::textio {
namespace {

// The sink gathers what the format produces and hands it to standard output
// at the end of the print, or when its area is full: nothing can see the
// stream in between, so the stream receives the same bytes, stores and
// write-outs as with one write character per character. Every character
// counts, whatever write character makes of it: a failed write-out stops
// nothing.
class ConsoleSink {
 public:
  ConsoleSink(Runtime& runtime, Stream& stream)
      : runtime_(runtime), stream_(stream) {
    std::memset(area_, 0, kShort);
  }
  ConsoleSink(const ConsoleSink&) = delete;
  ConsoleSink& operator=(const ConsoleSink&) = delete;
  ~ConsoleSink() { hand_over(); }

  void put(char c) {
    if (held_ == kArea) hand_over();
    area_[held_++] = static_cast<char8_t>(c);
  }
  void put_run(const char* text, std::size_t length) {
    if (length <= kShort && held_ + length <= kArea) {
      copy_short(reinterpret_cast<std::uint8_t*>(area_ + held_),
                 reinterpret_cast<const std::uint8_t*>(text), length);
      held_ += length;
      return;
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

 private:
  static constexpr std::size_t kArea = 128;
  static constexpr std::size_t kShort = 16;

  // A short text without a line feed that leaves room in the buffer is
  // stored in one step, as write character would store it byte by byte.
  bool store_short() {
    Stream& out = stream_;
    if (held_ > kShort || (out.flags & (kWriting | kNoBuffering)) != kWriting ||
        out.fill_count + held_ >= out.buffer_size ||
        has_line_feed(bytes(), held_)) {
      return false;
    }
    copy_short(out.next_byte, bytes(), held_);
    out.next_byte += held_;
    out.fill_count += static_cast<std::uint32_t>(held_);
    out.flags |= kPendingOutput;
    return true;
  }

  const std::uint8_t* bytes() const {
    return reinterpret_cast<const std::uint8_t*>(area_);
  }

  void hand_over() {
    if (held_ == 0) return;
    if (store_short()) {
      held_ = 0;
      return;
    }
    const std::uint8_t* from = bytes();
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
  std::size_t held_ = 0;
  // Sixteen bytes are always readable, so a short text is tested in one step.
  // char8_t, unlike the byte types, aliases nothing else: stores into the
  // area leave the sink's own fields in registers.
  char8_t area_[kArea];
};

}  // namespace

int32_t print(Runtime& runtime, const char* format,
              std::span<const Value> values) {
  Stream& out = runtime.standard_output();
  if (out.buffer == nullptr) runtime.set_up_buffer(out);
  const std::uint16_t set_aside = out.flags & kIndicators;
  clear_flags(out, kIndicators);
  const bool switched = (out.flags & kNoBuffering) != 0;
  if (switched) clear_flags(out, kNoBuffering);
  int32_t count;
  {
    ConsoleSink sink(runtime, out);
    count = run_format(sink, format, values);
  }
  if (switched) {
    out.flags |= kNoBuffering;
    runtime.flush(out);
  }
  const int32_t result = has_error(out) ? -1 : count;
  out.flags |= set_aside;
  return result;
}

}  // namespace karvo::textio
