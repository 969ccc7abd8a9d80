// KHOLE.COM N PROGRAM [TAIL...]: runs a .COM in a block of exactly N
// paragraphs (decimal) with an allocated block right after it, as a program
// meets DOS when memory is short, and ends with the program's status. 254
// when the hole cannot be laid out, 253 when DOS cannot run the program,
// 252 when DOS cannot allocate and free a block after it (a broken chain of
// memory blocks, where DOS does not halt at once).
//
// Every other free block is taken first. The program's environment is a
// copy DOS allocates first fit, so a free block of room for it is laid
// below the hole, kept from joining the hole by an allocated paragraph; the
// program itself gets the largest free block, the hole:
//   KHOLE | room for the environment | separator | hole of N | blocker
// A hole no larger than that room cannot be told from it: 254.
// KHOLE runs on a stack inside its own zeroed data, so that its block
// shrinks to its image.
#include <cstdint>

#include "dos/int21/int21.h"

extern "C" {
extern const std::uint8_t karvo_psp_tail_length;
extern const char karvo_psp_tail[];
extern const std::uint16_t karvo_psp_environment;
extern std::uint8_t karvo_data_end[];
[[noreturn]] void karvo_hole_main();
}

asm(R"(
  .section .text.start,"ax",@progbits
  .globl _start
_start:
  cld
  movw $karvo_data_start, %di
  movw $karvo_data_end, %cx
  subw %di, %cx
  xorb %al, %al
  rep stosb
  movl $karvo_hole_stack_top, %esp
  calll karvo_hole_main

  .bss
  .balign 4
karvo_hole_stack:
  .space 1024
karvo_hole_stack_top:
)");

namespace {

using karvo::dos::call_dos;
using karvo::dos::end_with;
using karvo::dos::function;
using karvo::dos::offset_of;
using karvo::dos::Registers;

constexpr std::uint8_t kNoHole = 254;
constexpr std::uint8_t kNoExec = 253;
constexpr std::uint8_t kBrokenMemory = 252;
// Beyond the paragraphs of KHOLE's own environment: the program's path,
// which DOS adds to the copy.
constexpr std::uint16_t kEnvironmentSlack = 16;
constexpr std::uint16_t kLargest = 0xFFFF;
// Free blocks KHOLE takes before it lays out the hole.
constexpr std::uint16_t kMostBlocks = 16;

struct ExecBlock {
  std::uint16_t environment = 0;  // a copy of KHOLE's
  std::uint16_t tail_offset = 0;
  std::uint16_t tail_segment = 0;
  std::uint16_t fcb1_offset = 0x5C;
  std::uint16_t fcb1_segment = 0;
  std::uint16_t fcb2_offset = 0x6C;
  std::uint16_t fcb2_segment = 0;
};

// The child's command tail: its length, the text, and a carriage return.
struct CommandTail {
  std::uint8_t length = 0;
  char text[127] = {};
};

std::uint16_t program_segment() {
  std::uint16_t segment;
  asm("movw %%cs, %0" : "=r"(segment));
  return segment;
}

// 48h: the block's segment, or 0; `size` becomes the largest free block's
// when DOS refuses.
std::uint16_t allocate(std::uint16_t& size) {
  Registers r{function(0x48), size};
  if (call_dos(r)) {
    size = r.bx;
    return 0;
  }
  return r.ax;
}

std::uint16_t allocate_largest() {
  std::uint16_t size = kLargest;
  allocate(size);
  return allocate(size);
}

// 4Ah, with ES the block.
bool resize(std::uint16_t segment, std::uint16_t size) {
  Registers r{function(0x4A), size};
  bool carry;
  asm volatile(
      "pushw %%es\n\tmovw %[segment], %%es\n\tint $0x21\n\t"
      "popw %%es"
      : "+a"(r.ax), "+b"(r.bx), [carry] "=@ccc"(carry)
      : [segment] "r"(segment)
      : "cc", "memory");
  return !carry;
}

// 49h, with ES the block.
bool release(std::uint16_t segment) {
  std::uint16_t ax = function(0x49);
  bool carry;
  asm volatile(
      "pushw %%es\n\tmovw %[segment], %%es\n\tint $0x21\n\t"
      "popw %%es"
      : "+a"(ax), [carry] "=@ccc"(carry)
      : [segment] "r"(segment)
      : "cc", "memory");
  return !carry;
}

// The paragraphs of a block, from its memory control block.
std::uint16_t size_of_block(std::uint16_t segment) {
  std::uint16_t size;
  asm("movw %1, %%fs\n\tmovw %%fs:3, %0"
      : "=r"(size)
      : "r"(static_cast<std::uint16_t>(segment - 1)));
  return size;
}

std::uint32_t saved_stack;

// 4B00h. DOS 2 kept no register but CS:IP across it: the stack comes back
// from memory.
bool exec(const char* path, ExecBlock& block) {
  std::uint16_t ax = function(0x4B, 0x00);
  std::uint16_t dx = offset_of(path);
  std::uint16_t bx = offset_of(&block);
  bool carry;
  asm volatile(
      "pushl %%ebp\n\tpushw %%ds\n\tpushw %%es\n\t"
      "movl %%esp, %%cs:%[saved]\n\t"
      "int $0x21\n\t"
      "cli\n\tmovw %%cs, %%bp\n\tmovw %%bp, %%ss\n\t"
      "movl %%cs:%[saved], %%esp\n\tsti\n\t"
      "popw %%es\n\tpopw %%ds\n\tpopl %%ebp"
      : "+a"(ax), "+d"(dx),
        "+b"(bx), [carry] "=@ccc"(carry), [saved] "=m"(saved_stack)
      :
      : "ecx", "esi", "edi", "cc", "memory");
  return !carry;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

void karvo_hole_main() {
  const char* at = karvo_psp_tail;
  const char* const end = karvo_psp_tail + karvo_psp_tail_length;
  while (at < end && is_blank(*at)) ++at;
  std::uint32_t paragraphs = 0;
  for (; at < end && *at >= '0' && *at <= '9'; ++at) {
    paragraphs = paragraphs * 10 + static_cast<std::uint32_t>(*at - '0');
  }
  while (at < end && is_blank(*at)) ++at;
  char path[128] = {};
  std::uint16_t length = 0;
  for (; at < end && !is_blank(*at) && length + 1 < sizeof path; ++at) {
    path[length++] = *at;
  }
  CommandTail tail;
  for (; at < end && tail.length + 1u < sizeof tail.text; ++at) {
    tail.text[tail.length++] = *at;
  }
  tail.text[tail.length] = '\r';
  if (paragraphs == 0 || paragraphs > 0xFFF0 || length == 0) end_with(kNoHole);
  const auto hole = static_cast<std::uint16_t>(paragraphs);

  const std::uint16_t self = program_segment();
  const auto image = static_cast<std::uint16_t>(
      (reinterpret_cast<std::uintptr_t>(karvo_data_end) + 15) / 16);
  const auto room = static_cast<std::uint16_t>(
      size_of_block(karvo_psp_environment) + kEnvironmentSlack);
  if (hole <= room || !resize(self, image)) end_with(kNoHole);
  // Every free block is taken, so that the first one, the largest, is the
  // only place left for the layout and the program's block.
  std::uint16_t taken[kMostBlocks];
  std::uint16_t count = 0;
  while (count < kMostBlocks) {
    std::uint16_t size = kLargest;
    allocate(size);
    if (size == 0) break;
    taken[count] = allocate(size);
    if (taken[count++] == 0) end_with(kNoHole);
  }
  const std::uint16_t below = taken[0];
  if (count == 0 || count == kMostBlocks || !resize(below, room)) {
    end_with(kNoHole);
  }
  std::uint16_t size = 1;
  const std::uint16_t separator = allocate(size);
  size = hole;
  const std::uint16_t place = allocate(size);
  const std::uint16_t blocker = allocate_largest();
  if (separator != below + room + 1 || place != separator + 2 ||
      blocker != place + hole + 1 || !release(place) || !release(below)) {
    end_with(kNoHole);
  }

  ExecBlock block;
  block.tail_offset = offset_of(&tail);
  block.tail_segment = self;
  block.fcb1_segment = self;
  block.fcb2_segment = self;
  if (!exec(path, block)) end_with(kNoExec);
  Registers r{function(0x4D)};
  call_dos(r);
  const auto status = static_cast<std::uint8_t>(r.ax);

  bool released = release(blocker) && release(separator);
  for (std::uint16_t i = 1; i < count; ++i) {
    released = release(taken[i]) && released;
  }
  if (!released) end_with(kBrokenMemory);
  const std::uint16_t again = allocate_largest();
  if (again == 0 || !release(again)) end_with(kBrokenMemory);
  end_with(status);
}
