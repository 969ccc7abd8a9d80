// The DOS services over POSIX. A standard descriptor that was closed at
// start-up, or that the program closes, is held on a placeholder that no
// name reaches, so that no later open can land on it, console output can
// never reach a piece, and a name such as /dev/stdin reaches no file, as the
// handle is closed.
#pragma once

#include <optional>

#include "dos/hosted/host_io.h"
#include "dos/hosted/hosted_dos.h"

namespace karvo::dos {

// The DOS error code for an errno value, where DOS has a code of the same
// meaning; `otherwise` for the rest. A missing name is kFileNotFound here:
// whether a directory on its way is missing, only its open can tell.
ErrorCode dos_error_of(int error, ErrorCode otherwise);

class PosixDos final : public HostedDos {
 public:
  explicit PosixDos(HostIo& host = native_host());
  ~PosixDos() override;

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
