// The step kernels of the chunk run. A step copies kStep bytes and tells
// where the first of them that ends ordinary text stands (a line feed, a
// carriage return or 0x1A), kStep when none does. A run tells the same of a
// length of bytes, the length when none of them stops, and copies at least
// the bytes before that place; it may store up to kRunBlock - 1 bytes past
// the length (the wide kernel loads and stores whole blocks of kRunBlock
// bytes, the portable one steps of kStep). The portable kernel is the
// reference and runs anywhere; the wide one only where wide_steps_run()
// says the processor has it.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "textio/bulk/reach.h"
#include "textio/stream.h"

#if !defined(KARVO_PORTABLE_STEPS) && defined(__x86_64__) && defined(__GNUC__)
#define KARVO_WIDE_STEPS 1
#include <immintrin.h>
#endif

namespace karvo::textio::bulk {

// Eight bytes at a time in a 64-bit word.
struct PortableSteps {
  using Word = std::uint64_t;
  // A step ends at its first word that holds a stop.
  static constexpr bool kTellsStepWithoutBranch = false;

  static constexpr Word repeated(std::uint8_t byte) {
    return Word{byte} * 0x0101010101010101U;
  }
  // The top bit of each byte of x that is 0, and no other bit: no carry
  // crosses from one byte into the next.
  static constexpr Word zero_bytes(Word x) {
    constexpr Word kLow7 = repeated(0x7F);
    return ~(((x & kLow7) + kLow7) | x | kLow7);
  }
  static std::uint32_t first_marked(Word marks) {
    const int bits = std::endian::native == std::endian::little
                         ? std::countr_zero(marks)
                         : std::countl_zero(marks);
    return static_cast<std::uint32_t>(bits) / 8;
  }

  static std::uint32_t copy_step(const std::uint8_t* from, std::uint8_t* to) {
    std::memcpy(to, from, kStep);
    for (std::uint32_t at = 0; at < kStep; at += sizeof(Word)) {
      Word word;
      std::memcpy(&word, from + at, sizeof word);
      const Word stops = zero_bytes(word ^ repeated(kLineFeed)) |
                         zero_bytes(word ^ repeated(kCarriageReturn)) |
                         zero_bytes(word ^ repeated(kEndOfText));
      if (stops != 0) return at + first_marked(stops);
    }
    return kStep;
  }

  static std::uint32_t copy_run(const std::uint8_t* from, std::uint8_t* to,
                                std::uint32_t length) {
    for (std::uint32_t at = 0; at < length; at += kStep) {
      const std::uint32_t stop = copy_step(from + at, to + at);
      if (stop < kStep) return std::min(at + stop, length);
    }
    return length;
  }
};

#if defined(KARVO_WIDE_STEPS)
// Two blocks of 32 bytes.
struct WideSteps {
  // A line feed and 0x1A differ in one bit: with it set, both read as 0x1A
  // and no other byte does, so one comparison finds both.
  static constexpr std::uint8_t kLineFeedToEndOfText = kLineFeed ^ kEndOfText;
  static_assert(std::has_single_bit(kLineFeedToEndOfText) &&
                (kEndOfText & kLineFeedToEndOfText) != 0);
  // 0x1A is the greatest of the bytes that stop.
  static_assert(kEndOfText > kLineFeed && kEndOfText > kCarriageReturn);
  // A step is told whole, without a branch, so the two steps that hold
  // lines of up to 127 characters, most lines of text, are told together.
  static constexpr bool kTellsStepWithoutBranch = true;

  // The bytes the comparisons are made with, each repeated across a block.
  // Defined in another file, they are read from memory as operands: a
  // constant the compiler can see is made again in registers before every
  // chunk, after the calls that may come between two chunks.
  struct Repeated {
    alignas(32) std::uint8_t bytes[32];
  };
  static const Repeated kLineFeedsAndEnds;
  static const Repeated kEnds;
  static const Repeated kCarriageReturns;

  [[gnu::target("avx2,bmi")]] static __m256i block(const Repeated& repeated) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(repeated.bytes));
  }

  [[gnu::target("avx2,bmi")]] static std::uint64_t stops_of(__m256i bytes) {
    const __m256i line_feed_or_end = _mm256_cmpeq_epi8(
        _mm256_or_si256(bytes, block(kLineFeedsAndEnds)), block(kEnds));
    const __m256i carriage_return =
        _mm256_cmpeq_epi8(bytes, block(kCarriageReturns));
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(
        _mm256_or_si256(line_feed_or_end, carriage_return)));
  }

  [[gnu::target("avx2,bmi")]] static std::uint32_t copy_step(
      const std::uint8_t* from, std::uint8_t* to) {
    const auto* in = reinterpret_cast<const __m256i*>(from);
    auto* out = reinterpret_cast<__m256i*>(to);
    const __m256i low = _mm256_loadu_si256(in);
    const __m256i high = _mm256_loadu_si256(in + 1);
    _mm256_storeu_si256(out, low);
    _mm256_storeu_si256(out + 1, high);
    const std::uint64_t stops = stops_of(low) | stops_of(high) << 32;
    return static_cast<std::uint32_t>(std::countr_zero(stops));
  }

  // A block of kRunBlock bytes is first tested as a whole, for a byte no
  // greater than the greatest stop: a few other control characters pass
  // that test too, so its steps tell then whether a stop is among them.
  [[gnu::target("avx2,bmi")]] static std::uint32_t copy_run(
      const std::uint8_t* from, std::uint8_t* to, std::uint32_t length) {
    constexpr std::uint32_t kVectorSize = sizeof(__m256i);
    constexpr std::uint32_t kVectors = kRunBlock / kVectorSize;
    static_assert(kVectors == 8 && kStep == 2 * kVectorSize);
    for (std::uint32_t at = 0; at < length; at += kRunBlock) {
      const auto* in = reinterpret_cast<const __m256i*>(from + at);
      auto* out = reinterpret_cast<__m256i*>(to + at);
      __m256i bytes[kVectors];
      for (std::uint32_t each = 0; each < kVectors; ++each) {
        bytes[each] = _mm256_loadu_si256(in + each);
        _mm256_storeu_si256(out + each, bytes[each]);
      }
      const __m256i least =
          _mm256_min_epu8(_mm256_min_epu8(_mm256_min_epu8(bytes[0], bytes[1]),
                                          _mm256_min_epu8(bytes[2], bytes[3])),
                          _mm256_min_epu8(_mm256_min_epu8(bytes[4], bytes[5]),
                                          _mm256_min_epu8(bytes[6], bytes[7])));
      const __m256i low =
          _mm256_cmpeq_epi8(_mm256_min_epu8(least, block(kEnds)), least);
      if (_mm256_testz_si256(low, low) != 0) continue;
      for (std::uint32_t each = 0; each < kVectors; each += 2) {
        const std::uint64_t stops =
            stops_of(bytes[each]) | stops_of(bytes[each + 1]) << 32;
        if (stops != 0) {
          const std::uint32_t stop =
              at + each * kVectorSize +
              static_cast<std::uint32_t>(std::countr_zero(stops));
          return std::min(stop, length);
        }
      }
    }
    return length;
  }
};

// Whether the processor has what the wide steps are built for.
bool wide_steps_run();
#endif

}  // namespace karvo::textio::bulk
