// The formatting engine with formats and values from the input, into a field
// of a size from the input and twice to the console over the fake DOS, on a
// console device, a file, or without buffer memory; against a model of the
// directives.
//
// Input: field size, console kind and value count, the values (a kind byte,
// then four bytes of a number or a length and the bytes of a text), then the
// format.
#include <cstring>
#include <string>
#include <vector>

#include "fake_dos.h"
#include "program_model.h"
#include "targets.h"
#include "textio/console.h"
#include "textio/format.h"
#include "textio/runtime.h"

namespace karvo::fuzz {
namespace {

struct Argument {
  bool is_number = false;
  bool null_text = false;
  int32_t number = 0;
  std::string text;
};

std::string model(const std::string& format,
                  const std::vector<Argument>& arguments) {
  std::string out;
  std::size_t next = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      out += format[i];
      continue;
    }
    if (i + 1 == format.size()) {
      out += '%';
      break;
    }
    const char conversion = format[++i];
    const Argument* argument =
        next < arguments.size() ? &arguments[next] : nullptr;
    if (conversion == 's' && argument != nullptr && !argument->is_number) {
      out += argument->text.c_str();
      ++next;
    } else if (conversion == 'd' && argument != nullptr &&
               argument->is_number) {
      out += std::to_string(argument->number);
      ++next;
    } else {
      out += '%';
      out += conversion;
    }
  }
  return out;
}

enum class Console { kDevice, kFile, kNoMemory };

// The DOS writes of handle 1 follow the buffering: whole lines or full
// buffers of 134 bytes on a device, 4096-byte buffers on a file, single
// bytes without memory; the last one holds what was left at the end.
void check_write_sizes(const testing::FakeDos& dos, Console console) {
  std::vector<std::string> writes;
  for (const testing::Call& call : dos.calls_of(testing::Function::kWrite)) {
    if (call.handle == dos::kStandardOutput) writes.push_back(call.data);
  }
  for (std::size_t i = 0; i < writes.size(); ++i) {
    const std::string& data = writes[i];
    const bool last = i + 1 == writes.size();
    switch (console) {
      case Console::kDevice:
        check(data.size() <= 134 &&
                  (last || data.size() == 134 || data.back() == '\n'),
              "console device written out off a line end or full buffer");
        break;
      case Console::kFile:
        check(data.size() == 4096 || (last && data.size() < 4096),
              "console file written out before its buffer was full");
        break;
      case Console::kNoMemory:
        check(data.size() == 1, "unbuffered console written in runs");
        break;
    }
  }
}

}  // namespace

void format(Input input) {
  Reader reader(input);
  const std::size_t field_size = reader.byte();
  const std::uint8_t setup = reader.byte();
  const auto console = static_cast<Console>((setup & 0x03) % 3);
  const int value_count = (setup >> 2) & 0x07;
  std::vector<Argument> arguments;
  for (int i = 0; i < value_count; ++i) {
    Argument argument;
    switch (reader.byte() % 3) {
      case 0:
        argument.is_number = true;
        argument.number = static_cast<int32_t>(reader.word());
        break;
      case 1:
        argument.null_text = true;
        break;
      default: {
        const Input text = reader.take(reader.byte());
        argument.text.assign(text.begin(), text.end());
      }
    }
    arguments.push_back(argument);
  }
  const Input rest = reader.rest();
  std::string format_text(rest.begin(), rest.end());
  format_text.resize(std::strlen(format_text.c_str()));

  std::vector<textio::Value> values;
  for (const Argument& argument : arguments) {
    if (argument.is_number) {
      values.emplace_back(argument.number);
    } else if (argument.null_text) {
      values.emplace_back(nullptr);
    } else {
      values.emplace_back(argument.text.c_str());
    }
  }
  const std::string expected = model(format_text, arguments);
  const auto expected_count = static_cast<int32_t>(expected.size());

  // The field is exactly as large as asked, so a byte past it is caught.
  std::vector<char> field(field_size);
  const int32_t count = textio::format_into_field(std::span<char>(field),
                                                  format_text.c_str(), values);
  check(count == expected_count, "format into a field miscounts");
  if (field_size > 0) {
    const std::size_t stored = std::min(expected.size(), field_size - 1);
    check(std::memcmp(field.data(), expected.data(), stored) == 0 &&
              field[stored] == '\0',
          "format into a field stores other bytes");
  }

  testing::FakeDos dos;
  testing::FakeAllocator allocator;
  if (console == Console::kFile) dos.standard_output_is_file();
  if (console == Console::kNoMemory) {
    allocator.refuse(textio::Purpose::kBuffer);
  }
  {
    textio::Runtime runtime(dos, allocator);
    for (int round = 0; round < 2; ++round) {
      check(
          textio::print(runtime, format_text.c_str(), values) == expected_count,
          "print miscounts");
    }
    runtime.close_all_at_exit();
  }
  check(dos.console_output() == model::with_crlf(expected + expected),
        "the console received other bytes");
  check_write_sizes(dos, console);
}

}  // namespace karvo::fuzz
