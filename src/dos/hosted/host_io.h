// The host's reads and writes with DOS answers: a call interrupted by a
// signal is made again, a full disk is a write of 0 bytes, and the host's
// error becomes a DOS error code. The DOS services and their disk cache
// reach the host only through this interface, so the host can be one that
// fails where a test wants it to; the native one is the default.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "dos/services.h"
// HostFile, what the host opens a file as, from the host's own folder,
// which the build puts on the include path.
#include "native_file.h"

namespace karvo::dos {

class HostIo {
 public:
  // Writes of a megabyte and more took erratic times on Linux, which zeroes
  // the fresh pages of a file as it goes.
  static constexpr std::size_t kLargestWrite = 256 * 1024;

  virtual ~HostIo() = default;

  virtual Answer read(HostFile file, void* buffer, std::size_t count) = 0;
  virtual Answer write(HostFile file, const void* buffer,
                       std::size_t count) = 0;
  // Moves the file's position back over bytes read but never taken.
  virtual void move_back(HostFile file, std::size_t count) = 0;
  // Whether the process may run on more than one processor at once, which
  // is when a thread that writes beside the program's can pay for itself.
  // Asked once, at the first block written behind.
  virtual bool has_second_processor() { return true; }

  // Writes every byte, in writes of at most kLargestWrite. Nothing when all
  // went, else what the failure owes DOS: a write of 0 bytes for a full
  // disk, or an error.
  std::optional<Answer> write_all(HostFile file, const std::uint8_t* data,
                                  std::size_t size);
};

// The host the program runs on.
HostIo& native_host();

}  // namespace karvo::dos
