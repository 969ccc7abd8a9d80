// The DOS services over the host the program is built for.
#pragma once

#ifdef _WIN32
#include "dos/win32/win32_dos.h"
namespace karvo::dos {
using NativeDos = Win32Dos;
}
#else
#include "dos/posix/posix_dos.h"
namespace karvo::dos {
using NativeDos = PosixDos;
}
#endif
