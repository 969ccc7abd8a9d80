// The read direction. A carriage return is dropped and the byte after it
// taken untested for another one, so CR LF reads as LF and CR CR LF as CR LF;
// 0x1A is taken and reported as the end of the input, with the bytes after it
// still there for later reads. Nothing else is changed.
#include <algorithm>

#include "textio/runtime.h"

namespace karvo::textio {

// What the services lend is as good as the buffer: loads and stores past it
// reach no farther than into the buffer's slack.
static_assert(kSlack <= dos::kInPlaceReach);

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
  if (const std::uint16_t device = device_flags(handle)) {
    stream->flags |= device | kLineBuffering;
  }
  return stream;
}

// Each call asks DOS again, also after the end of the input has been met.
// The bytes are taken where DOS holds them, if it does: the same read, one
// copy fewer (stream.h). A buffer that is made reads its size, one byte
// without buffering (check_record).
int32_t Runtime::refill(Stream& stream) {
  if (stream.buffer == nullptr) set_up_buffer(stream);
  if (is_device(stream) && has_buffering_mode(stream)) {
    flush_pending_device_output();
  }
  stream.next_byte = stream.buffer;
  const std::uint32_t wanted = stream.buffer_size;
  const dos::Answer got =
      dos_.read(stream.handle, stream.buffer, wanted, &stream.next_byte);
  stream.fill_count = 0;
  if (!got.ok()) {
    stream.flags |= kError;
  } else if (got.value <= 0) {
    stream.flags |= kEndOfInput;
  } else {
    stream.fill_count =
        static_cast<std::uint32_t>(std::min<std::int64_t>(got.value, wanted));
  }
  return static_cast<int32_t>(stream.fill_count);
}

int32_t Runtime::take_byte(Stream& stream) {
  if (stream.fill_count == 0 && refill(stream) == 0) return -1;
  const std::uint8_t byte = *stream.next_byte;
  take_bytes(stream, 1);
  return byte;
}

int32_t Runtime::read_character_slow(Stream& stream) {
  if (!reads(stream)) {
    stream.flags |= kError;
    return -1;
  }
  int32_t byte = take_byte(stream);
  if (byte == kCarriageReturn) {
    byte = take_byte(stream);
  }
  if (byte == kEndOfText) {
    stream.flags |= kEndOfInput;
    return -1;
  }
  return byte;
}

// The indicators are set aside for the length of the call, so that a chunk is
// refused only for an error met while reading it.
char* Runtime::read_line_from(char* buffer, std::uint32_t stored, int32_t count,
                              Stream& stream, int32_t& length) {
  length = 0;
  if (count < 1) return nullptr;
  const auto limit = static_cast<std::uint32_t>(count - 1);
  const std::uint16_t set_aside = set_aside_indicators(stream);
  bool ended = false;
  while (stored < limit) {
    const int32_t c = read_character(stream);
    if (c < 0) {
      ended = true;
      break;
    }
    buffer[stored++] = static_cast<char>(c);
    if (c == kLineFeed) break;
  }
  length = static_cast<int32_t>(stored);
  char* result = buffer;
  if (ended && (stored == 0 || has_error(stream))) {
    result = nullptr;
  } else {
    buffer[stored] = '\0';
  }
  restore_indicators(stream, set_aside);
  return result;
}

}  // namespace karvo::textio
