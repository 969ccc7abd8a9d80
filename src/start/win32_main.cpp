// The Windows start-up: the DOS services, the text streams, the entry and
// the exit sequence. Windows hands over the raw command line, whose tail is
// divided here by the system's own rule, the program's path as argument 0.
// Windows gives it in UTF-16 and it is divided in UTF-8, the form every
// name is carried in: blanks, double quotes and backslashes are the same
// single bytes in both, and no other character holds one of them.
#include "app/command_line.h"
#include "app/entry.h"
#include "dos/win32_dos.h"
#include "textio/runtime.h"

namespace {
constexpr char kBuildHost[] = "64-bit Windows";
}

int main() {
  static karvo::dos::Win32Dos dos;
  static karvo::textio::Runtime runtime(dos);
  const std::string line = karvo::dos::command_line();
  const karvo::app::ArgumentVector arguments(
      karvo::dos::program_path(), karvo::app::tail_of_command_line(line));
  const int32_t value = karvo::app::program_entry(
      runtime, kBuildHost, arguments.count(), arguments.entries());
  karvo::app::exit_sequence(runtime, dos, value);
}
