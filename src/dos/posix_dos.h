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
// caches write on a host thread of their own and, where there is a
// processor for each, read ahead on another; with four processors or more
// the standard handles write on a third, else on the caches' writer.
#pragma once

#include <array>
#include <memory>

#include "dos/block_cache.h"
#include "dos/services.h"

namespace karvo::dos {

class PosixDos final : public Services {
 public:
  PosixDos();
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

  enum class Kind { kOther, kRegularFile, kCharacterDevice, kNullDevice };
  struct Entry {
    int descriptor = kClosed;
    Kind kind = Kind::kOther;
    bool readable = false;
    bool writable = false;
    std::unique_ptr<BlockCache> cache;
  };

  int descriptor_of(Handle handle) const;
  // The lowest handle free for an open, or kHandleCount when none is.
  std::size_t free_handle() const;
  Answer take_handle(int descriptor);
  void attach(Entry& entry, int descriptor, std::size_t block_size,
              HostThread& writer);
  void write_out_all();
  Answer cut(Entry& entry);

  // The program's thread and the writer; the reader with them; and with all
  // three, a writer of its own for the standard handles, whose progress
  // lines would otherwise be written in turn with the pieces.
  static constexpr unsigned kThreadsWithWriter = 2;
  static constexpr unsigned kThreadsWithReader = 3;
  static constexpr unsigned kThreadsWithStandardWriter = 4;

  const unsigned processors_;
  // Declared before the entries, whose caches hand them their blocks.
  HostThread writer_;
  HostThread reader_;
  HostThread standard_writer_;
  std::array<Entry, kHandleCount> entries_{};
};

}  // namespace karvo::dos
