// What the C++ language and library ask of a run-time: memory from the
// segment's heap, the registration of destructors at exit, and the throw
// helpers of the library, which end in the last-resort message since
// nothing is ever thrown.
//
// Destructors of objects with static storage are never run: the exit
// sequence ends the process through DOS after the close-all, as it does on
// every host.
#include <cstddef>
#include <cstdlib>
#include <new>

#include "crt/segment.h"

void* operator new(std::size_t size) {
  void* memory = std::malloc(size);
  if (memory == nullptr) karvo::crt::last_resort(karvo::crt::kNoMemory);
  return memory;
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size);
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept {
  std::free(memory);
}

extern "C" {

void* __dso_handle = nullptr;

int __cxa_atexit(void (*)(void*), void*, void*) { return 0; }

[[noreturn]] void __cxa_pure_virtual() {
  karvo::crt::last_resort(karvo::crt::kPureVirtualCall);
}

}  // extern "C"

namespace std {

[[noreturn]] void __throw_bad_alloc() {
  karvo::crt::last_resort(karvo::crt::kNoMemory);
}
[[noreturn]] void __throw_bad_array_new_length() { __throw_bad_alloc(); }
[[noreturn]] void __throw_length_error(const char*) { __throw_bad_alloc(); }
[[noreturn]] void __throw_out_of_range_fmt(const char*, ...) {
  __throw_bad_alloc();
}

}  // namespace std
