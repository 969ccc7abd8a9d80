// A write that the host answers with EAGAIN went to a pipe or a terminal
// its opener left non-blocking: it is no failure, and the write waits until
// the file takes more, as a blocking one would. The file's flags stay as
// they are, since whoever handed the file over shares them.
#include <poll.h>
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
    } while (put < 0 &&
             (errno == EINTR || ((errno == EAGAIN || errno == EWOULDBLOCK) &&
                                 writable_again(file))));
    if (put >= 0) return Answer::of(put);
    if (errno == ENOSPC || errno == EDQUOT) return Answer::of(0);
    return Answer::failure(dos_error_of(errno, kWriteFault));
  }

  // Waits until the file takes more; whether it may be written again.
  static bool writable_again(HostFile file) {
    pollfd wanted{file, POLLOUT, 0};
    int ready;
    do {
      ready = ::poll(&wanted, 1, -1);
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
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
