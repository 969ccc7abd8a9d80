// The program's entry and the exit sequence.
#pragma once

#include <cstdint>

#include "dos/services.h"
#include "textio/runtime.h"

namespace karvo::app {

// Banner, then the usage text (value -1) when no file name is given, or the
// announcement and the piece loop, whose result is returned. The build note
// of the usage text names build_host, the host the start-up was built for.
int32_t program_entry(textio::Runtime& runtime, const char* build_host,
                      int argument_count, const char* const* arguments);

// Writes out and closes what is still open, then ends the process with the
// low 8 bits of value.
void exit_sequence(textio::Runtime& runtime, dos::Services& dos, int32_t value);

}  // namespace karvo::app
