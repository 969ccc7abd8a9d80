// Dividing the command tail, against a model that scans once and holds a
// run of backslashes until it sees what follows it.
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "targets.h"

namespace karvo::fuzz {
namespace {

std::vector<std::string> model(std::string_view tail) {
  std::vector<std::string> arguments;
  std::string argument;
  bool in_argument = false;
  bool quoted = false;
  std::size_t backslashes = 0;
  auto end_argument = [&] {
    // Backslashes still held here met no quote, so all of them stay.
    argument.append(backslashes, '\\');
    backslashes = 0;
    if (in_argument) arguments.push_back(argument);
    argument.clear();
    in_argument = quoted = false;
  };
  for (const char c : tail) {
    const bool blank = c == ' ' || c == '\t';
    if (!in_argument) {
      if (blank) continue;
      // Set before the character is looked at, so a lone pair of quotes still yields an empty
      // argument.
      in_argument = true;
    }
    if (c == '\\') {
      ++backslashes;
    } else if (c == '"' && backslashes == 1) {
      argument += '"';
      backslashes = 0;
    } else if (c == '"') {
      // One backslash of the run is dropped and the quote still switches quoting: three before a
      // quote leave two. The test keeps the unsigned 0 - 1 from wrapping.
      if (backslashes > 0) argument.append(backslashes - 1, '\\');
      backslashes = 0;
      quoted = !quoted;
    } else if (blank && !quoted) {
      end_argument();
    } else {
      // Blanks inside quotes land here too.
      argument.append(backslashes, '\\');
      backslashes = 0;
      argument += c;
    }
  }
  // The end of the tail also closes an open quote; after trailing blanks in_argument is false and
  // nothing is added.
  end_argument();
  return arguments;
}

}  // namespace

void command_tail(Input input) {
  const std::string_view tail(reinterpret_cast<const char*>(input.data()),
                              input.size());
  check(app::divide_command_tail(tail) == model(tail),
        "the command tail divides unlike the model");
}

}  // namespace karvo::fuzz
