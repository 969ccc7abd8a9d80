// What the Windows host opens a file as: a handle.
#pragma once

namespace karvo::dos {

using HostFile = void*;

}  // namespace karvo::dos
