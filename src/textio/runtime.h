// The text streams of one run: the five standard streams, the list of open
// streams (most recently opened first) and the kept records, over the DOS
// services the start-up hands in.
//
// Results follow the stream conventions: a count, a byte value or 0, and -1
// for failure; an open gives a stream or nullptr. Nothing here prints, and
// failures show only in results and in the indicators of the flag word.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "dos/services.h"
#include "textio/allocator.h"
#include "textio/stream.h"

namespace karvo::textio {

// What a file opened for writing is held against, on its handle, before
// anything cuts it: the files of the guarded handles, and those of the
// earlier opens numbered so.
struct OwnFiles {
  dos::HandleSet guarded = 0;
  dos::NameNumber number = dos::kNoName;
  // The identity check's answer for the file opened.
  dos::SameFile found{};

  [[nodiscard]] bool hold_it() const {
    return (found.handles & guarded) != 0 || found.earlier_name != dos::kNoName;
  }
};

class Runtime {
 public:
  explicit Runtime(dos::Services& dos, Allocator& allocator = host_allocator());
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  ~Runtime();

  dos::Services& dos() { return dos_; }
  Stream& standard_output() { return standard_[dos::kStandardOutput]; }
  Stream& standard_error() { return standard_[dos::kStandardError]; }
  const Stream* open_streams() const { return open_; }

  // Mode "r": reads an existing file or device; never creates or changes
  // anything. Leading blanks of the name are skipped.
  Stream* open_for_reading(const char* name, const char* mode);
  // Mode "w": creates the file, or cuts an existing one to length 0; a
  // device is never cut. Leading blanks of the name are skipped.
  // With `own` given, the file is first held against the run's own files
  // (below): a disk file that is one of them is neither cut nor written, and
  // the open gives nullptr.
  Stream* open_for_writing(const char* name, const char* mode,
                           OwnFiles* own = nullptr);
  int32_t close(Stream* stream);
  // Writes out and shuts down every open stream; the standard streams'
  // handles stay open for the process's end to close.
  void close_all_at_exit();

  // The identity check of the name, leading blanks skipped as an open skips
  // them.
  dos::SameFile same_file(const char* name, dos::NameNumber number);

  // A byte value, or -1 at the end of the input or after an error.
  inline int32_t read_character(Stream& stream);
  // Stores up to count - 1 characters, stopping after a line feed, and a
  // terminating zero byte; length receives the number of characters stored,
  // which may include zero bytes. nullptr when the input ended before any
  // character, or a read error occurred during this call.
  char* read_line(char* buffer, int32_t count, Stream& stream,
                  int32_t& length) {
    return read_line_from(buffer, 0, count, stream, length);
  }
  // read_line for a chunk whose first `stored` characters are already in
  // place: ordinary bytes, taken without setting an indicator.
  char* read_line_from(char* buffer, std::uint32_t stored, int32_t count,
                       Stream& stream, int32_t& length);
  // Called only when the buffer is empty: the bytes now in it, 0 at the end
  // of the input or after an error.
  [[gnu::noinline]] int32_t refill(Stream& stream);

  // The byte value, or -1 when a write-out failed.
  inline int32_t write_character(int32_t c, Stream& stream);
  // The bytes of a text of a given length, zero bytes included; the count of
  // bytes taken, or -1.
  int32_t write_text(const char* text, std::size_t length, Stream& stream);
  [[gnu::noinline]] int32_t flush(Stream& stream);
  // Forgets the output the stream holds, so that none of it reaches DOS.
  void discard_output(Stream& stream);

  void set_up_buffer(Stream& stream);

 private:
  int32_t read_character_slow(Stream& stream);
  int32_t take_byte(Stream& stream);
  int32_t write_character_slow(int32_t c, Stream& stream);
  static const char* without_leading_blanks(const char* name);
  // The identity check of a file opened for writing, where `own` asks for
  // one: whether it is one of the files it holds.
  bool is_own_file(dos::Handle handle, OwnFiles* own);
  Stream* take_record();
  void keep_record(Stream* stream);
  void release_kept_records();
  int32_t shut_down(Stream& stream, bool close_handle);
  void flush_pending_device_output();
  // kDevice, with kNullDevice for the null device, when DOS reports the
  // handle as a character device; else 0.
  std::uint16_t device_flags(dos::Handle handle);

  dos::Services& dos_;
  Allocator& allocator_;
  std::array<Stream, 5> standard_{};
  Stream* open_ = nullptr;
  Stream* kept_ = nullptr;
};

// An ordinary byte waiting in the buffer is taken here; a carriage return,
// 0x1A and an empty buffer go the slow way.
inline int32_t Runtime::read_character(Stream& stream) {
  if (has_bytes_waiting(stream)) {
    const std::uint8_t byte = *stream.next_byte;
    if (byte != kCarriageReturn && byte != kEndOfText) {
      take_bytes(stream, 1);
      return byte;
    }
  }
  return read_character_slow(stream);
}

// A byte other than a line feed that leaves room in the buffer is stored
// here; everything that may write out goes the slow way.
inline int32_t Runtime::write_character(int32_t c, Stream& stream) {
  const auto byte = static_cast<std::uint8_t>(c);
  if (byte != kLineFeed && gathers_output(stream) && has_room(stream, 1)) {
    *stream.next_byte = byte;
    commit_stores(stream, 1);
    return byte;
  }
  return write_character_slow(c, stream);
}

}  // namespace karvo::textio
