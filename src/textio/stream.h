// The text stream record, shared by the read and the write direction.
//
// On writing, next_byte is always buffer + fill_count; on reading, next_byte
// is the next byte to take and fill_count the bytes left after it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dos/services.h"

namespace karvo::textio {

// The flag word.
inline constexpr std::uint16_t kReading = 0x0001;
inline constexpr std::uint16_t kWriting = 0x0002;
inline constexpr std::uint16_t kBufferOwned = 0x0008;
inline constexpr std::uint16_t kEndOfInput = 0x0010;
inline constexpr std::uint16_t kError = 0x0020;
inline constexpr std::uint16_t kNoTranslation = 0x0040;
inline constexpr std::uint16_t kLineBuffering = 0x0200;
inline constexpr std::uint16_t kNoBuffering = 0x0400;
inline constexpr std::uint16_t kPendingOutput = 0x1000;
inline constexpr std::uint16_t kDevice = 0x2000;

inline constexpr std::uint16_t kBufferingMode = kLineBuffering | kNoBuffering;
inline constexpr std::uint16_t kIndicators = kEndOfInput | kError;

inline constexpr std::uint32_t kFileBufferSize = 4096;
inline constexpr std::uint32_t kDeviceBufferSize = 134;
inline constexpr dos::Handle kHighestHandle = 19;
// Bytes made past the end of every buffer that a stream owns: a chunk or a
// print may be stored whole there, or loaded from there, before the bytes
// past the end are taken. They are never written out as they lie. A buffer
// is thus asked of the allocator this much larger than its size.
inline constexpr std::uint32_t kBufferSlack = 256;

inline constexpr std::uint8_t kLineFeed = 0x0A;
inline constexpr std::uint8_t kCarriageReturn = 0x0D;
inline constexpr std::uint8_t kEndOfText = 0x1A;

struct Stream {
  dos::Handle handle = 0;
  std::uint16_t flags = 0;
  std::uint8_t* buffer = nullptr;
  std::uint32_t buffer_size = 0;
  std::uint32_t fill_count = 0;
  std::uint8_t* next_byte = nullptr;
  std::uint8_t one_byte_area = 0;
  // One of the five standard records, which live as long as the runtime.
  bool standard = false;
  // The next stream on the list of open streams, or the next kept record.
  Stream* next = nullptr;
};

inline void clear_flags(Stream& stream, std::uint16_t bits) {
  stream.flags = static_cast<std::uint16_t>(stream.flags & ~bits);
}

// Puts the stream in one buffering mode: line buffering, no buffering, or 0
// for full buffering.
inline void set_buffering(Stream& stream, std::uint16_t mode) {
  clear_flags(stream, kBufferingMode);
  stream.flags |= mode;
}

// Whether bytes may be stored into the stream's buffer in one pass, by the
// rules of write character: a stream that only writes, translates every
// line feed and buffers fully, with its buffer made.
inline bool stores_in_one_pass(const Stream& stream) {
  constexpr std::uint16_t kMode =
      kReading | kWriting | kNoBuffering | kLineBuffering | kNoTranslation;
  return (stream.flags & kMode) == kWriting && stream.buffer != nullptr;
}

// Whether the stream owns its buffer, which then has kBufferSlack bytes past
// its end.
inline bool has_slack(const Stream& stream) {
  return (stream.flags & kBufferOwned) != 0;
}

// Takes count bytes stored at next_byte into the buffer of a stream that
// writes.
inline void take_stored(Stream& stream, std::size_t count) {
  if (count == 0) return;
  stream.next_byte += count;
  stream.fill_count += static_cast<std::uint32_t>(count);
  stream.flags |= kPendingOutput;
}

inline bool end_of_input(const Stream& stream) {
  return (stream.flags & kEndOfInput) != 0;
}

inline bool has_error(const Stream& stream) {
  return (stream.flags & kError) != 0;
}

// An open skips the leading blanks of a name; other white space is part of
// it.
inline const char* without_leading_blanks(const char* name) {
  while (*name == ' ') ++name;
  return name;
}

}  // namespace karvo::textio
