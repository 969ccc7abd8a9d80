/*
 * Turns POSIX reads and writes into DOS answers. The host object repeats a call that a signal
 * broke off and maps errno, while write_all builds on its write, so each piece of a long write
 * gets the same treatment.
 */
#include "dos/host_io.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace karvo::dos {
namespace {

class PosixHost final : public HostIo {
 public:
  Answer read(int descriptor, void* buffer, std::size_t count) override {
    ssize_t got;
    do {
      got = ::read(descriptor, buffer, count);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
      return Answer::failure(errno == EBADF ? kAccessDenied : kReadFault);
    }
    return Answer::of(got);
  }

  Answer write(int descriptor, const void* buffer, std::size_t count) override {
    ssize_t put;
    do {
      put = ::write(descriptor, buffer, count);
    } while (put < 0 && errno == EINTR);
    if (put >= 0) return Answer::of(put);
    // DOS has no error for a full disk: the program sees a write that took 0 bytes. A spent quota
    // is answered alike.
    if (errno == ENOSPC || errno == EDQUOT) return Answer::of(0);
    return Answer::failure(errno == EBADF ? kAccessDenied : kWriteFault);
  }
};

}  // namespace

std::optional<Answer> HostIo::write_all(int descriptor,
                                        const std::uint8_t* data,
                                        std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const Answer put =
        write(descriptor, data + done, std::min(size - done, kLargestWrite));
    // A 0 must end the loop too, or a full disk would keep it turning with done unchanged.
    if (!put.ok() || put.value == 0) return put;
    done += static_cast<std::size_t>(put.value);
  }
  return std::nullopt;
}

HostIo& posix_host() {
  static PosixHost host;
  return host;
}

}  // namespace karvo::dos
