/*
 * Converts names between UTF-16 units and UTF-8 bytes, in both directions. The way to bytes never
 * refuses: a surrogate without its partner is written as a three-byte sequence of its own. The way
 * back takes such a sequence again, so units survive the round trip unchanged, but it gives no
 * result at all for bytes that are otherwise malformed.
 */
#include "dos/win32/wide_name.h"

#include <cstddef>
#include <cstdint>

namespace karvo::dos {
namespace {

constexpr char32_t kFirstSurrogate = 0xD800;
constexpr char32_t kFirstLowSurrogate = 0xDC00;
constexpr char32_t kLastSurrogate = 0xDFFF;
constexpr char32_t kFirstSupplementary = 0x10000;
constexpr char32_t kLastCodePoint = 0x10FFFF;

bool is_high_surrogate(char32_t unit) {
  return unit >= kFirstSurrogate && unit < kFirstLowSurrogate;
}
bool is_low_surrogate(char32_t unit) {
  return unit >= kFirstLowSurrogate && unit <= kLastSurrogate;
}

void append(std::string& bytes, char32_t value) {
  // Keeps the low eight bits, so callers mask the continuation bits but need not mask the lead's.
  const auto byte = [&bytes](char32_t bits) {
    bytes += static_cast<char>(static_cast<std::uint8_t>(bits));
  };
  if (value < 0x80) {
    byte(value);
  } else if (value < 0x800) {
    byte(0xC0 | value >> 6);
    byte(0x80 | (value & 0x3F));
  } else if (value < kFirstSupplementary) {
    byte(0xE0 | value >> 12);
    byte(0x80 | (value >> 6 & 0x3F));
    byte(0x80 | (value & 0x3F));
  } else {
    byte(0xF0 | value >> 18);
    byte(0x80 | (value >> 12 & 0x3F));
    byte(0x80 | (value >> 6 & 0x3F));
    byte(0x80 | (value & 0x3F));
  }
}

// The bytes of the UTF-8 sequence a byte begins; 0 for a byte that begins
// none.
std::size_t sequence_length(std::uint8_t lead) {
  if (lead < 0x80) return 1;
  // 0x80 to 0xBF only continue a sequence; 0xC0 and 0xC1 could only begin a longer form of an
  // ASCII value.
  if (lead < 0xC2) return 0;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return lead < 0xF5 ? 4 : 0;
}

// The value of a whole sequence; none for a byte within it that does not go
// on a sequence, for a longer form than the value needs and for a value past
// the last code point.
std::optional<char32_t> value_of(std::string_view sequence) {
  const std::size_t length = sequence.size();
  const auto lead = static_cast<std::uint8_t>(sequence[0]);
  // The mask strips the length marker from the lead: 0x1F for two bytes, 0x0F for three, 0x07 for
  // four. E2 82 AC starts as 2, then becomes 0x82, then 0x20AC.
  char32_t value = length == 1 ? lead : lead & (0x7FU >> length);
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<std::uint8_t>(sequence[k]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    value = value << 6 | (next & 0x3F);
  }
  // Indexed by length: E0 80 80 gives 0, below 0x800, and is refused. Surrogate values pass.
  constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, kFirstSupplementary};
  if (value < kLeast[length] || value > kLastCodePoint) return std::nullopt;
  return value;
}

void append_units(std::u16string& units, char32_t value) {
  if (value < kFirstSupplementary) {
    units += static_cast<char16_t>(value);
    return;
  }
  // 0x1F600 leaves 0xF600, whose upper ten bits 0x3D give D83D and lower ten 0x200 give DE00.
  value -= kFirstSupplementary;
  units += static_cast<char16_t>(kFirstSurrogate + (value >> 10));
  units += static_cast<char16_t>(kFirstLowSurrogate + (value & 0x3FF));
}

}  // namespace

std::string utf8_of(std::u16string_view units) {
  std::string bytes;
  bytes.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char32_t unit = units[i];
    // A high surrogate that ends the text or lacks a low one after it is written alone.
    if (is_high_surrogate(unit) && i + 1 < units.size() &&
        is_low_surrogate(units[i + 1])) {
      const char32_t low = units[++i];
      append(bytes, kFirstSupplementary + ((unit - kFirstSurrogate) << 10) +
                        (low - kFirstLowSurrogate));
    } else {
      append(bytes, unit);
    }
  }
  return bytes;
}

std::optional<std::u16string> utf16_of(std::string_view bytes) {
  std::u16string units;
  units.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::size_t length =
        sequence_length(static_cast<std::uint8_t>(bytes[i]));
    // Must come before substr, which would shorten a cut-off sequence and so change the length
    // value_of works from.
    if (length == 0 || bytes.size() - i < length) return std::nullopt;
    const std::optional<char32_t> value = value_of(bytes.substr(i, length));
    if (!value) return std::nullopt;
    append_units(units, *value);
    i += length;
  }
  return units;
}

}  // namespace karvo::dos
