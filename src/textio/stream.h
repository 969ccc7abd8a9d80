// The text stream record, shared by the read and the write direction.
//
// On writing, next_byte is always buffer + fill_count; on reading, next_byte
// is the next byte to take and fill_count the bytes left after it.
#pragma once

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
// The device is the null device: nobody sees what is written to it.
inline constexpr std::uint16_t kNullDevice = 0x4000;

inline constexpr std::uint16_t kBufferingMode = kLineBuffering | kNoBuffering;
inline constexpr std::uint16_t kIndicators = kEndOfInput | kError;

inline constexpr std::uint32_t kFileBufferSize = 4096;
inline constexpr std::uint32_t kDeviceBufferSize = 134;
inline constexpr dos::Handle kHighestHandle = 19;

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

inline bool end_of_input(const Stream& stream) {
  return (stream.flags & kEndOfInput) != 0;
}

inline bool has_error(const Stream& stream) {
  return (stream.flags & kError) != 0;
}

inline void clear_flags(Stream& stream, std::uint16_t bits) {
  stream.flags = static_cast<std::uint16_t>(stream.flags & ~bits);
}

// Puts the stream in one buffering mode: line buffering, no buffering, or 0
// for full buffering.
inline void set_buffering(Stream& stream, std::uint16_t mode) {
  clear_flags(stream, kBufferingMode);
  stream.flags |= mode;
}

// Whether a byte can be taken from the buffer as it lies: the stream reads
// and has bytes waiting.
inline bool has_bytes_waiting(const Stream& stream) {
  return stream.fill_count > 0 && (stream.flags & kReading) != 0;
}

// Whether bytes written to the stream gather in its buffer, so that only a
// full buffer (or, with line buffering, a line feed) sends them to DOS. Its
// buffer may not be made yet: its size is then 0.
inline bool gathers_output(const Stream& stream) {
  return (stream.flags & (kWriting | kNoBuffering)) == kWriting;
}

}  // namespace karvo::textio
