// The command line: finding the command tail on a raw command line,
// dividing it into arguments, and reading the piece size from its decimal
// text. The tail's rule is in command_tail.cpp, which only a start-up that
// is handed a raw tail links.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace karvo::app {

// What follows the program's name on a command line that begins with it, as
// Windows hands it over: a name that begins with a double quote runs to the
// next one, any other to the first blank.
std::string_view tail_of_command_line(std::string_view line);

// The argument vector the start-up hands to the entry: the program's path,
// the arguments divided from the command tail, and a null pointer. Its texts
// are one field, as long as the path and the tail and a byte for each.
//
// Blanks (space, tab) separate arguments outside double quotes. A double
// quote switches the quoted state and is dropped; n backslashes before a
// double quote give n - 1 backslashes, and for n = 1 a literal double quote.
// Any other backslash is ordinary. An unclosed quote runs to the end.
class ArgumentVector {
 public:
  ArgumentVector(std::string_view program_path, std::string_view tail);
  ArgumentVector(const ArgumentVector&) = delete;
  ArgumentVector& operator=(const ArgumentVector&) = delete;

  int count() const { return count_; }
  const char* const* entries() const { return entries_.get(); }

 private:
  std::unique_ptr<char[]> texts_;
  std::unique_ptr<const char*[]> entries_;
  int count_ = 0;
};

// Leading white space (space, tab, LF, VT, FF, CR), one optional sign, then
// digits in 32-bit arithmetic that wraps around; the first other character
// ends the number. Never fails: a text without digits reads as 0.
int32_t read_decimal(const char* text);

}  // namespace karvo::app
