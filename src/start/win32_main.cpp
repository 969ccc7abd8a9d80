// The Windows start-up: the DOS services, the text streams, the entry and
// the exit sequence. Windows hands over the raw command line, whose tail is
// divided here by the system's own rule, the program's path as argument 0.
// Windows gives it in UTF-16 and it is divided in UTF-8, the form every
// name is carried in: blanks, double quotes and backslashes are the same
// single bytes in both, and no other character holds one of them.
#include <string>
#include <string_view>

#include "app/command_line.h"
#include "app/entry.h"
#include "dos/win32/wide_name.h"
#include "dos/win32/win32_dos.h"
#include "dos/win32/windows_api.h"
#include "textio/runtime.h"
#include "version.h"

namespace {
constexpr char kBuildHost[] = KARVO_BUILD_HOST;

// Ctrl-C, Ctrl-Break and the console's close end the run at once with
// Windows' own status for it, as Windows' default handling does: wine's
// default ends the process with 0, which says the run was complete. Nothing
// more is written: the pieces before are whole, the one in hand a prefix.
constexpr DWORD kInterruptedStatus = 0xC000013A;  // STATUS_CONTROL_C_EXIT

BOOL WINAPI end_on_interrupt(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
      ::ExitProcess(kInterruptedStatus);
    default:
      return FALSE;
  }
}

std::string narrow_name(const wchar_t* name) {
  const std::wstring_view wide(name);
  return karvo::dos::utf8_of(std::u16string(wide.begin(), wide.end()));
}

// The command line as Windows hands it over, the program's name first.
std::string command_line() { return narrow_name(::GetCommandLineW()); }

std::string program_path() {
  std::wstring path(MAX_PATH, L'\0');
  while (true) {
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(),
                                              static_cast<DWORD>(path.size()));
    if (length < path.size()) {
      path.resize(length);
      return narrow_name(path.c_str());
    }
    path.resize(path.size() * 2);
  }
}

}  // namespace

int main() {
  ::SetConsoleCtrlHandler(end_on_interrupt, TRUE);
  static karvo::dos::Win32Dos dos;
  static karvo::textio::Runtime runtime(dos);
  const std::string line = command_line();
  const karvo::app::ArgumentVector arguments(
      program_path(), karvo::app::tail_of_command_line(line));
  const int32_t value = karvo::app::program_entry(
      runtime, kBuildHost, arguments.count(), arguments.entries());
  karvo::app::exit_sequence(runtime, dos, value);
}
