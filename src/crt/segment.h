// The program's one 64 KiB segment, from the bottom up: the PSP, the image
// (code and data), the zeroed data, the heap, a guard, and the stack, which
// grows down from the top DOS gave it towards the guard.
#pragma once

#include <cstddef>
#include <cstdint>

// The room the segment must have between the end of the zeroed data and
// the stack's top: the heap's word alignment, its least room, the guard and
// the stack's room. The start-up checks it before it stores anything.
extern "C" const std::uint16_t karvo_room_past_data;

namespace karvo::crt {

// The heap block an allocation of `size` bytes takes: a header of the
// block's size and whether it is free, and the size rounded up to a word.
inline constexpr std::size_t kBlockHeaderSize = 4;
constexpr std::size_t heap_block_size(std::size_t size) {
  return (size + kBlockHeaderSize + 1) & ~std::size_t{1};
}

// Lays the segment out between the end of the zeroed data and the stack's
// top, which the start-up has found at least karvo_room_past_data above it.
void lay_out_segment(std::uintptr_t data_end, std::uintptr_t stack_top);

// Leaves the heap room for no more than this many bytes beyond what it
// holds now: for the probe that has no room for buffers.
void limit_heap(std::uint16_t room);

// Ends the program with "Stack Overflow!" when the stack has reached the
// guard. Run where the heap grows and before the exit sequence.
void check_stack();

// The most the heap and the stack have held, in bytes.
std::uint16_t heap_peak();
std::uint16_t stack_peak();

// Writes a last-resort message straight to the console and ends the program
// at once with status 1: no stream is written out.
[[noreturn]] void last_resort(const char* message);
inline constexpr char kStackOverflow[] = "Stack Overflow!\r\n";
inline constexpr char kNoMemory[] =
    "Not enough memory to allocate file structures\r\n";
// A call of a pure virtual function, which only a fault of the program's
// own makes.
inline constexpr char kPureVirtualCall[] = "Pure virtual function called!\r\n";

}  // namespace karvo::crt
