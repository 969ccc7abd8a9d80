// The read direction. A carriage return is dropped and the byte after it
// taken untested for another one, so CR LF reads as LF and CR CR LF as CR LF;
// 0x1A is taken and reported as the end of the input, with the bytes after it
// still there for later reads. Nothing else is changed.
#include <algorithm>
#include <cstring>

#include "textio/runtime.h"
#include "textio/scan.h"

namespace karvo::textio {

#if defined(KARVO_WIDE_STEPS)
namespace {
constexpr WideSteps::MaskBytes::Bytes repeated(std::uint8_t byte) {
  WideSteps::MaskBytes::Bytes bytes{};
  bytes.fill(byte);
  return bytes;
}
}  // namespace

const WideSteps::MaskBytes WideSteps::kMaskBytes = {
    repeated(kLineFeedToEndOfText), repeated(kEndOfText),
    repeated(kCarriageReturn)};
#endif

Stream* Runtime::open_for_reading(const char* name, const char* mode) {
  if (mode == nullptr || mode[0] != 'r') return nullptr;
  Stream* stream = take_record();
  if (stream == nullptr) return nullptr;
  const dos::Answer opened =
      dos_.open(without_leading_blanks(name), dos::kAccessReadOnly);
  if (!opened.ok()) {
    keep_record(stream);
    return nullptr;
  }
  const auto handle = static_cast<dos::Handle>(opened.value);
  if (opened.value > kHighestHandle) {
    dos_.close(handle);
    keep_record(stream);
    return nullptr;
  }
  stream->handle = handle;
  stream->flags = kReading;
  if (is_character_device(handle)) stream->flags |= kDevice | kLineBuffering;
  return stream;
}

// Called only when the buffer is empty. Each call asks DOS again, also after
// the end of the input has been met.
int32_t Runtime::refill(Stream& stream) {
  if (stream.buffer == nullptr) set_up_buffer(stream);
  if ((stream.flags & kDevice) != 0 && (stream.flags & kBufferingMode) != 0) {
    flush_pending_device_output();
  }
  stream.next_byte = stream.buffer;
  const std::uint32_t wanted =
      (stream.flags & kNoBuffering) != 0 ? 1 : stream.buffer_size;
  const dos::Answer got = dos_.read(stream.handle, stream.buffer, wanted);
  if (!got.ok()) {
    stream.flags |= kError;
    stream.fill_count = 0;
  } else if (got.value <= 0) {
    stream.flags |= kEndOfInput;
    stream.fill_count = 0;
  } else {
    stream.fill_count =
        static_cast<std::uint32_t>(std::min<std::int64_t>(got.value, wanted));
  }
  return static_cast<int32_t>(stream.fill_count);
}

namespace {

inline int32_t take_byte(Runtime& runtime, Stream& stream) {
  if (stream.fill_count == 0 && runtime.refill(stream) == 0) return -1;
  --stream.fill_count;
  return *stream.next_byte++;
}

}  // namespace

int32_t Runtime::read_character_slow(Stream& stream) {
  if ((stream.flags & kReading) == 0) {
    stream.flags |= kError;
    return -1;
  }
  int32_t byte = take_byte(*this, stream);
  if (byte == kCarriageReturn && (stream.flags & kNoTranslation) == 0) {
    byte = take_byte(*this, stream);
  }
  if (byte < 0) return -1;
  if (byte == kEndOfText) {
    stream.flags |= kEndOfInput;
    return -1;
  }
  return byte;
}

// Runs of ordinary bytes are copied straight from the buffer; every line
// feed, carriage return, 0x1A and refill goes through read_character, so the
// chunks and the indicators are those of taking one character at a time.
char* Runtime::read_line_rest(char* buffer, int32_t count, Stream& stream,
                              int32_t& length, std::uint32_t stored) {
  length = 0;
  if (count < 1) return nullptr;
  auto* const out = reinterpret_cast<std::uint8_t*>(buffer);
  const auto limit = static_cast<std::uint32_t>(count - 1);
  const std::uint16_t remembered = stream.flags & kIndicators;
  clear_flags(stream, kIndicators);
  bool ended = false;
  while (stored < limit) {
    if (stream.fill_count > 0 && (stream.flags & kReading) != 0) {
      const std::uint32_t window = std::min(stream.fill_count, limit - stored);
      const auto run = static_cast<std::uint32_t>(
          copy_ordinary_run(stream.next_byte, out + stored, window));
      stored += run;
      stream.next_byte += run;
      stream.fill_count -= run;
      if (stored == limit) break;
    }
    const int32_t c = read_character(stream);
    if (c < 0) {
      ended = true;
      break;
    }
    out[stored++] = static_cast<std::uint8_t>(c);
    if (c == kLineFeed) break;
  }
  length = static_cast<int32_t>(stored);
  char* result = buffer;
  if (ended && (stored == 0 || (stream.flags & kError) != 0)) {
    result = nullptr;
  } else {
    out[stored] = 0;
  }
  stream.flags |= remembered;
  return result;
}

}  // namespace karvo::textio
