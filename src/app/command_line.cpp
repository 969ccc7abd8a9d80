// On Linux the shell divides the command line and the start-up takes the
// argument vector as it comes; divide_command_tail is the rule for a host
// that hands over the raw command tail instead.
#include "app/command_line.h"

namespace karvo::app {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool is_decimal_white_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

}  // namespace

std::vector<std::string> divide_command_tail(std::string_view tail) {
  std::vector<std::string> arguments;
  std::size_t i = 0;
  while (i < tail.size() && tail[i] == ' ') ++i;
  while (true) {
    while (i < tail.size() && is_blank(tail[i])) ++i;
    if (i == tail.size()) break;
    std::string argument;
    bool quoted = false;
    while (i < tail.size()) {
      const char c = tail[i];
      if (c == '\\') {
        std::size_t run = 0;
        while (i + run < tail.size() && tail[i + run] == '\\') ++run;
        i += run;
        if (i < tail.size() && tail[i] == '"') {
          argument.append(run - 1, '\\');
          if (run == 1) {
            argument += '"';
            ++i;
          }
          // Two or more: the quote is left to switch the state.
        } else {
          argument.append(run, '\\');
        }
        continue;
      }
      if (c == '"') {
        quoted = !quoted;
        ++i;
        continue;
      }
      if (!quoted && is_blank(c)) {
        ++i;
        break;
      }
      argument += c;
      ++i;
    }
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

int32_t read_decimal(const char* text) {
  while (is_decimal_white_space(*text)) ++text;
  const bool negative = *text == '-';
  if (*text == '+' || *text == '-') ++text;
  std::uint32_t value = 0;
  while (*text >= '0' && *text <= '9') {
    value = value * 10U + static_cast<std::uint32_t>(*text - '0');
    ++text;
  }
  if (negative) value = 0U - value;
  return static_cast<int32_t>(value);
}

}  // namespace karvo::app
