#include "dos/host_io.h"

#include <unistd.h>

#include <cerrno>

namespace karvo::dos {

Answer read_some(int descriptor, void* buffer, std::size_t count) {
  ssize_t got;
  do {
    got = ::read(descriptor, buffer, count);
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    return Answer::failure(errno == EBADF ? kAccessDenied : kReadFault);
  }
  return Answer::of(got);
}

Answer write_some(int descriptor, const void* buffer, std::size_t count) {
  ssize_t put;
  do {
    put = ::write(descriptor, buffer, count);
  } while (put < 0 && errno == EINTR);
  if (put >= 0) return Answer::of(put);
  if (errno == ENOSPC || errno == EDQUOT) return Answer::of(0);
  return Answer::failure(errno == EBADF ? kAccessDenied : kWriteFault);
}

std::optional<Answer> write_all(int descriptor, const std::uint8_t* data,
                                std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const Answer put = write_some(descriptor, data + done, size - done);
    if (!put.ok() || put.value == 0) return put;
    done += static_cast<std::size_t>(put.value);
  }
  return std::nullopt;
}

}  // namespace karvo::dos
