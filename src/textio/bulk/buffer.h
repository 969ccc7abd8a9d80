// The buffers of the text streams, made here with room to spare past their
// end for the bulk copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "textio/allocator.h"

namespace karvo::textio::bulk {

// Every buffer a stream owns is made kSlack bytes longer than its size, so
// that a chunk's steps and a kept progress line can be stored whole at any
// place in it, and loaded whole from any place, before it is known how many
// of those bytes count. The bytes past the end are never written out as they
// lie. A buffer starts as zeros, so that a load past the bytes waiting never
// reads memory nobody wrote.
inline constexpr std::uint32_t kSlack = 256;

// nullptr when no memory can be had.
inline std::uint8_t* allocate_buffer(Allocator& allocator, std::uint32_t size) {
  const std::size_t made = std::size_t{size} + kSlack;
  void* memory = allocator.allocate(made, Purpose::kBuffer);
  if (memory != nullptr) std::memset(memory, 0, made);
  return static_cast<std::uint8_t*>(memory);
}

}  // namespace karvo::textio::bulk
