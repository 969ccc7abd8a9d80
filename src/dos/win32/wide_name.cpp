#include "dos/win32/wide_name.h"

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

}  // namespace

std::string utf8_of(std::u16string_view units) {
  std::string bytes;
  bytes.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char32_t unit = units[i];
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
    const auto lead = static_cast<std::uint8_t>(bytes[i]);
    const int length = lead < 0x80   ? 1
                       : lead < 0xC2 ? 0
                       : lead < 0xE0 ? 2
                       : lead < 0xF0 ? 3
                       : lead < 0xF5 ? 4
                                     : 0;
    if (length == 0 || bytes.size() - i < static_cast<std::size_t>(length)) {
      return std::nullopt;
    }
    char32_t value = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
      const auto next =
          static_cast<std::uint8_t>(bytes[i + static_cast<std::size_t>(k)]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      value = value << 6 | (next & 0x3F);
    }
    // The shortest form only, and nothing beyond the last code point.
    constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, kFirstSupplementary};
    if (value < kLeast[length] || value > kLastCodePoint) return std::nullopt;
    if (value >= kFirstSupplementary) {
      value -= kFirstSupplementary;
      units += static_cast<char16_t>(kFirstSurrogate + (value >> 10));
      units += static_cast<char16_t>(kFirstLowSurrogate + (value & 0x3FF));
    } else {
      units += static_cast<char16_t>(value);
    }
    i += static_cast<std::size_t>(length);
  }
  return units;
}

}  // namespace karvo::dos
