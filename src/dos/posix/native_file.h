// What the POSIX host opens a file as: a descriptor.
#pragma once

namespace karvo::dos {

using HostFile = int;

}  // namespace karvo::dos
