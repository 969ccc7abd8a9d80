#pragma once

#include <cstddef>
#include <cstdint>

#include "textio/runtime.h"

namespace karvo::app {

// The file name field: a name of at most 255 bytes and its zero byte.
inline constexpr std::size_t kFileNameFieldSize = 256;
// The line buffer: what a read of kChunkCount stores, a chunk of at most
// kChunkCount - 1 characters and its zero byte, in a field of one byte more,
// 256 bytes as the system has it.
inline constexpr std::size_t kLineBufferSize = textio::kChunkCount + 1;

// Cuts the named input into OUT0, OUT1, ... in the current directory, each of
// up to piece_size line chunks, with a progress line after each chunk. The
// result is the exit value: 18 when the input cannot be opened, else the
// result of closing the input, or one of the failure statuses.
int32_t piece_loop(textio::Runtime& runtime, const char* file_name,
                   int32_t piece_size);

}  // namespace karvo::app
