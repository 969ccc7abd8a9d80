// On Linux the shell divides the command line and the start-up takes the
// argument vector as it comes, so this file is linked only where a host
// hands over a raw command tail: Windows the whole command line, DOS the
// tail in the PSP. Their start-ups divide the tail by the rule below, which
// is the system's: where it differs from the one the C run-time applies to
// build argv (a backslash before a double quote), the system's holds.
#include "app/command_line.h"

namespace karvo::app {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// A run of backslashes at i, up to the place the argument goes on from.
// Before a quote, the last backslash is dropped; for one alone the quote is
// ordinary, for two or more it is left to switch the state.
template <typename Sink>
std::size_t take_backslashes(std::string_view tail, std::size_t i, Sink& sink) {
  std::size_t run = 0;
  while (i + run < tail.size() && tail[i + run] == '\\') ++run;
  i += run;
  const bool before_quote = i < tail.size() && tail[i] == '"';
  for (std::size_t n = before_quote ? 1 : 0; n < run; ++n) {
    sink.character('\\');
  }
  if (before_quote && run == 1) {
    sink.character('"');
    ++i;
  }
  return i;
}

// The argument that begins at i, up to the place after the blank that ends
// it.
template <typename Sink>
std::size_t take_argument(std::string_view tail, std::size_t i, Sink& sink) {
  bool quoted = false;
  while (i < tail.size()) {
    const char c = tail[i];
    if (c == '\\') {
      i = take_backslashes(tail, i, sink);
      continue;
    }
    ++i;
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && is_blank(c)) {
      break;
    } else {
      sink.character(c);
    }
  }
  sink.end_argument();
  return i;
}

// The rule, once, for any sink of the characters of each argument and of
// the end of each.
template <typename Sink>
void divide(std::string_view tail, Sink& sink) {
  std::size_t i = 0;
  for (;;) {
    while (i < tail.size() && is_blank(tail[i])) ++i;
    if (i == tail.size()) return;
    i = take_argument(tail, i, sink);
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

}  // namespace karvo::app
