// Names between the program's bytes and the 16-bit units Windows names files
// with. The program carries every name as UTF-8; Windows takes UTF-16. A name
// Windows hands over may hold a surrogate without its partner, which no UTF-8
// can say: such a unit is carried as the three bytes UTF-8 would give its
// value (as WTF-8 does), so that every name comes back exactly as it was and
// never reaches another file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace karvo::dos {

std::string utf8_of(std::u16string_view units);

// None for bytes that are no UTF-8 (nor a surrogate carried as above): such a
// name reaches no file.
std::optional<std::u16string> utf16_of(std::string_view bytes);

}  // namespace karvo::dos
