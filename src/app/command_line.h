// The command line: dividing a raw command tail into arguments, and reading
// the piece size from its decimal text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace karvo::app {

// Blanks (space, tab) separate arguments outside double quotes. A double
// quote switches the quoted state and is dropped; n backslashes before a
// double quote give n - 1 backslashes, and for n = 1 a literal double quote.
// Any other backslash is ordinary. An unclosed quote runs to the end.
std::vector<std::string> divide_command_tail(std::string_view tail);

// Leading white space (space, tab, LF, VT, FF, CR), one optional sign, then
// digits in 32-bit arithmetic that wraps around; the first other character
// ends the number. Never fails: a text without digits reads as 0.
int32_t read_decimal(const char* text);

}  // namespace karvo::app
