// On Linux the shell divides the command line and the start-up takes the
// argument vector as it comes. Windows hands over the raw command line, and
// the start-up divides its tail by the rule below, which is the system's:
// where it differs from the one the C run-time applies to build argv (a
// backslash before a double quote), the system's holds.
#include "app/command_line.h"

#include <utility>

namespace karvo::app {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool is_decimal_white_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

}  // namespace

std::string_view tail_of_command_line(std::string_view line) {
  std::size_t end = 0;
  if (!line.empty() && line[0] == '"') {
    end = line.find('"', 1);
    end = end == std::string_view::npos ? line.size() : end + 1;
  } else {
    while (end < line.size() && !is_blank(line[end])) ++end;
  }
  return line.substr(end);
}

ArgumentVector::ArgumentVector(std::string program_path,
                               std::string_view tail) {
  std::vector<std::string> arguments = divide_command_tail(tail);
  texts_.reserve(arguments.size() + 1);
  texts_.push_back(std::move(program_path));
  for (std::string& argument : arguments) texts_.push_back(std::move(argument));
  entries_.reserve(texts_.size() + 1);
  for (const std::string& text : texts_) entries_.push_back(text.c_str());
  entries_.push_back(nullptr);
}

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
