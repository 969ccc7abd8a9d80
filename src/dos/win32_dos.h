// The DOS services over Win32.
//
// The handle table is the program's own, as on POSIX: DOS handles 0-2 are
// the standard handles as they were at start-up, 3 and 4 are reserved for
// the auxiliary and printer devices, and every open takes the lowest free
// handle from 5 on. A standard handle that was closed at start-up stays a
// closed handle.
//
// Disk files go through the same block cache and write ring as on POSIX;
// writes to the null device are taken without troubling the host; the
// console, other devices and pipes pass straight through.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "dos/block_cache.h"
#include "dos/handle_kind.h"
#include "dos/host_io.h"
#include "dos/services.h"
#include "dos/write_ring.h"

namespace karvo::dos {

// The DOS error code for a Win32 one: the codes that mean to Win32 what
// they meant to DOS, and the few others that have a DOS code of the same
// meaning, become that code; the rest, whose numbers DOS used for other
// things or not at all, become `otherwise`, as the POSIX errors without a
// DOS code do.
ErrorCode dos_error_of(std::uint32_t win32_error, ErrorCode otherwise);

// The command line as Windows hands it over, the program's name first, and
// the program's own path.
const char* raw_command_line();
std::string program_path();

class Win32Dos final : public Services {
 public:
  explicit Win32Dos(HostIo& host = native_host());
  Win32Dos(const Win32Dos&) = delete;
  Win32Dos& operator=(const Win32Dos&) = delete;
  ~Win32Dos() override;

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
  enum class State { kClosed, kOpen, kReserved };
  // What tells one disk file from another: the volume and the file's
  // 128-bit identifier on it (the 64-bit index of older calls is not unique
  // on every file system), taken when the handle is.
  struct Identity {
    std::uint64_t volume = 0;
    std::array<std::uint8_t, 16> file{};

    bool operator==(const Identity&) const = default;
  };
  struct Entry {
    State state = State::kClosed;
    HostFile file = nullptr;
    HandleKind kind = HandleKind::kOther;
    bool readable = false;
    bool writable = false;
    bool identified = false;
    Identity identity;
    std::unique_ptr<BlockCache> cache;
  };

  Entry* open_entry(Handle handle);
  // The lowest handle free for an open, or kHandleCount when none is.
  std::size_t free_handle() const;
  Answer take_handle(HostFile file, bool readable, bool writable);
  void attach(Entry& entry, HostFile file, bool readable, bool writable);
  void write_out_all();
  Answer cut(Entry& entry);

  HostIo& host_;
  // Declared before the entries, whose caches hold its blocks.
  WriteRing ring_{host_};
  std::array<Entry, kHandleCount> entries_{};
};

}  // namespace karvo::dos
