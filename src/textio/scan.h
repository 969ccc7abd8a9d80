// Finding the bytes that end a run of plain text in a buffer.
#pragma once

#include <cstdint>

#include "textio/stream.h"

namespace karvo::textio {

// The number of bytes at the start of [bytes, bytes + size) that are neither
// a line feed, a carriage return nor 0x1A.
inline std::uint32_t ordinary_run(const std::uint8_t* bytes,
                                  std::uint32_t size) {
  std::uint32_t i = 0;
  while (i < size && bytes[i] != kLineFeed && bytes[i] != kCarriageReturn &&
         bytes[i] != kEndOfText) {
    ++i;
  }
  return i;
}

}  // namespace karvo::textio
