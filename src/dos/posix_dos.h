// The DOS services over POSIX. A standard descriptor that was closed at
// start-up, or that the program closes, is filled with the null device, so
// that no later open can land on it and console output can never reach a
// piece.
#pragma once

#include <optional>

#include "dos/host_io.h"
#include "dos/hosted_dos.h"

namespace karvo::dos {

class PosixDos final : public HostedDos {
 public:
  explicit PosixDos(HostIo& host = native_host());
  ~PosixDos() override;

  Answer open(const char* name, std::uint8_t mode) override;
  Answer create(const char* name, std::uint16_t attribute) override;
  [[noreturn]] void end_process(std::uint8_t status) override;

 private:
  OpenFileFacts facts_of(HostFile file) override;
  bool close_file(HostFile file) override;
  bool release_standard(HostFile file) override;
  Answer cut_at_position(HostFile file) override;
  Answer seek(HostFile file, HandleKind kind, std::int64_t distance,
              Origin origin) override;
  std::optional<FileIdentity> identity_of_name(const char* name) override;
};

}  // namespace karvo::dos
