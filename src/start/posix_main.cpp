// The POSIX start-up: the DOS services, the text streams, the entry and the
// exit sequence. The host hands over the arguments already divided.
#include "app/entry.h"
#include "dos/posix/posix_dos.h"
#include "textio/runtime.h"
#include "version.h"

namespace {
constexpr char kBuildHost[] = KARVO_BUILD_HOST;
}

int main(int argc, char** argv) {
  static karvo::dos::PosixDos dos;
  static karvo::textio::Runtime runtime(dos);
  const int32_t value =
      karvo::app::program_entry(runtime, kBuildHost, argc, argv);
  karvo::app::exit_sequence(runtime, dos, value);
}
