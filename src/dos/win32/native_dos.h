// The DOS services of this host, for the tests that run over the host the
// build is for.
#pragma once

#include "dos/win32/win32_dos.h"

namespace karvo::dos {

using NativeDos = Win32Dos;

}  // namespace karvo::dos
