/*
 * Holds the 32-byte patterns the wide kernel compares blocks with, and the processor check that
 * copy_chunks makes before choosing that kernel; empty without KARVO_WIDE_STEPS.
 */
#include "textio/bulk/steps.h"

namespace karvo::textio::bulk {

#if defined(KARVO_WIDE_STEPS)
namespace {

constexpr WideSteps::Repeated repeated(std::uint8_t byte) {
  WideSteps::Repeated repeated{};
  for (std::uint8_t& each : repeated.bytes) each = byte;
  return repeated;
}

}  // namespace

// 0x0A ^ 0x1A leaves 0x10 in each byte.
const WideSteps::Repeated WideSteps::kLineFeedsAndEnds =
    repeated(kLineFeedToEndOfText);
const WideSteps::Repeated WideSteps::kEnds = repeated(textio::kEndOfText);
const WideSteps::Repeated WideSteps::kCarriageReturns =
    repeated(textio::kCarriageReturn);

// Asked once.
bool wide_steps_run() {
  static const bool wide = [] {
    // Needed before the queries below if the first call comes during static construction.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0 &&
           __builtin_cpu_supports("bmi") != 0;
  }();
  return wide;
}
#endif

}  // namespace karvo::textio::bulk
