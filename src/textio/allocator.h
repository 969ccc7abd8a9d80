// Memory for stream buffers and stream records comes through this seam, so
// that a test can refuse either kind; every buffer a stream owns is made
// here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "textio/bulk/reach.h"

namespace karvo::textio {

enum class Purpose { kBuffer, kRecord };

class Allocator {
 public:
  virtual ~Allocator() = default;
  // nullptr when no memory can be had.
  virtual void* allocate(std::size_t size, Purpose purpose) = 0;
  virtual void release(void* memory, Purpose purpose) = 0;
};

// The host's heap.
Allocator& host_allocator();

// Every buffer a stream owns is made kSlack bytes longer than its size, so
// that the bulk module can store a chunk's steps and runs and a kept
// progress line whole at any place in it, and load them whole from any
// place, before it is known how many of those bytes count (reach.h). The
// bytes past the end are never written out as they lie. A buffer starts as
// kUnwritten bytes, so that a load past the bytes waiting never reads memory
// nobody wrote, and a run's block that reaches into the slack finds no byte
// there that might stop it.
inline constexpr std::uint8_t kUnwritten = 0xFF;

// nullptr when no memory can be had.
inline std::uint8_t* allocate_buffer(Allocator& allocator, std::uint32_t size) {
  const std::size_t made = std::size_t{size} + kSlack;
  void* memory = allocator.allocate(made, Purpose::kBuffer);
  if (memory != nullptr) std::memset(memory, kUnwritten, made);
  return static_cast<std::uint8_t*>(memory);
}

}  // namespace karvo::textio
