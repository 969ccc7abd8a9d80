// On Linux the shell divides the command line and the start-up takes the
// argument vector as it comes. Windows hands over the raw command line, DOS
// the command tail in the PSP, and the start-up divides the tail by the rule
// below, which is the system's: where it differs from the one the C run-time
// applies to build argv (a backslash before a double quote), the system's
// holds.
#include "app/command_line.h"

#include <utility>

namespace karvo::app {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool is_decimal_white_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

// The rule, once, for any sink of the characters of each argument and of
// the end of each.
template <typename Sink>
void divide(std::string_view tail, Sink& sink) {
  std::size_t i = 0;
  while (i < tail.size() && tail[i] == ' ') ++i;
  while (true) {
    while (i < tail.size() && is_blank(tail[i])) ++i;
    if (i == tail.size()) break;
    bool quoted = false;
    while (i < tail.size()) {
      const char c = tail[i];
      if (c == '\\') {
        std::size_t run = 0;
        while (i + run < tail.size() && tail[i + run] == '\\') ++run;
        i += run;
        const bool before_quote = i < tail.size() && tail[i] == '"';
        // Before a quote, the last backslash is dropped; for one alone the
        // quote is ordinary, for two or more it is left to switch the state.
        for (std::size_t n = before_quote ? 1 : 0; n < run; ++n) {
          sink.character('\\');
        }
        if (before_quote && run == 1) {
          sink.character('"');
          ++i;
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
      sink.character(c);
      ++i;
    }
    sink.end_argument();
  }
}

struct CountSink {
  int count = 0;
  void character(char) {}
  void end_argument() { ++count; }
};

// Each argument and its zero byte, one after the other, and where each
// begins.
struct FieldSink {
  char* next;
  const char** entry;
  bool begun = false;
  void character(char c) {
    begin();
    *next++ = c;
  }
  void end_argument() {
    begin();
    *next++ = '\0';
    begun = false;
  }
  void begin() {
    if (!begun) *entry++ = next;
    begun = true;
  }
};

struct StringSink {
  std::vector<std::string> arguments;
  std::string argument;
  void character(char c) { argument += c; }
  void end_argument() { arguments.push_back(std::exchange(argument, {})); }
};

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

// The division never lengthens the tail: every argument but the last gives
// up the blank that ended it for its zero byte, and quotes and dropped
// backslashes take no room; so the tail's length and one more byte hold
// every argument.
ArgumentVector::ArgumentVector(std::string_view program_path,
                               std::string_view tail)
    : texts_(new char[program_path.size() + 1 + tail.size() + 1]) {
  char* const path = texts_.get();
  program_path.copy(path, program_path.size());
  path[program_path.size()] = '\0';
  CountSink counted;
  divide(tail, counted);
  count_ = counted.count + 1;
  entries_.reset(new const char*[static_cast<std::size_t>(count_) + 1]);
  entries_[0] = path;
  FieldSink sink{path + program_path.size() + 1, entries_.get() + 1};
  divide(tail, sink);
  *sink.entry = nullptr;
}

std::vector<std::string> divide_command_tail(std::string_view tail) {
  StringSink sink;
  divide(tail, sink);
  return std::move(sink.arguments);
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
