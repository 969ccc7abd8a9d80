// The DOS start-up of KARVO.COM: a 386 real-mode tiny-model program, CS =
// DS = ES = SS = the PSP's segment, the image at offset 100h. The entry
// puts the stack's top at the top of the memory block DOS gave, checks that
// the block holds the zeroed data, the heap's least room and the stack's
// room, clears the zeroed data and the stack pointer's high word (32-bit
// addressing uses all of ESP), keeps the stack's top, lays out heap and
// stack, runs the constructors, divides the command tail from the PSP into
// the argument vector, with the program's path from the environment as
// argument 0, and runs the entry and the exit sequence.
//
// When memory is short DOS gives a block smaller than the segment, with
// another block's header right after it, and nothing may be stored past
// the block's end: not the zeroed data, not the stack. The block ends at
// the segment in the PSP's word 2; the stack's top is taken from there, not
// from SP (DOSBox sets SP to FFFEh in a block of any size, FreeDOS to the
// block's top). A block too small ends the program with the last-resort
// message and status 1 before anything is stored above the image, on a
// stack in the PSP's FCB and command-tail areas below 100h, which DOS no
// longer reads once the program runs.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/command_line.h"
#include "app/entry.h"
#include "crt/segment.h"
#include "dos/int21/int21_dos.h"
#include "textio/allocator.h"
#include "textio/runtime.h"
#include "textio/stream.h"
#include "version.h"

#ifdef KARVO_DOS_PEAKS
#include "textio/format.h"
#endif

// From the linker script: the PSP's fields are symbols at their offsets.
extern "C" {
extern const std::uint8_t karvo_psp_tail_length;
extern const char karvo_psp_tail[];
extern const std::uint16_t karvo_psp_environment;
extern const std::uint16_t karvo_psp_block_end;
extern std::uint8_t karvo_data_end[];
using Constructor = void (*)();
extern const Constructor karvo_constructors_start[];
extern const Constructor karvo_constructors_end[];
std::uint32_t karvo_stack_top;
[[noreturn]] void karvo_dos_start();
[[noreturn]] void karvo_dos_no_memory();
}

asm(R"(
  .section .text.start,"ax",@progbits
  .globl _start
_start:
  cld
  movw karvo_psp_block_end, %ax
  movw %cs, %dx
  subw %dx, %ax
  movl $0xFFFE, %esp
  cmpw $0x1000, %ax
  jae 1f
  shlw $4, %ax
  movzwl %ax, %esp
1:
  movw %sp, %ax
  subw $karvo_data_end, %ax
  jb 2f
  cmpw karvo_room_past_data, %ax
  jb 2f
  movw $karvo_data_start, %di
  movw $karvo_data_end, %cx
  subw %di, %cx
  xorb %al, %al
  rep stosb
  movl %esp, karvo_stack_top
  calll karvo_dos_start
2:
  movl $0x100, %esp
  calll karvo_dos_no_memory
)");

namespace {

constexpr char kBuildHost[] = KARVO_BUILD_HOST;

// The longest path DOS gives a program, with its zero byte.
constexpr std::size_t kPathSize = 128;
using ProgramPath = std::array<char, kPathSize>;
// The command tail fills at most the rest of the PSP.
constexpr std::size_t kTailSize = 127;
// One argument a character and a blank.
constexpr std::size_t kMostArguments = (kTailSize + 1) / 2;

// The heap the program holds at most at once: standard output's buffer,
// the input's and one piece's record and buffer (a piece's record and
// buffer are taken again by the next piece), and the argument vector's
// texts and entries, each a block of the heap. The budget's heap room must
// hold it.
constexpr std::size_t kMostHeap =
    3 * karvo::crt::heap_block_size(karvo::textio::kFileBufferSize +
                                    karvo::textio::kSlack) +
    2 * karvo::crt::heap_block_size(sizeof(karvo::textio::Stream)) +
    karvo::crt::heap_block_size(kPathSize + kTailSize + 1) +
    karvo::crt::heap_block_size((kMostArguments + 2) * sizeof(const char*));
static_assert(kMostHeap <= KARVO_BUDGET_HEAP_ROOM,
              "the buffers and records the program holds at once exceed the "
              "heap room of the DOS budget");

// The environment's strings end with an empty one; a count word and the
// program's path follow. A longer path is cut short.
void program_path(ProgramPath& path) {
  const std::uint16_t environment = karvo_psp_environment;
  auto byte_at = [environment](std::uint16_t offset) {
    std::uint8_t byte;
    asm("movw %1, %%fs\n\tmovb %%fs:(%2), %0"
        : "=q"(byte)
        : "r"(environment), "r"(std::uint32_t{offset}));
    return byte;
  };
  std::uint16_t at = 0;
  while (byte_at(at) != 0 || byte_at(static_cast<std::uint16_t>(at + 1)) != 0) {
    ++at;
  }
  at = static_cast<std::uint16_t>(at + 4);
  std::size_t length = 0;
  for (std::uint8_t byte; length + 1 < path.size() && (byte = byte_at(at)) != 0;
       ++at) {
    path[length++] = static_cast<char>(byte);
  }
  path[length] = '\0';
}

#ifdef KARVO_DOS_PEAKS
// The probe's report, a line in PEAKS.TXT in the current directory.
void write_peaks(karvo::dos::Services& dos) {
  std::array<char, 64> line{};
  const std::int32_t length = karvo::textio::format_into_field(
      line, "heap %d stack %d\r\n",
      static_cast<std::int32_t>(karvo::crt::heap_peak()),
      static_cast<std::int32_t>(karvo::crt::stack_peak()));
  const karvo::dos::Answer report =
      dos.create("PEAKS.TXT", karvo::dos::kNormalFileAttribute);
  if (!report.ok()) return;
  const auto handle = static_cast<karvo::dos::Handle>(report.value);
  dos.write(handle, line.data(), static_cast<std::uint32_t>(length));
  dos.close(handle);
}
#endif

// Memory for the text streams from the segment's heap. A stream record that
// cannot be had ends the program with the last-resort message; a buffer
// that cannot be had leaves the stream its one-byte buffering.
class SegmentAllocator final : public karvo::textio::Allocator {
 public:
  void* allocate(std::size_t size, karvo::textio::Purpose purpose) override {
    void* memory = std::malloc(size);
    if (memory == nullptr && purpose == karvo::textio::Purpose::kRecord) {
      karvo::crt::last_resort(karvo::crt::kNoMemory);
    }
    return memory;
  }
  void release(void* memory, karvo::textio::Purpose) override {
    std::free(memory);
  }
};

}  // namespace

void karvo_dos_no_memory() { karvo::crt::last_resort(karvo::crt::kNoMemory); }

void karvo_dos_start() {
  karvo::crt::lay_out_segment(reinterpret_cast<std::uintptr_t>(karvo_data_end),
                              karvo_stack_top);
  for (const Constructor* c = karvo_constructors_start;
       c != karvo_constructors_end; ++c) {
    (*c)();
  }
  static karvo::dos::Int21Dos dos;
  static SegmentAllocator allocator;
  static karvo::textio::Runtime runtime(dos, allocator);
  std::int32_t value = 0;
  {
    ProgramPath path{};
    program_path(path);
    const karvo::app::ArgumentVector arguments(
        path.data(), std::string_view(karvo_psp_tail,
                                      std::min<std::size_t>(
                                          karvo_psp_tail_length, kTailSize)));
#ifdef KARVO_PROBE_HEAP_LIMIT
    karvo::crt::limit_heap(KARVO_PROBE_HEAP_LIMIT);
#endif
    value = karvo::app::program_entry(runtime, kBuildHost, arguments.count(),
                                      arguments.entries());
  }
  karvo::crt::check_stack();
#ifdef KARVO_DOS_PEAKS
  write_peaks(dos);
#endif
  karvo::app::exit_sequence(runtime, dos, value);
  __builtin_unreachable();
}
