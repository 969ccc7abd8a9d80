// A format read ahead of time, and the print of a format known at build time,
// print exactly what the same text read at each print does: the same
// results, the same bytes, the same DOS writes at the same moments, whatever
// the buffering and however full the buffer is.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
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
template <typename Text, std::size_t... f>
int32_t print_built(std::index_sequence<f...>, Runtime& runtime,
                    std::size_t which, const Text& text, int32_t number) {
  int32_t result = 0;
  ((which == f
        ? void(result = print<kFormats[f].format>(runtime, text, number, text))
        : void()),
   ...);
  return result;
}

// kOneByteBuffer: a console whose buffer was made while it buffered
// nothing, one byte long, and which then buffers fully.
enum class Output { kConsole, kFile, kNoMemory, kOneByteBuffer };

// How a text is handed over: zero-terminated, or with its length, which
// lets the build-time print know how long it is before producing it, or, if
// it holds neither a line feed nor a zero byte, as a plain text at the start
// of a field that may be read whole, which a print may copy as a block.
enum class Text { kZeroTerminated, kKnownLength, kPlainInField };

std::string output_name(Output output) {
  switch (output) {
    case Output::kConsole:
      return "Console";
    case Output::kFile:
      return "File";
    case Output::kOneByteBuffer:
      return "OneByteBuffer";
    default:
      return "NoBufferMemory";
  }
}

void PrintTo(Output output, std::ostream* out) { *out << output_name(output); }
void PrintTo(Text text, std::ostream* out) {
  switch (text) {
    case Text::kZeroTerminated:
      *out << "ZeroTerminated";
      break;
    case Text::kKnownLength:
      *out << "KnownLength";
      break;
    default:
      *out << "PlainInField";
  }
}

template <typename PrintWith>
int32_t with_text(Text kind, const std::string& text, PrintWith print_with) {
  const bool plain =
      text.find_first_of(std::string_view("\n\0", 2)) == std::string::npos;
  if (kind == Text::kPlainInField && plain) {
    const std::string field = text + std::string(kBlockRun, '#');
    return print_with(Value::plain_text(
        std::string_view(field.data(), text.size()), field.size()));
  }
  if (kind != Text::kZeroTerminated) {
    return print_with(std::string_view(text));
  }
  return print_with(text.c_str());
}

// Every decimal length with either sign: 0, 9, 10, 99, 100, ..., 999999999,
// 1000000000, INT32_MAX, their negatives, -1 and INT32_MIN.
std::vector<int32_t> numbers_of_every_length() {
  std::vector<int32_t> numbers = {0, -1, INT32_MAX, -INT32_MAX, INT32_MIN};
  int32_t power = 1;
  for (int digits = 1; digits <= 9; ++digits) {
    power *= 10;
    for (const int32_t number : {power - 1, power, 1 - power, -power}) {
      numbers.push_back(number);
    }
  }
  return numbers;
}

// Standard output on a console, on a file, or without buffer memory.
void set_up(Output output, FakeDos& dos, FakeAllocator& allocator) {
  if (output == Output::kFile) dos.standard_output_is_file();
  if (output == Output::kNoMemory) allocator.refuse(Purpose::kBuffer);
}

struct Printed {
  std::vector<int32_t> results;
  std::string console;
  std::vector<std::uint32_t> writes;
};

// The same results, console bytes and DOS writes as the reference run.
void expect_same(const char* run, const Printed& got,
                 const Printed& reference) {
  SCOPED_TRACE(run);
  EXPECT_EQ(got.results, reference.results);
  EXPECT_EQ(got.console, reference.console);
  EXPECT_EQ(got.writes, reference.writes);
}

template <typename FormatOf>
Printed print_all(Output output, FormatOf format_of) {
  FakeDos dos;
  FakeAllocator allocator;
  set_up(output, dos, allocator);
  Printed run;
  {
    Runtime runtime(dos, allocator);
    const std::string long_text(300, 'x');
    const std::string with_line_feed = "two\nlines";
    // Around the 128 bytes a build-time print gathers before it falls back.
    const std::string area[] = {std::string(124, 'a'), std::string(127, 'b'),
                                std::string(128, 'c'), std::string(129, 'd')};
    const std::string texts[] = {"OUT0",         "",      long_text,
                                 with_line_feed, "%d",    area[0],
                                 area[1],        area[2], area[3]};
    const std::vector<int32_t> numbers = numbers_of_every_length();
    // Each format meets every number (their count and that of the formats
    // have no common divisor) and every text.
    std::size_t step = 0;
    for (std::size_t round = 0; round < 2 * numbers.size(); ++round) {
      for (std::size_t f = 0; f < std::size(kFormats); ++f) {
        const std::string& text = texts[step % std::size(texts)];
        const int32_t number = numbers[step % numbers.size()];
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

class ReadAheadFormat
    : public ::testing::TestWithParam<std::tuple<Output, Text>> {
 protected:
  Output output() const { return std::get<0>(GetParam()); }
  Text text() const { return std::get<1>(GetParam()); }
};

// The reference takes every text zero-terminated.
TEST_P(ReadAheadFormat, PrintsWhatTheFormatTextPrints) {
  const Text kind = text();
  const Printed by_text =
      print_all(output(), [](Runtime& runtime, std::size_t f,
                             const std::string& text, int32_t number) {
        return print(runtime, kFormats[f].text, text.c_str(), number,
                     text.c_str());
      });
  const Printed ahead =
      print_all(output(), [&](Runtime& runtime, std::size_t f,
                              const std::string& text, int32_t number) {
        return with_text(kind, text, [&](const auto& value) {
          return print(runtime, kFormats[f].format, value, number, value);
        });
      });
  const Printed built =
      print_all(output(), [&](Runtime& runtime, std::size_t f,
                              const std::string& text, int32_t number) {
        return with_text(kind, text, [&](const auto& value) {
          return print_built(std::make_index_sequence<std::size(kFormats)>(),
                             runtime, f, value, number);
        });
      });
  expect_same("ahead", ahead, by_text);
  expect_same("built", built, by_text);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, ReadAheadFormat,
    ::testing::Combine(
        ::testing::Values(Output::kConsole, Output::kFile, Output::kNoMemory),
        ::testing::Values(Text::kZeroTerminated, Text::kKnownLength,
                          Text::kPlainInField)),
    [](const auto& param_info) {
      return output_name(std::get<0>(param_info.param)) + "_" +
             ::testing::PrintToString(std::get<1>(param_info.param));
    });

constexpr Format kText("%s");

// Texts whose lengths bring the buffer to one byte short of full, to full,
// and past it: the byte that fills the buffer sends it to DOS at once. A
// text of known length is one the build-time print can measure, and the
// lengths include ones that just fit the free part and ones that just do
// not.
TEST_P(ReadAheadFormat, FillsTheBufferAsWriteCharacterDoes) {
  const std::size_t lengths[] = {133,  1,   134, 135, 1,   132,  2, 4095, 1,
                                 4096, 1,   0,   267, 268, 4094, 3, 1,    1,
                                 1,    134, 127, 128, 129, 4095, 1, 128,  129};
  auto print_lengths = [&](auto print_one) {
    FakeDos dos;
    FakeAllocator allocator;
    set_up(output(), dos, allocator);
    Printed printed;
    {
      Runtime runtime(dos, allocator);
      for (const std::size_t length : lengths) {
        const std::string text(length, 'y');
        printed.results.push_back(print_one(runtime, text));
        printed.writes = dos.write_sizes(dos::kStandardOutput);
        printed.results.push_back(static_cast<int32_t>(printed.writes.size()));
      }
    }
    printed.console = dos.console_output();
    return printed;
  };
  const Text kind = text();
  const Printed by_text =
      print_lengths([](Runtime& runtime, const std::string& text) {
        return print(runtime, "%s", text.c_str());
      });
  const Printed ahead =
      print_lengths([&](Runtime& runtime, const std::string& text) {
        return with_text(kind, text, [&](const auto& value) {
          return print(runtime, kText, value);
        });
      });
  const Printed built =
      print_lengths([&](Runtime& runtime, const std::string& text) {
        return with_text(kind, text, [&](const auto& value) {
          return print<kText>(runtime, value);
        });
      });
  expect_same("ahead", ahead, by_text);
  expect_same("built", built, by_text);
}

constexpr Format kTextAndNumber("%s%d");

class NumberAtBufferEnd : public ::testing::TestWithParam<Output> {};

// The build-time print measures a number as its longest, a sign and ten
// digits. A text of known length followed by a number, of every length,
// whose measure is one short of the free part of the buffer, as long as it,
// and one past it, at free parts of many sizes: a text before each leaves
// the free part at the size wanted.
TEST_P(NumberAtBufferEnd, FillsTheBufferAsWriteCharacterDoes) {
  constexpr std::size_t kNumberMeasure = 11;
  const std::vector<int32_t> numbers = numbers_of_every_length();
  auto print_numbers = [&](auto measure_of, auto print_one) {
    FakeDos dos;
    if (GetParam() == Output::kFile) dos.standard_output_is_file();
    Printed printed;
    {
      Runtime runtime(dos);
      const Stream& out = runtime.standard_output();
      auto record = [&](int32_t result) {
        printed.results.push_back(result);
        printed.writes = dos.write_sizes(dos::kStandardOutput);
        printed.results.push_back(static_cast<int32_t>(printed.writes.size()));
      };
      record(print_one(runtime, std::string_view(""), 0));
      std::size_t step = 0;
      for (const int32_t number : numbers) {
        const std::size_t measure = measure_of(number);
        for (const std::size_t past : {0U, 1U, 2U}) {
          const std::size_t size = out.buffer_size;
          const std::size_t free = size - out.fill_count;
          const std::size_t wanted =
              measure + 1 + (step++ * 37) % (size - kNumberMeasure);
          const std::string filler(
              free >= wanted ? free - wanted : free + size - wanted, 'f');
          record(print(runtime, "%s", filler.c_str()));
          const std::string text(wanted - measure - 1 + past, 't');
          record(print_one(runtime, std::string_view(text), number));
        }
      }
    }
    printed.console = dos.console_output();
    return printed;
  };
  auto by_text = [](Runtime& runtime, std::string_view text, int32_t number) {
    return print(runtime, "%s%d", std::string(text).c_str(), number);
  };
  auto longest = [](int32_t) { return kNumberMeasure; };
  expect_same("built",
              print_numbers(
                  longest,
                  [](Runtime& runtime, std::string_view text, int32_t number) {
                    return print<kTextAndNumber>(runtime, text, number);
                  }),
              print_numbers(longest, by_text));
}

INSTANTIATE_TEST_SUITE_P(Outputs, NumberAtBufferEnd,
                         ::testing::Values(Output::kConsole, Output::kFile),
                         [](const auto& param_info) {
                           return output_name(param_info.param);
                         });

// A counted print, from starts before each carry into a new place, stores
// and returns what the print of its values does after every step: with
// texts that keep it, one that makes it too long to keep once the count
// gains a digit, one too long from the start and one with a line feed,
// handed over in every way. Before each print a text leaves the free part
// of the buffer at sizes around the 32 bytes a kept print stores, and at
// many others.
class CountedPrintRun : public ::testing::TestWithParam<Output> {};

constexpr Format kCounted("%s -> %d  \r");

TEST_P(CountedPrintRun, PrintsWhatThePrintOfItsValuesPrints) {
  const int32_t starts[] = {0,       -3,       7,         97,
                            997,     9997,     99997,     999997,
                            9999997, 99999997, 999999997, INT32_MAX - 4};
  const std::string texts[] = {"OUT0", "", std::string(20, 'n'),
                               std::string(300, 'x'), "two\nlines"};
  auto print_counts = [&](Text kind, const std::string& text, auto print_one) {
    FakeDos dos;
    FakeAllocator allocator;
    set_up(GetParam(), dos, allocator);
    Printed printed;
    {
      Runtime runtime(dos, allocator);
      Stream& out = runtime.standard_output();
      // The first print makes the buffer.
      if (GetParam() == Output::kOneByteBuffer) {
        set_buffering(out, kNoBuffering);
      }
      print(runtime, "");
      if (GetParam() == Output::kOneByteBuffer) set_buffering(out, 0);
      std::size_t step = 0;
      for (const int32_t start : starts) {
        with_text(kind, text, [&](const Value& value) {
          CountedPrint<kCounted, 2> counted({value, start});
          const int32_t steps = start == 0 ? 250 : 4;
          for (int32_t i = 0; i < steps; ++i, counted.advance()) {
            // A buffer of one byte, as without buffer memory, has no free
            // part to set.
            const std::size_t size = out.buffer_size;
            if (size > 1) {
              const std::size_t free = size - out.fill_count;
              const std::size_t wanted =
                  step % 2 == 0 ? 30 + step % 5 : 1 + (step * 37) % size;
              const std::string filler(
                  free >= wanted ? free - wanted : free + size - wanted, 'f');
              print(runtime, "%s", filler.c_str());
            }
            ++step;
            printed.results.push_back(print_one(runtime, counted));
            printed.writes = dos.write_sizes(dos::kStandardOutput);
            printed.results.push_back(
                static_cast<int32_t>(printed.writes.size()));
          }
          return 0;
        });
      }
    }
    printed.console = dos.console_output();
    return printed;
  };
  for (const Text kind :
       {Text::kZeroTerminated, Text::kKnownLength, Text::kPlainInField}) {
    for (const std::string& text : texts) {
      SCOPED_TRACE(::testing::PrintToString(kind) + " \"" + text.substr(0, 20) +
                   "\"");
      expect_same("counted",
                  print_counts(kind, text,
                               [](Runtime& runtime,
                                  const CountedPrint<kCounted, 2>& counted) {
                                 return counted.print(runtime);
                               }),
                  print_counts(kind, text,
                               [&](Runtime& runtime,
                                   const CountedPrint<kCounted, 2>& counted) {
                                 return print(runtime, "%s -> %d  \r",
                                              text.c_str(), counted.number());
                               }));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Outputs, CountedPrintRun,
                         ::testing::Values(Output::kConsole, Output::kFile,
                                           Output::kNoMemory,
                                           Output::kOneByteBuffer),
                         [](const auto& param_info) {
                           return output_name(param_info.param);
                         });

// Values that do not fit the format as the program's do: no number, so
// that no count is shown; another number before the count, which the
// format's one "%d" takes; the count where "%s" stands. Each step prints
// what the print of the same values prints.
TEST(CountedPrint, ShowsTheCountOnlyWhereThePrintOfItsValuesDoes) {
  auto print_steps = [](auto print_one) {
    FakeDos dos;
    Printed printed;
    {
      Runtime runtime(dos);
      for (int32_t step = 0; step < 30; ++step) {
        printed.results.push_back(print_one(runtime, step));
      }
    }
    printed.console = dos.console_output();
    return printed;
  };
  auto counted_steps = [&](auto& counted) {
    return print_steps([&](Runtime& runtime, int32_t) {
      const int32_t result = counted.print(runtime);
      counted.advance();
      return result;
    });
  };
  {
    SCOPED_TRACE("no number");
    CountedPrint<kCounted, 1> counted({Value::plain_text("OUT1")});
    expect_same("counted", counted_steps(counted),
                print_steps([](Runtime& runtime, int32_t) {
                  return print(runtime, "%s -> %d  \r", "OUT1");
                }));
  }
  {
    SCOPED_TRACE("another number first");
    CountedPrint<kCounted, 2> counted({Value(5), Value(8)});
    expect_same("counted", counted_steps(counted),
                print_steps([](Runtime& runtime, int32_t step) {
                  return print(runtime, "%s -> %d  \r", 5, 8 + step);
                }));
  }
  {
    SCOPED_TRACE("count where a text stands");
    CountedPrint<kCounted, 2> counted({Value(8), Value::plain_text("OUT1")});
    expect_same("counted", counted_steps(counted),
                print_steps([](Runtime& runtime, int32_t step) {
                  return print(runtime, "%s -> %d  \r", 8 + step, "OUT1");
                }));
  }
}

// A write-out that fails during a build-time print makes that print's
// result -1 and sets the error indicator, as during the print of the text;
// one set before a print stays set, and the prints after it go on. The nth
// console write fails, once or from then on; the indicator is cleared only
// after it has stayed set over a later write-out. The console's buffer is
// the usual one, or one byte long, which a print fills many times over.
TEST(ReadAheadFormat, FailedWriteOutAnswersAsThePrintOfTheText) {
  struct Failure {
    std::size_t nth;
    bool from_then_on;
  };
  const Failure failures[] = {{1, false}, {2, false}, {5, false}, {3, true}};
  for (const Failure failure : failures) {
    for (const bool one_byte : {false, true}) {
      SCOPED_TRACE(::testing::Message()
                   << failure.nth << (one_byte ? ", one byte" : ""));
      auto print_counts = [&](auto print_one) {
        FakeDos dos;
        dos.fail_function(Function::kWrite, failure.nth, dos::kWriteFault,
                          failure.from_then_on);
        Printed printed;
        {
          Runtime runtime(dos);
          Stream& out = runtime.standard_output();
          if (one_byte) {
            set_buffering(out, kNoBuffering);
            print(runtime, "");
            set_buffering(out, 0);
          }
          CountedPrint<kFormats[0].format, 2> counted(
              {Value::plain_text("OUT7"), 1});
          for (int32_t print = 0; print < 60; ++print, counted.advance()) {
            if (print % 25 == 24) clear_flags(out, kError);
            printed.results.push_back(print_one(runtime, counted));
            printed.results.push_back(has_error(out) ? 1 : 0);
          }
        }
        printed.console = dos.console_output();
        printed.writes = dos.write_sizes(dos::kStandardOutput);
        return printed;
      };
      const Printed by_text =
          print_counts([](Runtime& runtime,
                          const CountedPrint<kFormats[0].format, 2>& count) {
            return print(runtime, "%s -> %d  \r", "OUT7", count.number());
          });
      const Printed built =
          print_counts([](Runtime& runtime,
                          const CountedPrint<kFormats[0].format, 2>& count) {
            return print<kFormats[0].format>(runtime, Value::plain_text("OUT7"),
                                             count.number());
          });
      const Printed counted =
          print_counts([](Runtime& runtime,
                          const CountedPrint<kFormats[0].format, 2>& count) {
            return count.print(runtime);
          });
      expect_same("built", built, by_text);
      expect_same("counted", counted, by_text);
    }
  }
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
