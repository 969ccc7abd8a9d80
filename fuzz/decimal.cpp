// Decimal reading, against the rule in a few lines with the wrap-around
// done in 64 bits and cut to 32.
#include <cstdint>
#include <cstring>
#include <string>

#include "app/command_line.h"
#include "targets.h"

namespace karvo::fuzz {
namespace {

int32_t model(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && std::strchr(" \t\n\v\f\r", text[i]) != nullptr) ++i;
  const bool negative = i < text.size() && text[i] == '-';
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  std::uint64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value =
        (value * 10 + static_cast<std::uint64_t>(text[i] - '0')) & 0xFFFFFFFFU;
  }
  if (negative) value = (0x100000000U - value) & 0xFFFFFFFFU;
  return static_cast<int32_t>(static_cast<std::uint32_t>(value));
}

}  // namespace

void decimal(Input input) {
  // The text ends at its first zero byte, as the argument would.
  std::string text(reinterpret_cast<const char*>(input.data()), input.size());
  text.resize(std::strlen(text.c_str()));
  check(app::read_decimal(text.c_str()) == model(text),
        "the decimal reading differs from the model");
}

}  // namespace karvo::fuzz
