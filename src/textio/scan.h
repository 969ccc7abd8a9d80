// Copying runs of plain text between buffers, sixteen bytes at a time where
// the host has the vector instructions for it, and in steps of sixty-four,
// thirty-two at a time where the processor has AVX2.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "textio/stream.h"

namespace karvo::textio {

inline constexpr std::uint32_t kBlock = 16;

// A byte that ends a run of ordinary text.
inline bool is_text_control(std::uint8_t byte) {
  return byte == kLineFeed || byte == kCarriageReturn || byte == kEndOfText;
}

// The line feeds of from[0, size), size at most 32, a bit for each, byte by
// byte.
inline std::uint32_t line_feeds_one_by_one(const std::uint8_t* from,
                                           std::size_t size) {
  std::uint32_t mask = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if (from[i] == kLineFeed) mask |= 1U << i;
  }
  return mask;
}

#if defined(__SSE2__)

// Copies the bytes at the start of from[0, size) up to the first byte that
// the mask of Stop marks, and returns how many they are. Bytes of to[0, size)
// after them may be overwritten; nothing is read or written beyond size.
template <typename Stop>
inline std::size_t copy_run(const std::uint8_t* from, std::uint8_t* to,
                            std::size_t size, Stop stop) {
  if (size < 16) {
    std::size_t i = 0;
    while (i < size && stop.scalar(from[i]) == 0) {
      to[i] = from[i];
      ++i;
    }
    return i;
  }
  std::size_t i = 0;
  for (; i + 16 <= size; i += 16) {
    const __m128i bytes =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), bytes);
    const int mask = stop.vector(bytes);
    if (mask != 0) {
      return i + static_cast<std::size_t>(
                     __builtin_ctz(static_cast<unsigned>(mask)));
    }
  }
  if (i == size) return size;
  // The last sixteen bytes, overlapping those already copied: none of the
  // overlap stops the run, so the first mark is the one after i.
  const std::size_t last = size - 16;
  const __m128i bytes =
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + last));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to + last), bytes);
  const int mask = stop.vector(bytes);
  if (mask != 0) {
    return last +
           static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
  }
  return size;
}

struct StopAtLineFeed {
  __m128i line_feed = _mm_set1_epi8(static_cast<char>(kLineFeed));
  int vector(__m128i bytes) const {
    return _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, line_feed));
  }
  static int scalar(std::uint8_t byte) { return byte == kLineFeed; }
};

// The one bit in which a line feed and 0x1A differ.
inline constexpr std::uint8_t kLineFeedToEndOfText = kLineFeed ^ kEndOfText;

// The line feeds, carriage returns and 0x1A of sixteen bytes, a bit for
// each.
inline std::uint32_t text_control_mask(__m128i bytes) {
  // With the one bit in which they differ set, a line feed and 0x1A both
  // read as 0x1A, and no other byte does: one test finds both.
  static_assert(std::has_single_bit(kLineFeedToEndOfText) &&
                (kEndOfText & kLineFeedToEndOfText) != 0);
  const __m128i line_feed_or_end =
      _mm_cmpeq_epi8(_mm_or_si128(bytes, _mm_set1_epi8(kLineFeedToEndOfText)),
                     _mm_set1_epi8(static_cast<char>(kEndOfText)));
  const __m128i carriage_return =
      _mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(kCarriageReturn)));
  return static_cast<std::uint32_t>(
      _mm_movemask_epi8(_mm_or_si128(line_feed_or_end, carriage_return)));
}

struct StopAtTextControl {
  static int vector(__m128i bytes) {
    return static_cast<int>(text_control_mask(bytes));
  }
  static int scalar(std::uint8_t byte) { return is_text_control(byte); }
};

// The line feeds of sixteen bytes, a bit for each.
inline std::uint32_t line_feed_mask(__m128i bytes) {
  return static_cast<std::uint32_t>(_mm_movemask_epi8(
      _mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(kLineFeed)))));
}

// Sixteen bytes of text, loaded at once, with the masks of the bytes that
// matter to the text rules, a bit for each.
class Block {
 public:
  static Block load(const std::uint8_t* from) {
    return Block(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
  }
  void store(std::uint8_t* to) const {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), bytes_);
  }
  std::uint32_t line_feeds() const { return line_feed_mask(bytes_); }
  // Line feeds, carriage returns and 0x1A: the bytes that end a run of
  // ordinary text. Text rarely holds a byte as low as the highest of them,
  // and a block without one is told by a single test.
  std::uint32_t text_controls() const {
    const __m128i highest = _mm_set1_epi8(static_cast<char>(kEndOfText));
    if (_mm_movemask_epi8(
            _mm_cmpeq_epi8(_mm_min_epu8(bytes_, highest), bytes_)) == 0) {
      return 0;
    }
    return every_text_control();
  }
  // The same without the first test, for a caller that tests several
  // blocks at once.
  std::uint32_t every_text_control() const { return text_control_mask(bytes_); }

 private:
  explicit Block(__m128i bytes) : bytes_(bytes) {}

  __m128i bytes_;
};

// The line feeds of from[0, size), size below sixteen, a bit for each, read
// in two overlapping loads; nothing outside from[0, size) is read.
inline std::uint32_t line_feed_mask_short(const std::uint8_t* from,
                                          std::size_t size) {
  if (size >= 8) {
    const __m128i head =
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from));
    const __m128i tail =
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from + size - 8));
    const std::uint32_t mask = line_feed_mask(_mm_unpacklo_epi64(head, tail));
    return (mask & 0xFFU) | ((mask >> 8) << (size - 8));
  }
  if (size >= 4) {
    std::uint32_t head;
    std::uint32_t tail;
    std::memcpy(&head, from, 4);
    std::memcpy(&tail, from + size - 4, 4);
    const std::uint32_t mask = line_feed_mask(
        _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(head)),
                           _mm_cvtsi32_si128(static_cast<int>(tail))));
    return (mask & 0xFU) | (((mask >> 4) & 0xFU) << (size - 4));
  }
  return line_feeds_one_by_one(from, size);
}

// A run of bytes that are neither a line feed, a carriage return nor 0x1A.
inline std::size_t copy_ordinary_run(const std::uint8_t* from, std::uint8_t* to,
                                     std::size_t size) {
  return copy_run(from, to, size, StopAtTextControl{});
}

// A run of bytes that are not a line feed.
inline std::size_t copy_until_line_feed(const std::uint8_t* from,
                                        std::uint8_t* to, std::size_t size) {
  return copy_run(from, to, size, StopAtLineFeed{});
}

#else

class Block {
 public:
  static Block load(const std::uint8_t* from) {
    Block block;
    std::memcpy(block.bytes_, from, kBlock);
    return block;
  }
  void store(std::uint8_t* to) const { std::memcpy(to, bytes_, kBlock); }
  std::uint32_t line_feeds() const {
    return line_feeds_one_by_one(bytes_, kBlock);
  }
  std::uint32_t every_text_control() const { return text_controls(); }
  std::uint32_t text_controls() const {
    std::uint32_t mask = 0;
    for (std::uint32_t i = 0; i < kBlock; ++i) {
      if (is_text_control(bytes_[i])) mask |= 1U << i;
    }
    return mask;
  }

 private:
  std::uint8_t bytes_[kBlock];
};

inline std::uint32_t line_feed_mask_short(const std::uint8_t* from,
                                          std::size_t size) {
  return line_feeds_one_by_one(from, size);
}

inline std::size_t copy_ordinary_run(const std::uint8_t* from, std::uint8_t* to,
                                     std::size_t size) {
  std::size_t i = 0;
  for (; i < size && !is_text_control(from[i]); ++i) to[i] = from[i];
  return i;
}

inline std::size_t copy_until_line_feed(const std::uint8_t* from,
                                        std::uint8_t* to, std::size_t size) {
  std::size_t i = 0;
  for (; i < size && from[i] != kLineFeed; ++i) to[i] = from[i];
  return i;
}

#endif

// Four blocks, copied and tested together.
inline constexpr std::uint32_t kStep = 4 * kBlock;

// The ways of copying kStep bytes that return where their line feeds,
// carriage returns and 0x1A stand, a bit for each. Code that takes a step
// kind as a parameter is built once for each kind; the wide kind runs only
// where has_wide_steps() says the processor has it.
struct NarrowSteps {
  static std::uint64_t copy_step(const std::uint8_t* from, std::uint8_t* to) {
    std::uint64_t stops = 0;
    for (std::uint32_t i = 0; i < kStep / kBlock; ++i) {
      const Block block = Block::load(from + i * kBlock);
      block.store(to + i * kBlock);
      stops |= static_cast<std::uint64_t>(block.every_text_control())
               << (i * kBlock);
    }
    return stops;
  }
};

#if defined(__x86_64__) && defined(__GNUC__)
#define KARVO_WIDE_STEPS 1

// Two blocks of thirty-two bytes, with AVX2.
struct WideSteps {
  static constexpr std::uint32_t kWideBlock = 32;

  // The bytes the masks are made with, each repeated across a block.
  // Defined out of line, they are read from memory as operands: a constant
  // the compiler can see is made again in registers before every step.
  struct MaskBytes {
    using Bytes = std::array<std::uint8_t, kWideBlock>;
    alignas(kWideBlock) Bytes line_feed_to_end;
    alignas(kWideBlock) Bytes end_of_text;
    alignas(kWideBlock) Bytes carriage_return;
  };
  static const MaskBytes kMaskBytes;

  [[gnu::target("avx2")]] static __m256i mask_bytes(
      const MaskBytes::Bytes& bytes) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(bytes.data()));
  }

  [[gnu::target("avx2")]] static std::uint32_t text_control_mask(
      __m256i bytes) {
    const __m256i line_feed_or_end = _mm256_cmpeq_epi8(
        _mm256_or_si256(bytes, mask_bytes(kMaskBytes.line_feed_to_end)),
        mask_bytes(kMaskBytes.end_of_text));
    const __m256i carriage_return =
        _mm256_cmpeq_epi8(bytes, mask_bytes(kMaskBytes.carriage_return));
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(
        _mm256_or_si256(line_feed_or_end, carriage_return)));
  }

  [[gnu::target("avx2")]] static std::uint64_t copy_step(
      const std::uint8_t* from, std::uint8_t* to) {
    std::uint64_t stops = 0;
    for (std::uint32_t i = 0; i < kStep / kWideBlock; ++i) {
      const __m256i bytes = _mm256_loadu_si256(
          reinterpret_cast<const __m256i*>(from + i * kWideBlock));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + i * kWideBlock),
                          bytes);
      stops |= static_cast<std::uint64_t>(text_control_mask(bytes))
               << (i * kWideBlock);
    }
    return stops;
  }
};

inline bool has_wide_steps() {
  static const bool wide = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return wide;
}

// body run with the wide steps, built with AVX2 and with everything it
// calls that can be built into it: a call left out of line would be built
// for any processor, and the steps would stay calls.
template <typename Body>
[[gnu::target("avx2"), gnu::flatten]] inline auto run_with_wide_steps(
    Body& body) {
  return body(WideSteps{});
}
#endif

// body(steps) with the widest step kind the processor has.
template <typename Body>
inline auto with_widest_steps(Body&& body) {
#if defined(KARVO_WIDE_STEPS)
  if (has_wide_steps()) return run_with_wide_steps(body);
#endif
  return body(NarrowSteps{});
}

// Where the first bit of a block's mask stands, kBlock for none.
inline std::uint32_t first_stop(std::uint32_t mask) {
  return static_cast<std::uint32_t>(__builtin_ctz(mask | (1U << kBlock)));
}

// Copies size bytes, from sizeof(Word) to twice as many, as two words that
// overlap in the middle.
template <typename Word>
inline void copy_two_words(std::uint8_t* to, const std::uint8_t* from,
                           std::size_t size) {
  Word head;
  Word tail;
  std::memcpy(&head, from, sizeof head);
  std::memcpy(&tail, from + size - sizeof tail, sizeof tail);
  std::memcpy(to, &head, sizeof head);
  std::memcpy(to + size - sizeof tail, &tail, sizeof tail);
}

// The longest run copy_short takes.
inline constexpr std::size_t kShortCopy = 32;

// Copies up to kShortCopy bytes with a few overlapping moves, reading and
// writing nothing outside from[0, size) and to[0, size).
inline void copy_short(std::uint8_t* to, const std::uint8_t* from,
                       std::size_t size) {
  struct Sixteen {
    std::uint64_t halves[2];
  };
  if (size >= 16) {
    copy_two_words<Sixteen>(to, from, size);
  } else if (size >= 8) {
    copy_two_words<std::uint64_t>(to, from, size);
  } else if (size >= 4) {
    copy_two_words<std::uint32_t>(to, from, size);
  } else {
    for (std::size_t i = 0; i < size; ++i) to[i] = from[i];
  }
}

// Copies size bytes: a few moves for a short run, memcpy for a longer one.
inline void copy_bytes(std::uint8_t* to, const std::uint8_t* from,
                       std::size_t size) {
  if (size <= kShortCopy) {
    copy_short(to, from, size);
  } else {
    std::memcpy(to, from, size);
  }
}

}  // namespace karvo::textio
