// The indicators of standard output are set aside for each print, so that a
// print returns -1 only for a write-out that failed during it; one set during
// the print stays set afterwards.
//
// What a print produces reaches the stream as if each character went through
// write character: nothing can look at the stream while a print runs, so the
// characters may be gathered first, and are: in the sink's own area, handed
// to the stream by the rules of write character whenever the area is full
// and at the end. (The print of a format known when the program is built
// may take a shorter way, in console.h.)
// Every character counts, whatever write character makes of it: a failed
// write-out stops nothing.
#include "textio/console.h"

#include <algorithm>
#include <cstring>

namespace karvo::textio {
namespace {

void hand_to_stream(Runtime& runtime, Stream& stream, const std::uint8_t* bytes,
                    std::size_t length) {
  while (length > 0) {
    bool failed = false;
    const std::size_t taken = runtime.store_text(bytes, length, stream, failed);
    bytes += taken;
    length -= taken;
  }
}

// Text without a line feed, on a stream that writes into a buffer of bytes
// to write: as write character would store it, each byte that fills the
// buffer writing it out, but a slice at a time.
void store_in_slices(Runtime& runtime, Stream& stream,
                     const std::uint8_t* bytes, std::size_t length) {
  while (length > 0) {
    const std::size_t room = stream.buffer_size - stream.fill_count;
    const std::size_t slice = std::min(length, room);
    copy_bytes(stream.next_byte, bytes, slice);
    take_stored(stream, slice);
    bytes += slice;
    length -= slice;
    // A failed write-out stops nothing: the buffer is empty again after it.
    if (slice == room) runtime.flush(stream);
  }
}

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
      if (held_ == kPrintArea) hand_over();
      const std::size_t taken = std::min(length, kPrintArea - held_);
      std::memcpy(area_ + held_, text, taken);
      held_ += taken;
      text += taken;
      length -= taken;
    }
  }

  void hand_over() {
    hand_to_stream(runtime_, stream_,
                   reinterpret_cast<const std::uint8_t*>(area_), held_);
    held_ = 0;
  }

 private:
  Runtime& runtime_;
  Stream& stream_;
  std::size_t held_ = 0;
  // char8_t, unlike the byte types, aliases nothing else: stores into the
  // area leave the sink's own fields in registers.
  char8_t area_[kPrintArea];
};

// The frame of every print: the buffer made, the indicators set aside, and
// a stream without buffering buffered fully for the print and written out
// after it. produce(stream) stores the print and returns its count.
template <typename Produce>
int32_t in_print_frame(Runtime& runtime, Produce produce) {
  Stream& out = runtime.standard_output();
  if (out.buffer == nullptr) runtime.set_up_buffer(out);
  const std::uint16_t set_aside = out.flags & kIndicators;
  clear_flags(out, kIndicators);
  const bool switched = (out.flags & kNoBuffering) != 0;
  if (switched) clear_flags(out, kNoBuffering);
  const int32_t count = produce(out);
  if (switched) {
    out.flags |= kNoBuffering;
    runtime.flush(out);
  }
  const int32_t result = has_error(out) ? -1 : count;
  out.flags |= set_aside;
  return result;
}

template <typename FormatText>
int32_t print_to_console(Runtime& runtime, const FormatText& format,
                         std::span<const Value> values) {
  return in_print_frame(runtime, [&](Stream& out) {
    ConsoleSink sink(runtime, out);
    const int32_t count = run_format(sink, format, values);
    sink.hand_over();
    return count;
  });
}

}  // namespace

int32_t print_gathered(Runtime& runtime, const std::uint8_t* bytes,
                       std::size_t length, int32_t count) {
  return in_print_frame(runtime, [&](Stream& out) {
    if ((out.flags & kWriting) != 0 && out.buffer != nullptr &&
        out.fill_count < out.buffer_size) {
      store_in_slices(runtime, out, bytes, length);
    } else {
      hand_to_stream(runtime, out, bytes, length);
    }
    return count;
  });
}

int32_t print(Runtime& runtime, const char* format,
              std::span<const Value> values) {
  return print_to_console(runtime, format, values);
}

int32_t print(Runtime& runtime, const Format& format,
              std::span<const Value> values) {
  return print_to_console(runtime, format, values);
}

}  // namespace karvo::textio
