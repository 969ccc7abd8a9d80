// The DOS services over POSIX.
//
// The handle table is the program's own: DOS handles 0-2 are the host's
// standard descriptors as they were at start-up, 3 and 4 are reserved for
// the auxiliary and printer devices, and every open takes the lowest free
// handle from 5 on. A standard descriptor that was closed at start-up stays
// a closed handle, and the host descriptor is filled with the null device so
// that no later open can land on it.
//
// Regular files go through a block cache of their own; writes to the null
// device are taken without troubling the host; other devices and pipes pass
// straight through, so a console receives each write when it is made. The
// caches, a standard output redirected to a file's among them, share one
// write ring and its writer thread; they read in the program's thread.
#pragma once

#include <sys/types.h>

#include <array>
#include <memory>

#include "dos/block_cache.h"
#include "dos/handle_kind.h"
#include "dos/host_io.h"
#include "dos/services.h"
#include "dos/write_ring.h"

namespace karvo::dos {

class PosixDos final : public Services {
 public:
  explicit PosixDos(HostIo& host = native_host());
  PosixDos(const PosixDos&) = delete;
  PosixDos& operator=(const PosixDos&) = delete;
  ~PosixDos() override;

  Answer open(const char* name, std::uint8_t mode) override;
  Answer create(const char* name, std::uint16_t attribute) override;
  Answer close(Handle handle) override;
  Answer read(Handle handle, void* buffer, std::uint32_t count) override;
  Answer write(Handle handle, const void* buffer, std::uint32_t count) override;
  Answer move_file_position(Handle handle, std::int64_t distance,
                            Origin origin) override;
  Answer device_information(Handle handle) override;
  Answer same_file(Handle handle, const char* name) override;
  [[noreturn]] void end_process(std::uint8_t status) override;

 private:
  static constexpr int kClosed = -1;
  static constexpr int kReserved = -2;

  struct Entry {
    int descriptor = kClosed;
    HandleKind kind = HandleKind::kOther;
    bool readable = false;
    bool writable = false;
    // The file's identity, taken when the handle is: the piece check asks
    // for it once for every name a piece may have.
    bool identified = false;
    dev_t device = 0;
    ino_t inode = 0;
    std::unique_ptr<BlockCache> cache;
  };

  int descriptor_of(Handle handle) const;
  // The lowest handle free for an open, or kHandleCount when none is.
  std::size_t free_handle() const;
  Answer take_handle(int descriptor);
  void attach(Entry& entry, int descriptor);
  void write_out_all();
  Answer cut(Entry& entry);

  HostIo& host_;
  // Declared before the entries, whose caches hold its blocks.
  WriteRing ring_{host_};
  std::array<Entry, kHandleCount> entries_{};
};

}  // namespace karvo::dos
