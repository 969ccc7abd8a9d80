// The heap inside the segment, and the guard between it and the stack.
//
// The heap is a run of blocks from its start to its top, each with a header
// of its size and whether it is free. An allocation takes the first free
// block large enough, joining free neighbours as it walks, so that a piece's
// buffer, released at its close, is taken again by the next piece; only
// when none fits does the top move up, never past the limit below the
// guard. A block released at the top lowers the top.
//
// The stack's check is made where the heap grows, and before the exit
// sequence: the guard and the stack below its top are filled with a pattern
// at start-up, and a guard that no longer holds it was reached by the
// stack.
#include "crt/segment.h"

#include <cstddef>
#include <cstring>

#include "dos/int21/int21.h"
#include "dos/services.h"

namespace karvo::crt {
namespace {

// Room kept for the stack below its top, as the build's budget counts it:
// the program's deepest call chain needs less, as the peaks probe measures.
constexpr std::uint16_t kStackRoom = KARVO_DOS_STACK_ROOM;
// Bytes between the heap's limit and the stack's floor, filled with a
// pattern the stack must never reach.
constexpr std::uint16_t kGuardSize = 32;
// Less heap than this cannot hold the stream records and the argument
// vector.
constexpr std::uint16_t kLeastHeap = 512;
constexpr std::uint8_t kPattern = 0xA5;
// What the start-up's own frame may still use below the place filled from.
constexpr std::uint16_t kStartFrame = 64;

struct Block {
  std::uint16_t size;  // header included
  std::uint16_t free;
};
static_assert(sizeof(Block) == kBlockHeaderSize, "a block's header");

struct Segment {
  std::uint8_t* heap_start = nullptr;
  std::uint8_t* heap_top = nullptr;
  std::uint8_t* heap_limit = nullptr;
  std::uint8_t* heap_highest = nullptr;
  std::uint8_t* stack_top = nullptr;
};
Segment segment;

Block* block_at(std::uint8_t* at) { return reinterpret_cast<Block*>(at); }
std::uint8_t* after(Block* block) {
  return reinterpret_cast<std::uint8_t*>(block) + block->size;
}

void* grow(std::uint16_t size) {
  if (static_cast<std::size_t>(segment.heap_limit - segment.heap_top) < size) {
    return nullptr;
  }
  check_stack();
  Block* block = block_at(segment.heap_top);
  block->size = size;
  block->free = 0;
  segment.heap_top += size;
  if (segment.heap_top > segment.heap_highest) {
    segment.heap_highest = segment.heap_top;
  }
  return block + 1;
}

}  // namespace

void lay_out_segment(std::uintptr_t data_end, std::uintptr_t stack_top) {
  const std::uintptr_t heap_start = (data_end + 1) & ~std::uintptr_t{1};
  segment.stack_top = reinterpret_cast<std::uint8_t*>(stack_top);
  segment.heap_start = reinterpret_cast<std::uint8_t*>(heap_start);
  segment.heap_top = segment.heap_start;
  segment.heap_highest = segment.heap_start;
  segment.heap_limit = segment.stack_top - kStackRoom - kGuardSize;
  auto* filled_to =
      static_cast<std::uint8_t*>(__builtin_frame_address(0)) - kStartFrame;
  std::uint8_t* guard = segment.stack_top - kStackRoom - kGuardSize;
  std::memset(guard, kPattern, static_cast<std::size_t>(filled_to - guard));
}

void limit_heap(std::uint16_t room) {
  if (static_cast<std::size_t>(segment.heap_limit - segment.heap_top) > room) {
    segment.heap_limit = segment.heap_top + room;
  }
}

void check_stack() {
  const std::uint8_t* guard = segment.stack_top - kStackRoom - kGuardSize;
  for (std::uint16_t at = 0; at < kGuardSize; ++at) {
    if (guard[at] != kPattern) last_resort(kStackOverflow);
  }
}

std::uint16_t heap_peak() {
  return static_cast<std::uint16_t>(segment.heap_highest - segment.heap_start);
}

std::uint16_t stack_peak() {
  const std::uint8_t* at = segment.stack_top - kStackRoom;
  while (at < segment.stack_top && *at == kPattern) ++at;
  return static_cast<std::uint16_t>(segment.stack_top - at);
}

// Standard error, which COMMAND.COM never redirects: the console device.
void last_resort(const char* message) {
  dos::write_to_handle(dos::kStandardError, message,
                       static_cast<std::uint16_t>(std::strlen(message)));
  dos::end_with(1);
}

}  // namespace karvo::crt

extern "C" const std::uint16_t karvo_room_past_data =
    1 + karvo::crt::kLeastHeap + karvo::crt::kGuardSize +
    karvo::crt::kStackRoom;

extern "C" void* malloc(std::size_t size) {
  using karvo::crt::Block;
  using karvo::crt::segment;
  if (size > 0xFFF0) return nullptr;
  const auto need =
      static_cast<std::uint16_t>(karvo::crt::heap_block_size(size));
  std::uint8_t* at = segment.heap_start;
  while (at < segment.heap_top) {
    Block* block = karvo::crt::block_at(at);
    if (block->free != 0) {
      while (karvo::crt::after(block) < segment.heap_top &&
             karvo::crt::block_at(karvo::crt::after(block))->free != 0) {
        block->size = static_cast<std::uint16_t>(
            block->size + karvo::crt::block_at(karvo::crt::after(block))->size);
      }
      if (karvo::crt::after(block) == segment.heap_top) {
        segment.heap_top = at;
        break;
      }
      if (block->size >= need) {
        if (block->size - need >= 2 * sizeof(Block)) {
          Block* rest = karvo::crt::block_at(at + need);
          rest->size = static_cast<std::uint16_t>(block->size - need);
          rest->free = 1;
          block->size = need;
        }
        block->free = 0;
        return block + 1;
      }
    }
    at = karvo::crt::after(block);
  }
  return karvo::crt::grow(need);
}

extern "C" void free(void* memory) {
  using karvo::crt::Block;
  using karvo::crt::segment;
  if (memory == nullptr) return;
  Block* block = static_cast<Block*>(memory) - 1;
  block->free = 1;
  if (karvo::crt::after(block) == segment.heap_top) {
    segment.heap_top = reinterpret_cast<std::uint8_t*>(block);
  }
}
