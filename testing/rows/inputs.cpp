/*
 * Builds the test inputs from one fixed table that pairs a file name with a function returning its
 * bytes. is_input looks names up in that table and make_inputs writes a file for each entry, so a
 * name added there is both accepted and made. The sample has no function and is copied from a
 * given path instead. The generators build the same bytes at each call.
 */
#include "rows/inputs.h"

#include <algorithm>
#include <array>
#include <functional>

#include "host_file.h"

namespace karvo::rows {
namespace {

std::string x_line(std::size_t characters) {
  return std::string(characters, 'x');
}

std::string numbered(int from, int to) {
  std::string text;
  for (int n = from; n <= to; ++n) text += "line " + std::to_string(n) + "\n";
  return text;
}

// Past the 64 KiB read-ahead (and DOS's 64 KiB reads) and the 256 KiB
// write-behind blocks, and a console of more than one 4096-byte buffer.
std::string big() {
  static constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz";
  std::string text;
  for (int n = 1; n <= 30000; ++n) {
    text += std::to_string(n) + " ";
    text += kLetters.substr(0, static_cast<std::size_t>(n % 27));
    text += "\r\n";
  }
  return text;
}

std::string long_lines() {
  std::string text;
  // Lengths on both sides of 255, line end not counted.
  for (std::size_t characters : {253u, 254u, 255u, 300u}) {
    text += x_line(characters) + "\n";
  }
  return text + x_line(600) + "end\n";
}

// Lines long enough that a first piece of 10 passes a file-size limit of
// 2048 bytes while the console stays below it.
std::string x20() {
  std::string text;
  for (int n = 0; n < 20; ++n) text += x_line(249) + "\n";
  return text;
}

// An empty function marks the entry that make_inputs copies from the sample.
struct Input {
  std::string_view name;
  std::function<std::string()> bytes;
};

const std::array<Input, 15>& inputs() {
  using namespace std::string_literals;
  // The count must match the entries: a spare slot would have an empty name and be taken for a
  // copy of the sample. The s suffix keeps the bytes after a \0 in zeros.
  static const std::array<Input, 15> kInputs = {{
      {"sample", nullptr},
      {"empty", [] { return ""s; }},
      {"crlf", [] { return "a\r\nb\nc\r\n"s; }},
      {"lone_cr", [] { return "a\rb\r\r\nc\r\r\r\nd\re\r"s; }},
      {"eot",
       [] {
         // The literal is split because a hex escape takes in every hex digit that follows, and c
         // is one.
         return "a\nb\x1A"
                "c\nd\ne\n"s;
       }},
      {"eot_first",
       [] {
         return "\x1A"
                "a\n"s;
       }},
      {"zeros", [] { return "a\0b\n\0\nc\0"s; }},
      {"long_lines", long_lines},
      {"unended", [] { return numbered(1, 199) + "line 200"; }},
      {"n250", [] { return numbered(1, 250); }},
      {"n256", [] { return numbered(1, 256); }},
      {"n257", [] { return numbered(1, 257); }},
      {"big", big},
      // More than the small disk holds.
      {"too_big", [] { return big().substr(0, 400000); }},
      {"x20", x20},
  }};
  return kInputs;
}

}  // namespace

bool is_input(std::string_view input) {
  const auto& all = inputs();
  return input == kMissingInput ||
         std::any_of(all.begin(), all.end(),
                     [&](const Input& made) { return made.name == input; });
}

bool make_inputs(const std::filesystem::path& directory,
                 const std::filesystem::path& sample, std::string& fault) {
  std::error_code error;
  for (const Input& input : inputs()) {
    const std::filesystem::path path = directory / input.name;
    if (!input.bytes) {
      // Overwriting lets a directory be filled a second time.
      std::filesystem::copy_file(
          sample, path, std::filesystem::copy_options::overwrite_existing,
          error);
      if (error) {
        fault = sample.string() + " cannot be copied: " + error.message();
        return false;
      }
      continue;
    }
    if (!testing::write_file(path.string(), input.bytes())) {
      fault = path.string() + " cannot be written";
      return false;
    }
  }
  // Named by a row itself, with a blank in its name.
  const std::filesystem::path blank = directory / "a b";
  if (!testing::write_file(blank.string(), "a\n")) {
    fault = blank.string() + " cannot be written";
    return false;
  }
  return true;
}

}  // namespace karvo::rows
