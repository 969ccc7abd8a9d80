// The one gate to DOS: int 21h with the registers it reads and answers in.
// Real mode, tiny model: DS = ES = SS = the program's one segment, so a
// pointer's low 16 bits are its offset there.
#pragma once

#include <cstdint>

namespace karvo::dos {

struct Registers {
  std::uint16_t ax = 0;
  std::uint16_t bx = 0;
  std::uint16_t cx = 0;
  std::uint16_t dx = 0;
  std::uint16_t si = 0;
  std::uint16_t di = 0;
};

inline std::uint16_t offset_of(const void* pointer) {
  return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

// Whether DOS answered with the carry flag set: AX then holds the error
// code.
[[gnu::noinline]] inline bool call_dos(Registers& r) {
  std::uint8_t carry = 0;
  asm volatile("int $0x21\n\tsetc %[carry]"
               : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "+S"(r.si),
                 "+D"(r.di), [carry] "=m"(carry)
               :
               : "cc", "memory");
  return carry != 0;
}

inline constexpr std::uint16_t function(std::uint8_t number,
                                        std::uint8_t al = 0) {
  return static_cast<std::uint16_t>(number << 8 | al);
}

// 40h, its answer not looked at.
inline void write_to_handle(std::uint16_t handle, const char* text,
                            std::uint16_t count) {
  Registers r{function(0x40), handle, count, offset_of(text)};
  call_dos(r);
}

// 4Ch
[[noreturn]] inline void end_with(std::uint8_t status) {
  Registers r{function(0x4C, status)};
  call_dos(r);
  __builtin_unreachable();
}

}  // namespace karvo::dos
