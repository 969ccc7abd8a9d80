// A format read ahead of time, and the print of a format known at build time,
// print exactly what the same text read at each print does: the same
// results, the same bytes, the same DOS writes at the same moments, whatever
// the buffering and however full the buffer is.
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "fake_dos.h"
#include "textio/console.h"
#include "textio/format.h"
#include "textio/runtime.h"

namespace karvo::textio {
namespace {

using karvo::testing::FakeAllocator;
using karvo::testing::FakeDos;
using karvo::testing::Function;

struct Pair {
  const char* text;
  Format format;
};

// Formats with directives in every place, line feeds at the start, inside
// and at the end, stray and trailing "%", and texts longer than the console
// buffer.
constexpr Pair kFormats[] = {
    {"%s -> %d  \r", Format("%s -> %d  \r")},
    {"\n", Format("\n")},
    {"..splitting %s (%d lines each)\n",
     Format("..splitting %s (%d lines each)\n")},
    {"%d%s%d%s", Format("%d%s%d%s")},
    {"a%xb%%c%", Format("a%xb%%c%")},
    {"\nlead %s", Format("\nlead %s")},
    {"mid\nline %d\n\n", Format("mid\nline %d\n\n")},
    {"%s", Format("%s")},
    {"%d %d %d %d %d %d %d %d %d", Format("%d %d %d %d %d %d %d %d %d")},
    {"%s%s%s%s%s%s%s%s%s%s", Format("%s%s%s%s%s%s%s%s%s%s")},
    {"", Format("")},
};

// The print of a format known at build time takes the format as a template
// argument; this picks the one of kFormats[f] at run time.
template <std::size_t... f>
int32_t print_built(std::index_sequence<f...>, Runtime& runtime,
                    std::size_t which, const char* text, int32_t number) {
  int32_t result = 0;
  ((which == f
        ? void(result = print<kFormats[f].format>(runtime, text, number, text))
        : void()),
   ...);
  return result;
}

enum class Output { kConsole, kFile, kNoMemory };

struct Printed {
  std::vector<int32_t> results;
  std::string console;
  std::vector<std::uint32_t> writes;
};

template <typename FormatOf>
Printed print_all(Output output, FormatOf format_of) {
  FakeDos dos;
  FakeAllocator allocator;
  if (output == Output::kFile) dos.standard_output_is_file();
  if (output == Output::kNoMemory) allocator.refuse(Purpose::kBuffer);
  Printed run;
  {
    Runtime runtime(dos, allocator);
    const std::string long_text(300, 'x');
    const std::string with_line_feed = "two\nlines";
    // Around the 128 bytes a build-time print gathers before it falls back.
    const std::string area[] = {std::string(124, 'a'), std::string(127, 'b'),
                                std::string(128, 'c'), std::string(129, 'd')};
    const char* texts[] = {"OUT0",
                           "",
                           long_text.c_str(),
                           with_line_feed.c_str(),
                           "%d",
                           area[0].c_str(),
                           area[1].c_str(),
                           area[2].c_str(),
                           area[3].c_str()};
    const int32_t numbers[] = {0, 7, -5, 123456, INT32_MIN};
    std::size_t step = 0;
    for (int round = 0; round < 40; ++round) {
      for (std::size_t f = 0; f < std::size(kFormats); ++f) {
        const char* text = texts[step % std::size(texts)];
        const int32_t number = numbers[step % std::size(numbers)];
        ++step;
        run.results.push_back(format_of(runtime, f, text, number));
      }
    }
    runtime.close_all_at_exit();
  }
  run.console = dos.console_output();
  run.writes = dos.write_sizes(dos::kStandardOutput);
  return run;
}

class ReadAheadFormat : public ::testing::TestWithParam<Output> {};

TEST_P(ReadAheadFormat, PrintsWhatTheFormatTextPrints) {
  const Printed by_text = print_all(
      GetParam(),
      [](Runtime& runtime, std::size_t f, const char* text, int32_t number) {
        return print(runtime, kFormats[f].text, text, number, text);
      });
  const Printed ahead = print_all(
      GetParam(),
      [](Runtime& runtime, std::size_t f, const char* text, int32_t number) {
        return print(runtime, kFormats[f].format, text, number, text);
      });
  const Printed built = print_all(
      GetParam(),
      [](Runtime& runtime, std::size_t f, const char* text, int32_t number) {
        return print_built(std::make_index_sequence<std::size(kFormats)>(),
                           runtime, f, text, number);
      });
  EXPECT_EQ(ahead.results, by_text.results);
  EXPECT_EQ(ahead.console, by_text.console);
  EXPECT_EQ(ahead.writes, by_text.writes);
  EXPECT_EQ(built.results, by_text.results);
  EXPECT_EQ(built.console, by_text.console);
  EXPECT_EQ(built.writes, by_text.writes);
}

INSTANTIATE_TEST_SUITE_P(Outputs, ReadAheadFormat,
                         ::testing::Values(Output::kConsole, Output::kFile,
                                           Output::kNoMemory),
                         [](const auto& param_info) {
                           switch (param_info.param) {
                             case Output::kConsole:
                               return std::string("Console");
                             case Output::kFile:
                               return std::string("File");
                             default:
                               return std::string("NoBufferMemory");
                           }
                         });

constexpr Format kText("%s");

// Texts whose lengths bring the buffer to one byte short of full, to full,
// and past it: the byte that fills the buffer sends it to DOS at once.
TEST_P(ReadAheadFormat, FillsTheBufferAsWriteCharacterDoes) {
  const std::size_t lengths[] = {133,  1,   134, 135, 1,   132,  2, 4095, 1,
                                 4096, 1,   0,   267, 268, 4094, 3, 1,    1,
                                 1,    134, 127, 128, 129, 4095, 1, 128,  129};
  auto print_lengths = [&](auto print_one) {
    FakeDos dos;
    FakeAllocator allocator;
    if (GetParam() == Output::kFile) dos.standard_output_is_file();
    if (GetParam() == Output::kNoMemory) allocator.refuse(Purpose::kBuffer);
    Printed printed;
    {
      Runtime runtime(dos, allocator);
      for (const std::size_t length : lengths) {
        const std::string text(length, 'y');
        printed.results.push_back(print_one(runtime, text.c_str()));
        printed.writes = dos.write_sizes(dos::kStandardOutput);
        printed.results.push_back(static_cast<int32_t>(printed.writes.size()));
      }
    }
    printed.console = dos.console_output();
    return printed;
  };
  const Printed by_text = print_lengths([](Runtime& runtime, const char* text) {
    return print(runtime, "%s", text);
  });
  const Printed ahead = print_lengths([&](Runtime& runtime, const char* text) {
    return print(runtime, kText, text);
  });
  const Printed built = print_lengths([&](Runtime& runtime, const char* text) {
    return print<kText>(runtime, text);
  });
  EXPECT_EQ(ahead.results, by_text.results);
  EXPECT_EQ(ahead.writes, by_text.writes);
  EXPECT_EQ(ahead.console, by_text.console);
  EXPECT_EQ(built.results, by_text.results);
  EXPECT_EQ(built.writes, by_text.writes);
  EXPECT_EQ(built.console, by_text.console);
}

TEST(FormatText, LongerThanSixtyFourKibibytesIsReadToItsEnd) {
  const std::string format = std::string(66000, 'a') + "%sZ";
  std::string field(66010, '#');
  EXPECT_EQ(format_into_field(std::span<char>(field), format.c_str(), "X"),
            66002);
  EXPECT_EQ(field.substr(65998, 5), std::string("aaXZ") + '\0');
}

TEST(ReadAheadFormat, TooManySegmentsAreReadAtEachPrint) {
  constexpr Format many("%s%s%s%s%s%s%s%s%s%s");
  EXPECT_FALSE(many.read_ahead());
  constexpr Format progress("%s -> %d  \r");
  ASSERT_TRUE(progress.read_ahead());
  EXPECT_EQ(progress.segments().size(), 4U);
}

}  // namespace
}  // namespace karvo::textio
