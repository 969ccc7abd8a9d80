// The start-up: the DOS services, the text streams, the entry and the exit
// sequence. A POSIX host hands over the arguments already divided; Windows
// hands over the raw command line, whose tail the start-up divides.
#include "app/entry.h"
#include "dos/native_dos.h"
#include "textio/runtime.h"

#ifdef _WIN32
#include "app/command_line.h"
#endif

int main(int argc, char** argv) {
  static karvo::dos::NativeDos dos;
  static karvo::textio::Runtime runtime(dos);
#ifdef _WIN32
  (void)argc;
  (void)argv;
  const karvo::app::ArgumentVector arguments(
      karvo::dos::program_path(),
      karvo::app::tail_of_command_line(karvo::dos::raw_command_line()));
  const int32_t value = karvo::app::program_entry(runtime, arguments.count(),
                                                  arguments.entries());
#else
  const int32_t value = karvo::app::program_entry(runtime, argc, argv);
#endif
  karvo::app::exit_sequence(runtime, dos, value);
}
