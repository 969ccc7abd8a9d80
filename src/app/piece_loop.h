#pragma once

#include <cstddef>
#include <cstdint>

#include "textio/runtime.h"

namespace karvo::app {

// The file name field, the piece name field and the line buffer.
inline constexpr std::size_t kFieldSize = 256;

// Cuts the named input into OUT0, OUT1, ... in the current directory, each of
// up to piece_size line chunks, with a progress line after each chunk. The
// result is the exit value: 18 when the input cannot be opened, else the
// result of closing the input, or one of the failure statuses.
int32_t piece_loop(textio::Runtime& runtime, const char* file_name,
                   int32_t piece_size);

}  // namespace karvo::app
