// The write direction. Every line feed reaches the file as CR LF; a CR in the
// data is written as it comes, so CR LF in the data becomes CR CR LF. A file
// receives its bytes in writes of a full buffer and the rest at close; only
// a stream on a character device is written out at each line feed.
#include <algorithm>
#include <cstring>

#include "textio/runtime.h"

namespace karvo::textio {

// An existing file is cut rather than created anew, so it keeps its
// directory entry and its attributes.
Stream* Runtime::open_for_writing(const char* name, const char* mode) {
  if (mode == nullptr || mode[0] != 'w') return nullptr;
  Stream* stream = take_record();
  if (stream == nullptr) return nullptr;
  name = without_leading_blanks(name);
  const auto fail = [&](bool close_handle, dos::Handle handle) -> Stream* {
    if (close_handle) dos_.close(handle);
    keep_record(stream);
    return nullptr;
  };
  dos::Answer opened = dos_.open(name, dos::kAccessWriteOnly);
  if (opened.ok()) {
    const auto handle = static_cast<dos::Handle>(opened.value);
    if (opened.value > kHighestHandle) return fail(true, handle);
    if (!is_character_device(handle) &&
        !dos_.write(handle, &stream->one_byte_area, 0).ok()) {
      return fail(true, handle);
    }
  } else if (opened.error == dos::kFileNotFound) {
    opened = dos_.create(name, dos::kNormalFileAttribute);
    if (!opened.ok()) return fail(false, 0);
    if (opened.value > kHighestHandle) {
      return fail(true, static_cast<dos::Handle>(opened.value));
    }
  } else {
    return fail(false, 0);
  }
  stream->handle = static_cast<dos::Handle>(opened.value);
  stream->flags = kWriting;
  if (is_character_device(stream->handle))
    stream->flags |= kDevice | kLineBuffering;
  return stream;
}

int32_t Runtime::write_character_slow(int32_t c, Stream& stream) {
  if ((stream.flags & kWriting) == 0) {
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
  const auto byte = static_cast<std::uint8_t>(c);
  if (byte == kLineFeed && (stream.flags & kNoTranslation) == 0) {
    *stream.next_byte++ = kCarriageReturn;
    ++stream.fill_count;
    stream.flags |= kPendingOutput;
    if (stream.fill_count == stream.buffer_size && flush(stream) != 0) {
      return -1;
    }
  }
  *stream.next_byte++ = byte;
  ++stream.fill_count;
  stream.flags |= kPendingOutput;
  const bool write_out =
      (stream.flags & kNoBuffering) != 0 ||
      (byte == kLineFeed && (stream.flags & kLineBuffering) != 0) ||
      stream.fill_count == stream.buffer_size;
  if (write_out && flush(stream) != 0) return -1;
  return byte;
}

int32_t Runtime::write_string(const char* text, Stream& stream) {
  return write_text(text, std::strlen(text), stream);
}

int32_t Runtime::write_text_slow(const char* text, std::size_t length,
                                 Stream& stream) {
  if (stream.buffer == nullptr) set_up_buffer(stream);
  const bool switched = (stream.flags & kNoBuffering) != 0;
  if (switched) set_buffering(stream, kLineBuffering);
  bool failed = false;
  const std::size_t taken = store_text(
      reinterpret_cast<const std::uint8_t*>(text), length, stream, failed);
  if (switched) {
    set_buffering(stream, kNoBuffering);
    if (!failed && flush(stream) != 0) failed = true;
  }
  if (failed) return -1;
  return static_cast<int32_t>(std::min<std::size_t>(taken, INT32_MAX));
}

int32_t Runtime::take_filling(Stream& stream, std::uint32_t count,
                              bool stop_at_failure) {
  int32_t result = 0;
  std::uint32_t past = stream.fill_count + count;
  while (past >= stream.buffer_size) {
    stream.fill_count = stream.buffer_size;
    stream.flags |= kPendingOutput;
    if (flush(stream) != 0) {
      result = -1;
      if (stop_at_failure) return result;
    }
    past -= stream.buffer_size;
    std::memmove(stream.buffer, stream.buffer + stream.buffer_size, past);
  }
  take_stored(stream, past);
  return result;
}

// The whole chunk is stored at once, into the slack where it fills the
// buffer.
int32_t Runtime::write_chunk(const std::uint8_t* chunk, std::uint32_t length,
                             Stream& stream) {
  if (length == 0 || length >= kBufferSlack || !stores_in_one_pass(stream) ||
      !has_slack(stream) || stream.fill_count >= stream.buffer_size) {
    return write_text(reinterpret_cast<const char*>(chunk), length, stream);
  }
  const bool line_feed = chunk[length - 1] == kLineFeed;
  const std::uint32_t text = length - (line_feed ? 1 : 0);
  std::uint8_t* const to = stream.next_byte;
  copy_bytes(to, chunk, text);
  std::uint32_t stores = text;
  if (line_feed) {
    static constexpr std::uint8_t kLineEnd[] = {kCarriageReturn, kLineFeed};
    std::memcpy(to + text, kLineEnd, sizeof kLineEnd);
    stores += sizeof kLineEnd;
  }
  if (stores < stream.buffer_size - stream.fill_count) {
    take_stored(stream, stores);
  } else if (take_filling(stream, stores, true) != 0) {
    return -1;
  }
  return static_cast<int32_t>(length);
}

char* Runtime::copy_line_slow(char* line, int32_t count, Stream& input,
                              Stream& output, int32_t& written) {
  written = 0;
  int32_t length = 0;
  char* const result = read_line(line, count, input, length);
  if (result != nullptr) {
    written = write_chunk(reinterpret_cast<const std::uint8_t*>(line),
                          static_cast<std::uint32_t>(length), output);
  }
  return result;
}

}  // namespace karvo::textio
