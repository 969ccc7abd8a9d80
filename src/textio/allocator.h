// Memory for stream buffers and stream records comes through this seam, so
// that a test can refuse either kind.
#pragma once

#include <cstddef>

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

}  // namespace karvo::textio
