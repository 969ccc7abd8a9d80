// A pipe its creator left in PIPE_NOWAIT mode answers a write with 0 bytes
// taken while it is full: that is no failure, and the write is made again
// after a pause until the pipe takes more, as a blocking pipe would wait.
// The pipe's mode stays as it is, since whoever handed it over shares it;
// Windows has no call that waits for room in such a pipe.
#include <algorithm>

#include "dos/hosted/host_io.h"
#include "dos/win32/win32_dos.h"
#include "dos/win32/windows_api.h"

namespace karvo::dos {
namespace {

constexpr DWORD kFullPipePause = 1;  // milliseconds

class Win32Host final : public HostIo {
 public:
  // A pipe whose writer has gone, and a read at the end of a file, read 0
  // bytes; a message longer than the buffer is read in parts.
  Answer read(HostFile file, void* buffer, std::size_t count) override {
    DWORD got = 0;
    if (::ReadFile(file, buffer, clamped(count), &got, nullptr)) {
      return Answer::of(got);
    }
    const DWORD error = ::GetLastError();
    if (error == ERROR_MORE_DATA) return Answer::of(got);
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) {
      return Answer::of(0);
    }
    return Answer::failure(dos_error_of(error, kReadFault));
  }

  // A write that fails with a full disk after some bytes went answers with
  // those bytes; the next one then takes none.
  Answer write(HostFile file, const void* buffer, std::size_t count) override {
    DWORD put = 0;
    while (::WriteFile(file, buffer, clamped(count), &put, nullptr)) {
      if (put > 0 || count == 0 || ::GetFileType(file) != FILE_TYPE_PIPE) {
        return Answer::of(put);
      }
      ::Sleep(kFullPipePause);
    }
    const DWORD error = ::GetLastError();
    if (put > 0 || error == ERROR_DISK_FULL ||
        error == ERROR_HANDLE_DISK_FULL) {
      return Answer::of(put);
    }
    return Answer::failure(dos_error_of(error, kWriteFault));
  }

  // Larger counts are taken in part, as a host may.
  static DWORD clamped(std::size_t count) {
    return static_cast<DWORD>(std::min<std::size_t>(count, MAXDWORD));
  }

  void move_back(HostFile file, std::size_t count) override {
    LARGE_INTEGER distance{};
    distance.QuadPart = -static_cast<LONGLONG>(count);
    ::SetFilePointerEx(file, distance, nullptr, FILE_CURRENT);
  }

  // Two processors in the process's affinity mask.
  bool has_second_processor() override {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (!::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system)) {
      return true;
    }
    return (process & (process - 1)) != 0;
  }
};

}  // namespace

HostIo& native_host() {
  static Win32Host host;
  return host;
}

}  // namespace karvo::dos
