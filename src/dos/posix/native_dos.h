// The DOS services of this host, for the tests that run over the host the
// build is for.
#pragma once

#include "dos/posix/posix_dos.h"

namespace karvo::dos {

using NativeDos = PosixDos;

}  // namespace karvo::dos
