// The step kernels of the chunk copy: every byte value at every place of a
// step, among ordinary letters and among line feeds. Each kernel copies the
// step unchanged and finds exactly the first line feed, carriage return or
// 0x1A. A run finds the first stop within its length, whatever stands past
// it, copies the bytes before it unchanged, and stores nothing a block past
// its length.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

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
}

TEST(WideSteps, FindTheFirstLineEndAndCopyTheStep) {
#if defined(KARVO_WIDE_STEPS)
  if (!wide_steps_run()) GTEST_SKIP() << "the processor has no AVX2";
  check_every_place<WideSteps>("wide");
#else
  GTEST_SKIP() << "built without the wide steps";
#endif
}

// One byte of the given value at `at` among letters, in a run of length.
template <typename Steps>
void check_run(const char* kind, std::uint32_t length, std::uint32_t at,
               std::uint8_t value) {
  constexpr std::uint8_t kUntouched = 0xEE;
  std::vector<std::uint8_t> from(length + 2 * kRunBlock, 'a');
  from[at] = value;
  std::vector<std::uint8_t> to(from.size(), kUntouched);
  const std::uint32_t first = stops(value) ? std::min(at, length) : length;
  ASSERT_EQ(Steps::copy_run(from.data(), to.data(), length), first)
      << kind << ", length " << length << ", byte " << int{value} << " at "
      << at;
  ASSERT_TRUE(std::equal(from.begin(), from.begin() + first, to.begin()))
      << kind << ", length " << length << ", byte " << int{value} << " at "
      << at;
  ASSERT_TRUE(std::all_of(to.begin() + length + kRunBlock - 1, to.end(),
                          [](std::uint8_t byte) { return byte == kUntouched; }))
      << kind << ", length " << length << ": stored a block past the run";
}

template <typename Steps>
void check_runs(const char* kind) {
  constexpr std::uint32_t kEveryValue = 300;
  for (std::uint32_t at = 0; at < kEveryValue + kRunBlock; ++at) {
    for (int value = 0; value < 256; ++value) {
      ASSERT_NO_FATAL_FAILURE(check_run<Steps>(
          kind, kEveryValue, at, static_cast<std::uint8_t>(value)));
    }
  }
  for (const std::uint32_t length :
       {0U, 1U, kStep - 1, kStep, kRunBlock - 1, kRunBlock, kRunBlock + 1, 254U,
        3 * 254U, 4096U}) {
    for (std::uint32_t at = 0; at < length + kRunBlock; ++at) {
      for (const std::uint8_t value :
           {kLineFeed, kCarriageReturn, kEndOfText, std::uint8_t{'b'}}) {
        ASSERT_NO_FATAL_FAILURE(check_run<Steps>(kind, length, at, value));
      }
    }
  }
}

TEST(Steps, RunsFindTheFirstLineEndWithinTheirLengthAndCopyIt) {
  check_runs<PortableSteps>("portable");
}

TEST(WideSteps, RunsFindTheFirstLineEndWithinTheirLengthAndCopyIt) {
#if defined(KARVO_WIDE_STEPS)
  if (!wide_steps_run()) GTEST_SKIP() << "the processor has no AVX2";
  check_runs<WideSteps>("wide");
#else
  GTEST_SKIP() << "built without the wide steps";
#endif
}

}  // namespace
}  // namespace karvo::textio::bulk
