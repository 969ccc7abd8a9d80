#include <sys/types.h>
#include <unistd.h>

#include <cerrno>

#include "dos/hosted/host_io.h"
#include "dos/posix/posix_dos.h"

namespace karvo::dos {
namespace {

class PosixHost final : public HostIo {
 public:
  Answer read(HostFile file, void* buffer, std::size_t count) override {
    ssize_t got;
    do {
      got = ::read(file, buffer, count);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return Answer::failure(dos_error_of(errno, kReadFault));
    return Answer::of(got);
  }

  Answer write(HostFile file, const void* buffer, std::size_t count) override {
    ssize_t put;
    do {
      put = ::write(file, buffer, count);
    } while (put < 0 && errno == EINTR);
    if (put >= 0) return Answer::of(put);
    if (errno == ENOSPC || errno == EDQUOT) return Answer::of(0);
    return Answer::failure(dos_error_of(errno, kWriteFault));
  }

  void move_back(HostFile file, std::size_t count) override {
    ::lseek(file, -static_cast<off_t>(count), SEEK_CUR);
  }
};

}  // namespace

HostIo& native_host() {
  static PosixHost host;
  return host;
}

}  // namespace karvo::dos
