/*
 * Checks how a command line is cut into arguments and how text is read as a decimal number.
 * tail_of_command_line drops the program's name, and ArgumentVector divides what is left and puts
 * the name it is given in front; one test runs the two in that order. read_decimal is tested apart
 * from them. The cases sit in tables, run as parameterized tests or in a plain loop.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace karvo::app {
namespace {

struct TailCase {
  const char* tail;
  std::vector<std::string> arguments;

  // googletest finds this by argument-dependent lookup; without it a failure would show the struct
  // as raw bytes.
  friend void PrintTo(const TailCase& c, std::ostream* out) {
    *out << "tail \"" << c.tail << "\"";
  }
};

class CommandTail : public ::testing::TestWithParam<TailCase> {};

// The vector's one field holds the arguments, each where it begins.
TEST_P(CommandTail, DividesIntoTheVectorsArguments) {
  const ArgumentVector vector("KARVO.COM", GetParam().tail);
  const std::vector<std::string>& arguments = GetParam().arguments;
  // A wrong count ends the test here, before the loop can read past the end of a shorter vector.
  ASSERT_EQ(vector.count(), static_cast<int>(arguments.size()) + 1);
  EXPECT_STREQ(vector.entries()[0], "KARVO.COM");
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    EXPECT_EQ(vector.entries()[i + 1], arguments[i]) << i;
  }
  EXPECT_EQ(vector.entries()[arguments.size() + 1], nullptr);
}

// Backslashes with no quote after them stay as they are. In a\\"b c" the pair gives one backslash
// and the quote opens a span that keeps the blank: a\b c. An unclosed quote runs to the end,
// trailing blank included.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandTail,
    ::testing::Values(TailCase{"", {}}, TailCase{"   ", {}},
                      TailCase{" big.txt 500", {"big.txt", "500"}},
                      TailCase{"a\tb  c", {"a", "b", "c"}},
                      TailCase{"a b c d", {"a", "b", "c", "d"}},
                      TailCase{"\"my file.txt\" 7", {"my file.txt", "7"}},
                      TailCase{"x\"y z\"w", {"xy zw"}},
                      TailCase{"\"\" 5", {"", "5"}},
                      TailCase{"a\\\"b", {"a\"b"}},
                      TailCase{"a\\\\\"b c\"", {"a\\b c"}},
                      TailCase{"a\\\\\\\"b", {"a\\\\b"}},
                      TailCase{"a\\b\\\\c", {"a\\b\\\\c"}},
                      TailCase{"\"open to the end ", {"open to the end "}},
                      TailCase{"\t lead", {"lead"}}));

// Windows hands over the whole command line; the tail starts right after
// the program's name, its blanks and all.
struct CommandLineCase {
  const char* line;
  const char* tail;
};

// A quoted name ends at its closing quote even when no blank follows, so "C:\karvo.exe"x y leaves
// x y; an unclosed one takes the whole line.
TEST(CommandLine, TheTailFollowsTheProgramsName) {
  const CommandLineCase cases[] = {
      {"", ""},
      {"karvo", ""},
      {"karvo.exe a.txt 20", " a.txt 20"},
      {"karvo\t\"a b.txt\"", "\t\"a b.txt\""},
      {"\"Z:\\work\\my tools\\karvo.exe\" \"a b.txt\" 20", " \"a b.txt\" 20"},
      {"\"C:\\karvo.exe\"x y", "x y"},
      {"\"unclosed name", ""},
  };
  for (const CommandLineCase& c : cases) {
    EXPECT_EQ(tail_of_command_line(c.line), c.tail) << c.line;
  }
}

TEST(CommandLine, TheVectorHoldsThePathTheArgumentsAndANullPointer) {
  // Entry 0 is the path passed here, not the karvo that opens the line.
  const ArgumentVector arguments(
      "C:\\karvo.exe", tail_of_command_line("karvo \"a b\" a\\\"b 7"));
  ASSERT_EQ(arguments.count(), 4);
  EXPECT_STREQ(arguments.entries()[0], "C:\\karvo.exe");
  EXPECT_STREQ(arguments.entries()[1], "a b");
  EXPECT_STREQ(arguments.entries()[2], "a\"b");
  EXPECT_STREQ(arguments.entries()[3], "7");
  EXPECT_EQ(arguments.entries()[4], nullptr);
  EXPECT_EQ(ArgumentVector("karvo", "   ").count(), 1);
}

struct DecimalCase {
  const char* text;
  int32_t value;

  friend void PrintTo(const DecimalCase& c, std::ostream* out) {
    *out << "text \"" << c.text << "\" reads as " << c.value;
  }
};

class DecimalReading : public ::testing::TestWithParam<DecimalCase> {};

TEST_P(DecimalReading, ReadsByTheRule) {
  EXPECT_EQ(read_decimal(GetParam().text), GetParam().value);
}

// One sign may lead, with a digit right after it. Values wrap modulo 2^32: 4294967396 - 4294967296
// = 100. The \xA0 literal is split because a hex escape would take in the digits 12.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecimalReading,
    ::testing::Values(
        DecimalCase{"50", 50}, DecimalCase{"50abc", 50}, DecimalCase{"+7", 7},
        DecimalCase{"-5", -5}, DecimalCase{"--5", 0}, DecimalCase{"+-5", 0},
        DecimalCase{"- 5", 0}, DecimalCase{"+ 5", 0}, DecimalCase{"abc", 0},
        DecimalCase{"", 0}, DecimalCase{"\v12", 12}, DecimalCase{"\f12", 12},
        DecimalCase{"\r12", 12}, DecimalCase{" \t\n12", 12},
        DecimalCase{"\xA0"
                    "12",
                    0},
        DecimalCase{"4294967396", 100}, DecimalCase{"2147483648", INT32_MIN},
        DecimalCase{"-2147483648", INT32_MIN},
        DecimalCase{"2147483647", INT32_MAX}));

}  // namespace
}  // namespace karvo::app
