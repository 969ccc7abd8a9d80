/*
 * Sends a long write in pieces, 600 KiB as 256, 256 and 88, and after a short write goes on from
 * the first byte not taken.
 */
#include "dos/hosted/host_io.h"

#include <algorithm>

namespace karvo::dos {

std::optional<Answer> HostIo::write_all(HostFile file, const std::uint8_t* data,
                                        std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const Answer put =
        write(file, data + done, std::min(size - done, kLargestWrite));
    if (!put.ok() || put.value == 0) return put;
    done += static_cast<std::size_t>(put.value);
  }
  return std::nullopt;
}

}  // namespace karvo::dos
