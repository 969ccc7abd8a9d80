// A write that the host answers with EAGAIN went to a pipe or a terminal
// its opener left non-blocking: it is no failure, and the write waits until
// the file takes more, as a blocking one would. The file's flags stay as
// they are, since whoever handed the file over shares them.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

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

  // Two processors in the process's affinity mask, and no CPU quota of its
  // cgroup, or of one above it, that allows less than two processors' time:
  // cpu.max of cgroup v2 ("QUOTA PERIOD", or "max PERIOD"), or the CFS
  // quota and period of v1's cpu controller (a quota of -1 for none).
  bool has_second_processor() override {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) < 2) {
      return false;
    }
    const std::string groups = small_file("/proc/self/cgroup");
    const auto v2_limited = [](const std::string& group) {
      const std::string v2 = "/sys/fs/cgroup" + group + "/cpu.max";
      return quota_below_two(small_file(v2.c_str()));
    };
    const auto v1_limited = [](const std::string& group) {
      const std::string v1 = "/sys/fs/cgroup/cpu" + group + "/cpu.cfs_";
      return quota_below_two(small_file((v1 + "quota_us").c_str()) + " " +
                             small_file((v1 + "period_us").c_str()));
    };
    return !limited_here_or_above(cgroup_of(groups, ""), v2_limited) &&
           !limited_here_or_above(cgroup_of(groups, "cpu"), v1_limited);
  }

  // Whether LIMITED holds of the cgroup or of one above it, up to the root
  // ("").
  template <typename Limited>
  static bool limited_here_or_above(std::string group, Limited limited) {
    for (;;) {
      if (limited(group)) return true;
      if (group.empty()) return false;
      group.erase(group.rfind('/'));
    }
  }

  // The text of a small file, or "" when it cannot be read.
  static std::string small_file(const char* name) {
    const int file = ::open(name, O_RDONLY | O_CLOEXEC);
    if (file < 0) return {};
    std::string text(256, '\0');
    ssize_t got;
    do {
      got = ::read(file, text.data(), text.size() - 1);
    } while (got < 0 && errno == EINTR);
    ::close(file);
    text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return text;
  }

  // The path of the line "N:CONTROLLERS:PATH" of /proc/self/cgroup whose
  // controllers are the one named among others ("" for v2's line), without
  // a trailing slash: "" for the root.
  static std::string cgroup_of(std::string_view groups,
                               std::string_view controller) {
    while (!groups.empty()) {
      const std::string_view line = groups.substr(0, groups.find('\n'));
      groups.remove_prefix(std::min(line.size() + 1, groups.size()));
      const std::size_t first = line.find(':');
      const std::size_t second = line.find(':', first + 1);
      if (first == std::string_view::npos || second == std::string_view::npos) {
        continue;
      }
      if (names(line.substr(first + 1, second - first - 1), controller)) {
        std::string_view path = line.substr(second + 1);
        while (!path.empty() && path.back() == '/') path.remove_suffix(1);
        return std::string(path);
      }
    }
    return {};
  }

  // Whether a comma-separated list of controllers names the one given, or
  // is empty when "" is given.
  static bool names(std::string_view list, std::string_view controller) {
    if (controller.empty()) return list.empty();
    while (!list.empty()) {
      const std::string_view name = list.substr(0, list.find(','));
      if (name == controller) return true;
      list.remove_prefix(std::min(name.size() + 1, list.size()));
    }
    return false;
  }

  // "QUOTA PERIOD": a quota of less than two periods.
  static bool quota_below_two(const std::string& text) {
    char* end = nullptr;
    const long long quota = std::strtoll(text.c_str(), &end, 10);
    if (end == text.c_str()) return false;
    const long long period = std::strtoll(end, nullptr, 10);
    return quota > 0 && period > 0 && quota < 2 * period;
  }
};

}  // namespace

HostIo& native_host() {
  static PosixHost host;
  return host;
}

}  // namespace karvo::dos
