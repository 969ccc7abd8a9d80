// The host's reads and writes with DOS answers: a call interrupted by a
// signal is made again, a full disk is a write of 0 bytes, and errno becomes
// a DOS error code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "dos/services.h"

namespace karvo::dos {

Answer read_some(int descriptor, void* buffer, std::size_t count);
Answer write_some(int descriptor, const void* buffer, std::size_t count);

// Writes every byte. Nothing when all went, else what the failure owes DOS:
// a write of 0 bytes for a full disk, or an error.
std::optional<Answer> write_all(int descriptor, const std::uint8_t* data,
                                std::size_t size);

}  // namespace karvo::dos
