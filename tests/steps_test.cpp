// The step kernels of the chunk copy: every byte value at every place of a
// step, among ordinary letters and among line feeds. Each kernel copies the
// step unchanged and finds exactly the first line feed, carriage return or
// 0x1A.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "textio/bulk/steps.h"

namespace karvo::textio::bulk {
namespace {

bool stops(std::uint8_t byte) {
  return byte == kLineFeed || byte == kCarriageReturn || byte == kEndOfText;
}

template <typename Steps>
void check_every_place(const char* kind) {
  for (const std::uint8_t background : {std::uint8_t{'a'}, kLineFeed}) {
    for (std::uint32_t at = 0; at < kStep; ++at) {
      for (int value = 0; value < 256; ++value) {
        std::uint8_t from[kStep];
        std::fill(std::begin(from), std::end(from), background);
        from[at] = static_cast<std::uint8_t>(value);
        const auto first = static_cast<std::uint32_t>(
            std::find_if(std::begin(from), std::end(from), stops) -
            std::begin(from));
        std::uint8_t to[kStep] = {};
        ASSERT_EQ(Steps::copy_step(from, to), first)
            << kind << ", byte " << value << " at " << at;
        ASSERT_TRUE(std::equal(std::begin(from), std::end(from), to))
            << kind << ", byte " << value << " at " << at;
      }
    }
  }
}

TEST(Steps, FindTheFirstLineEndAndCopyTheStep) {
  check_every_place<PortableSteps>("portable");
#if defined(KARVO_WIDE_STEPS)
  if (wide_steps_run()) check_every_place<WideSteps>("wide");
#endif
}

}  // namespace
}  // namespace karvo::textio::bulk
