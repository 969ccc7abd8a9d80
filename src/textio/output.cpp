// The write direction. Every line feed reaches the file as CR LF; a CR in the
// data is written as it comes, so CR LF in the data becomes CR CR LF. A file
// receives its bytes in writes of a full buffer and the rest at close; only
// a stream on a character device is written out at each line feed.
#include <climits>

#include "textio/runtime.h"

namespace karvo::textio {

// An existing file is cut rather than created anew, so it keeps its
// directory entry and its attributes. What its name reaches is known only
// once it is open, so the identity check is made on the handle, between the
// open and the cut.
Stream* Runtime::open_for_writing(const char* name, const char* mode,
                                  OwnFiles* own) {
  if (mode == nullptr || mode[0] != 'w') return nullptr;
  Stream* stream = take_record();
  if (stream == nullptr) return nullptr;
  name = without_leading_blanks(name);
  dos::Answer opened = dos_.open(name, dos::kAccessWriteOnly);
  const bool existed = opened.ok();
  if (!existed && opened.error == dos::kFileNotFound) {
    opened = dos_.create(name, dos::kNormalFileAttribute);
  }
  if (!opened.ok()) {
    keep_record(stream);
    return nullptr;
  }
  const auto handle = static_cast<dos::Handle>(opened.value);
  if (opened.value > kHighestHandle || is_own_file(handle, own) ||
      (existed && device_flags(handle) == 0 &&
       !dos_.write(handle, &stream->one_byte_area, 0).ok())) {
    dos_.close(handle);
    keep_record(stream);
    return nullptr;
  }
  stream->handle = handle;
  stream->flags = kWriting;
  if (const std::uint16_t device = device_flags(stream->handle)) {
    stream->flags |= device | kLineBuffering;
  }
  return stream;
}

bool Runtime::is_own_file(dos::Handle handle, OwnFiles* own) {
  if (own == nullptr) return false;
  own->found = dos_.same_file_of(handle, own->number);
  return own->hold_it();
}

int32_t Runtime::write_character_slow(int32_t c, Stream& stream) {
  if (!writes(stream)) {
    stream.flags |= kError;
    return -1;
  }
  if (stream.buffer == nullptr) set_up_buffer(stream);
  // A full buffer here holds bytes read, not bytes to write: a stream is
  // used in one direction.
  if (stream.fill_count >= stream.buffer_size) {
    stream.flags |= kError;
    return -1;
  }
  const auto store = [&stream](std::uint8_t byte) {
    *stream.next_byte = byte;
    commit_stores(stream, 1);
    return stream.fill_count == stream.buffer_size;
  };
  const auto byte = static_cast<std::uint8_t>(c);
  if (byte == kLineFeed && store(kCarriageReturn) && flush(stream) != 0) {
    return -1;
  }
  const bool full = store(byte);
  const bool write_out = full || is_unbuffered(stream) ||
                         (byte == kLineFeed && is_line_buffered(stream));
  if (write_out && flush(stream) != 0) return -1;
  return byte;
}

// A stream without buffering stays so for the text: with its one-byte
// buffer, line buffering would write out the same bytes in the same calls
// (stream.h).
int32_t Runtime::write_text(const char* text, std::size_t length,
                            Stream& stream) {
  if (stream.buffer == nullptr) set_up_buffer(stream);
  for (std::size_t taken = 0; taken < length; ++taken) {
    if (write_character(static_cast<std::uint8_t>(text[taken]), stream) < 0) {
      return -1;
    }
  }
  return static_cast<int32_t>(length < INT32_MAX ? length : INT32_MAX);
}

// Bytes that DOS does not take are dropped: the buffer is empty afterwards
// whatever happened, and the record says so before DOS is asked. A DOS write
// that takes only part of the bytes is followed by one for the rest. After
// a full buffer the next bytes gather in the room DOS lends, if it does, for
// as many (stream.h).
int32_t Runtime::flush(Stream& stream) {
  if (!holds_pending_output(stream)) return 0;
  clear_flags(stream, kPendingOutput);
  std::uint32_t left = stream.fill_count;
  const std::uint8_t* from = stream.next_byte - left;
  stream.fill_count = 0;
  stream.next_byte = stream.buffer;
  if (!writes(stream) || from == nullptr) return 0;
  while (left > 0) {
    const dos::Answer written =
        dos_.write(stream.handle, from, left,
                   left == stream.buffer_size ? &stream.next_byte : nullptr);
    if (!written.ok() || written.value <= 0) {
      stream.flags |= kError;
      return -1;
    }
    const auto taken =
        static_cast<std::uint32_t>(written.value < left ? written.value : left);
    from += taken;
    left -= taken;
  }
  return 0;
}

void Runtime::discard_output(Stream& stream) {
  clear_flags(stream, kPendingOutput);
  stream.fill_count = 0;
  stream.next_byte = stream.buffer;
}

}  // namespace karvo::textio
