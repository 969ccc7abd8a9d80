// The DOS services over Win32. A standard handle that was closed at
// start-up comes as none or as a value that is no handle, and stays a
// closed handle.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "dos/hosted/host_io.h"
#include "dos/hosted/hosted_dos.h"

namespace karvo::dos {

// The DOS error code for a Win32 one: the codes that mean to Win32 what
// they meant to DOS, and the few others that have a DOS code of the same
// meaning, become that code; the rest, whose numbers DOS used for other
// things or not at all, become `otherwise`, as the POSIX errors without a
// DOS code do.
ErrorCode dos_error_of(std::uint32_t win32_error, ErrorCode otherwise);

class Win32Dos final : public HostedDos {
 public:
  explicit Win32Dos(HostIo& host = native_host());
  ~Win32Dos() override;

 private:
  Answer open_file(const char* name, Access access) override;
  Answer create_file(const char* name) override;
  [[noreturn]] void exit_process(std::uint8_t status) override;
  OpenFileFacts facts_of(HostFile file) override;
  bool ready_for_writing(HostFile file) override;
  bool close_file(HostFile file) override;
  bool release_standard(HostFile file) override;
  Answer cut_at_position(HostFile file) override;
  Answer seek(HostFile file, HandleKind kind, std::int64_t distance,
              Origin origin) override;
  std::optional<NamedFile> file_of_name(const char* name) override;
};

}  // namespace karvo::dos
