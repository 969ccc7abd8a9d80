// The text stream record, shared by the read and the write direction, and
// the rules every operation on it keeps, written once for the plain
// operations and the bulk module alike.
//
// On writing, the fill count's bytes before next_byte are the bytes
// gathered, in the buffer or in room the DOS services lend (a write's,
// services.h); on reading, next_byte is the next byte to take and fill_count
// the bytes left after it, in the buffer or where the DOS services hold them
// (a read in place), and then never stored into. What the services lend is
// as good as the buffer until the next call on the handle: it is followed by
// at least as many bytes as the buffer's slack. Either way the fill count
// stays within the buffer's size.
//
// Every stream translates text, both ways: the process's translation mode is
// text and nothing in the program changes it, so the flag word has no bit
// that turns translation off.
#pragma once

#include <cassert>
#include <cstdint>

#include "dos/services.h"

namespace karvo::textio {

// The flag word.
inline constexpr std::uint16_t kReading = 0x0001;
inline constexpr std::uint16_t kWriting = 0x0002;
inline constexpr std::uint16_t kBufferOwned = 0x0008;
inline constexpr std::uint16_t kEndOfInput = 0x0010;
inline constexpr std::uint16_t kError = 0x0020;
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
// Handles past DOS's table are refused.
inline constexpr dos::Handle kHighestHandle = dos::kHandleCount - 1;

// Line chunks are read with this count: a chunk holds at most
// kChunkCount - 1 characters, then its terminating zero byte.
inline constexpr std::int32_t kChunkCount = 255;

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

// What the flag word says.

inline bool reads(const Stream& stream) {
  return (stream.flags & kReading) != 0;
}

inline bool writes(const Stream& stream) {
  return (stream.flags & kWriting) != 0;
}

inline bool is_device(const Stream& stream) {
  return (stream.flags & kDevice) != 0;
}

// Nobody sees what is written to the null device.
inline bool is_null_device(const Stream& stream) {
  return (stream.flags & kNullDevice) != 0;
}

inline bool is_line_buffered(const Stream& stream) {
  return (stream.flags & kLineBuffering) != 0;
}

// An unbuffered stream's buffer, once made, is one byte: every byte stored
// fills it and is written out at once, so no other buffering mode, taken for
// the length of a call, would change a DOS call.
inline bool is_unbuffered(const Stream& stream) {
  return (stream.flags & kNoBuffering) != 0;
}

// Line or no buffering has been chosen; full buffering is what a stream has
// without either.
inline bool has_buffering_mode(const Stream& stream) {
  return (stream.flags & kBufferingMode) != 0;
}

// The relations of the record; a stream that both reads and writes (the
// auxiliary stream) is held to the read side's.
inline void check_record([[maybe_unused]] const Stream& stream) {
  assert(stream.buffer != nullptr ||
         (stream.fill_count == 0 && stream.next_byte == nullptr));
  assert(stream.buffer == nullptr || stream.fill_count <= stream.buffer_size);
  assert(!is_unbuffered(stream) || stream.buffer == nullptr ||
         stream.buffer_size == 1);
  assert(stream.buffer == nullptr || stream.next_byte != nullptr);
}

inline bool end_of_input(const Stream& stream) {
  return (stream.flags & kEndOfInput) != 0;
}

inline bool has_error(const Stream& stream) {
  return (stream.flags & kError) != 0;
}

inline bool owns_buffer(const Stream& stream) {
  return (stream.flags & kBufferOwned) != 0;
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

// An operation that answers only for what happens during it clears the
// indicators for its length and sets those that were set again at its end;
// one set during it stays set.
inline std::uint16_t set_aside_indicators(Stream& stream) {
  const auto set_aside = static_cast<std::uint16_t>(stream.flags & kIndicators);
  clear_flags(stream, kIndicators);
  return set_aside;
}

inline void restore_indicators(Stream& stream, std::uint16_t set_aside) {
  stream.flags |= set_aside;
}

// The read side.

// Whether a byte can be taken from the buffer as it lies: the stream reads
// and has bytes waiting.
inline bool has_bytes_waiting(const Stream& stream) {
  return stream.fill_count > 0 && reads(stream);
}

// Takes n of the bytes waiting.
inline void take_bytes(Stream& stream, std::uint32_t n) {
  stream.next_byte += n;
  stream.fill_count -= n;
  check_record(stream);
}

// The write side.

// Whether bytes written to the stream gather in its buffer, so that only a
// full buffer (or, with line buffering, a line feed) sends them to DOS. Its
// buffer may not be made yet: its size is then 0.
inline bool gathers_output(const Stream& stream) {
  return (stream.flags & (kWriting | kNoBuffering)) == kWriting;
}

inline bool holds_pending_output(const Stream& stream) {
  return (stream.flags & kPendingOutput) != 0;
}

// gathers_output into a buffer the stream owns, which has the slack every
// owned buffer has (one test of the flag word, for the bulk module's
// per-chunk stores).
inline bool gathers_into_own_buffer(const Stream& stream) {
  constexpr std::uint16_t kGathering = kWriting | kNoBuffering | kBufferOwned;
  return (stream.flags & kGathering) == (kWriting | kBufferOwned);
}

// Whether n more bytes fit the buffer without filling it, so that storing
// them writes nothing out.
inline bool has_room(const Stream& stream, std::uint32_t n) {
  return n < stream.buffer_size - stream.fill_count;
}

// Takes n bytes (at least one), already stored at the next byte, as output
// waiting in the buffer: the one place that marks a stream as holding
// pending output.
inline void commit_stores(Stream& stream, std::uint32_t n) {
  assert(n > 0);
  stream.next_byte += n;
  stream.fill_count += n;
  stream.flags |= kPendingOutput;
  check_record(stream);
}

}  // namespace karvo::textio
