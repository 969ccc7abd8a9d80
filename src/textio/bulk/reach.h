// How far past the bytes that count the bulk module stores and loads, and
// so the slack every buffer a stream owns is made with (allocator.h): a
// chunk's steps, a chunk with its CR LF, a run's stores and a chunk gathered
// in place (past the buffer's end by less than a chunk and a block, since
// only a run's last full chunk may fill the buffer), and a kept progress
// line, each stored whole at any place of a buffer.
#pragma once

#include <algorithm>
#include <cstdint>

#include "textio/stream.h"

namespace karvo::textio::bulk {

// The bytes of a step of the step kernels, and of a wide kernel's block.
inline constexpr std::uint32_t kStep = 64;
inline constexpr std::uint32_t kRunBlock = 4 * kStep;
// The most characters of a chunk, and what its steps copy from any place.
inline constexpr std::uint32_t kChunkLimit = kChunkCount - 1;
inline constexpr std::uint32_t kChunkStepBytes =
    (kChunkLimit + kStep - 1) / kStep * kStep;
// The longest progress line that is kept and stored whole.
inline constexpr std::uint32_t kKeptLine = 32;

}  // namespace karvo::textio::bulk

namespace karvo::textio {

inline constexpr std::uint32_t kSlack =
    std::max({bulk::kChunkStepBytes, static_cast<std::uint32_t>(kChunkCount),
              bulk::kChunkLimit + bulk::kRunBlock, bulk::kKeptLine});

}  // namespace karvo::textio
