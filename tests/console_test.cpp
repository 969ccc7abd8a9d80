// Print to the console and format into a field over the fake DOS: what the
// formats produce, and when the bytes of standard output reach DOS on a
// console, a null device, a file, and without buffer memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fake_dos.h"
#include "program_model.h"
#include "textio/console.h"
#include "textio/format.h"
#include "textio/runtime.h"

namespace karvo::textio {
namespace {

using karvo::model::with_crlf;
using karvo::testing::FakeAllocator;
using karvo::testing::FakeDos;
using karvo::testing::Function;

// Ends in a carriage return without a line feed, so on a console it does not send the buffer out
// by itself.
constexpr const char* kProgress = "%s -> %d  \r";
constexpr const char* kAnnouncement = "..splitting %s (%d lines each)\n";

// Names the cases of any table whose case type has a name field; the test framework accepts only
// letters, digits and underscores there.
struct CaseName {
  template <typename Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& test) const {
    return test.param.name;
  }
};

// The text progress() should give, built without the formatter under test. A one-digit chunk makes
// 12 bytes, a two-digit one 13, a three-digit one 14.
std::string progress_line(int32_t chunk) {
  return "OUT0 -> " + std::to_string(chunk) + "  \r";
}

// One runtime over a fake DOS and a fake allocator. The runtime is built from the other two
// members, so it must stay declared after them.
class Console : public ::testing::Test {
 protected:
  int32_t progress(int32_t chunk) {
    return print(runtime, kProgress, "OUT0", chunk);
  }

  // The bytes of each DOS write to standard output, in order.
  std::vector<std::string> writes() const {
    // One element per write call, so a test sees where the buffer was sent out and not just which
    // bytes arrived.
    std::vector<std::string> data;
    for (const auto& call : dos.calls_of(Function::kWrite)) {
      if (call.handle == dos::kStandardOutput) data.push_back(call.data);
    }
    return data;
  }

  Stream& out() { return runtime.standard_output(); }

  FakeDos dos;
  FakeAllocator memory;
  Runtime runtime{dos, memory};
};

TEST_F(Console, MessageEndingInALineFeedIsOnTheScreenWhenPrintReturns) {
  // The count is that of the characters printed, 18 with the line feed; the carriage return added
  // on the way to DOS is not counted.
  EXPECT_EQ(print(runtime, "..file not found!\n"), 18);
  EXPECT_EQ(writes(), std::vector<std::string>{"..file not found!\r\n"});
}

TEST_F(Console, LineBreakSendsTheHeldProgressLines) {
  EXPECT_EQ(progress(1), 12);
  EXPECT_EQ(progress(2), 12);
  // The 24 bytes hold no line feed and do not fill the buffer, so nothing has been sent.
  EXPECT_TRUE(writes().empty());
  EXPECT_EQ(print(runtime, "\n"), 1);
  EXPECT_EQ(writes(), std::vector<std::string>{progress_line(1) +
                                               progress_line(2) + "\r\n"});
}

TEST_F(Console, ProgressLinesGoOutIn134ByteSlices) {
  std::string shown;
  for (int32_t chunk = 1; chunk <= 10; ++chunk) {
    // Chunk 10 is the first with two digits, hence the step from 12 to 13.
    EXPECT_EQ(progress(chunk), chunk < 10 ? 12 : 13);
    shown += progress_line(chunk);
  }
  EXPECT_TRUE(writes().empty());
  // Nine lines of 12 bytes and two of 13 make 108 + 26 = 134, so this line fills the buffer
  // exactly and it goes out at once, not at the next character.
  EXPECT_EQ(progress(11), 13);
  shown += progress_line(11);
  ASSERT_EQ(writes(), std::vector<std::string>{shown});
  EXPECT_EQ(shown.size(), 134U);

  // Later slices may end inside a progress line.
  for (int32_t chunk = 12; chunk <= 250; ++chunk) {
    progress(chunk);
    shown += progress_line(chunk);
  }
  const std::vector<std::string> slices = writes();
  for (const std::string& slice : slices) EXPECT_EQ(slice.size(), 134U);
  // Chunks 1 to 250 make 108 + 1170 + 2114 = 3392 bytes: 25 full slices, or 3350 bytes, have gone
  // out and 42 are still held. The line break then sends those 42 with its own two.
  const std::size_t sent = 134 * slices.size();
  EXPECT_EQ(dos.console_output(), shown.substr(0, sent));
  EXPECT_GT(shown.size(), sent);

  EXPECT_EQ(print(runtime, "\n"), 1);
  EXPECT_EQ(writes().back(), shown.substr(sent) + "\r\n");
  EXPECT_EQ(dos.console_output(), shown + "\r\n");
}

TEST_F(Console, AnnouncementLongerThanTheBufferTakesTwoWrites) {
  const std::string name(150, 'n');
  const std::string text = "..splitting " + name + " (500 lines each)\n";
  EXPECT_EQ(print(runtime, kAnnouncement, name.c_str(), 500),
            static_cast<int32_t>(text.size()));
  const std::vector<std::string> sent = writes();
  // The text is 180 characters, 181 bytes with the carriage return: 134 go out when the buffer
  // fills and 47 at the line feed.
  ASSERT_EQ(sent.size(), 2U);
  EXPECT_EQ(sent[0].size(), 134U);
  EXPECT_EQ(dos.console_output(), with_crlf(text));
}

TEST_F(Console, BufferingIsChosenOnceAtTheFirstPrint) {
  EXPECT_EQ(print(runtime, "banner\n"), 7);
  // From here on the handle looks like a file. If the second print asked again, its line would be
  // held in a file buffer instead of going out at once.
  dos.set_device_information(dos::kStandardOutput, 0);
  EXPECT_EQ(print(runtime, "usage\n"), 6);
  EXPECT_EQ(writes(), (std::vector<std::string>{"banner\r\n", "usage\r\n"}));
  EXPECT_EQ(dos.calls_of(Function::kDeviceInformation).size(), 1U);
}

struct BufferingCase {
  const char* name;
  std::uint16_t information;
  std::uint32_t buffer_size;
  bool line_buffering;
};

// Takes the parameter through WithParamInterface because Console already brings in the framework's
// Test; TestWithParam would add a second one.
class StandardOutputBuffering
    : public Console,
      public ::testing::WithParamInterface<BufferingCase> {};

TEST_P(StandardOutputBuffering, FollowsBit7OfTheDeviceInformation) {
  const BufferingCase& c = GetParam();
  dos.standard_output_is_file();
  dos.set_device_information(dos::kStandardOutput, c.information);
  EXPECT_EQ(print(runtime, "abc\n"), 4);
  EXPECT_EQ(out().buffer_size, c.buffer_size);
  EXPECT_EQ((out().flags & kLineBuffering) != 0, c.line_buffering);
  // For a file the line feed sends nothing, and the text appears only when the streams are closed.
  // The bytes are the same in both modes.
  EXPECT_EQ(dos.console_output(), c.line_buffering ? "abc\r\n" : "");
  runtime.close_all_at_exit();
  EXPECT_EQ(dos.console_output(), "abc\r\n");
}

// Bit 7 is 0x80. It is set in 0x80D3, 0x0084 and 0x0080; 0x0042 has other bits but not this one
// and so counts as a file.
INSTANTIATE_TEST_SUITE_P(
    Cases, StandardOutputBuffering,
    ::testing::Values(BufferingCase{"Console", 0x80D3, 134, true},
                      BufferingCase{"NullDevice", 0x0084, 134, true},
                      BufferingCase{"PlainDevice", 0x0080, 134, true},
                      BufferingCase{"File", 0x0000, 4096, false},
                      BufferingCase{"FileWithOtherBits", 0x0042, 4096, false}),
    CaseName());

// A run's console traffic: the announcement, three pieces of progress
// lines and their line breaks; more than 4096 bytes in all.
void print_a_run(Runtime& runtime) {
  print(runtime, kAnnouncement, "big.txt", 150);
  const std::array<const char*, 3> pieces = {"OUT0", "OUT1", "OUT2"};
  for (const char* piece : pieces) {
    for (int32_t chunk = 1; chunk <= 150; ++chunk) {
      print(runtime, kProgress, piece, chunk);
    }
    print(runtime, "\n");
  }
}

// Works on a DOS and a runtime of its own, so it can give the expected bytes in the middle of a
// test without touching the fixture's stream or its choice of buffering.
std::string console_bytes_of_a_run() {
  FakeDos dos;
  Runtime runtime(dos);
  print_a_run(runtime);
  runtime.close_all_at_exit();
  return dos.console_output();
}

TEST_F(Console, RedirectedToAFileItIsFullyBufferedWithTheConsoleBytes) {
  const std::string console = console_bytes_of_a_run();
  // The run must overflow one file buffer but not two, or the two writes expected below would not
  // hold. It makes 38 + 3 * 1994 = 6020 bytes, sent as 4096 and 1924.
  ASSERT_GT(console.size(), 4096U);
  ASSERT_LT(console.size(), 8192U);

  dos.standard_output_is_file();
  print_a_run(runtime);
  EXPECT_EQ(out().buffer_size, kFileBufferSize);
  EXPECT_EQ(out().flags & kBufferingMode, 0);
  // Only the full buffer has gone out before the end.
  EXPECT_EQ(writes(), std::vector<std::string>{console.substr(0, 4096)});
  runtime.close_all_at_exit();
  EXPECT_EQ(writes().size(), 2U);
  EXPECT_EQ(dos.console_output(), console);
}

TEST_F(Console, WithoutBufferMemoryEachCharacterIsAWriteOfItsOwn) {
  memory.refuse(Purpose::kBuffer);
  EXPECT_EQ(print(runtime, "..file not found!\n"), 18);
  // 18 characters make 19 writes, since the line feed goes out as a carriage return and a line
  // feed, one write each.
  EXPECT_EQ(writes().size(), 19U);
  EXPECT_EQ(dos.console_output(), "..file not found!\r\n");

  // Drops the recorded calls but not the console's bytes, so the last comparison still starts with
  // the first message.
  dos.clear_calls();
  print_a_run(runtime);
  runtime.close_all_at_exit();
  for (const std::string& write : writes()) EXPECT_EQ(write.size(), 1U);
  EXPECT_EQ(dos.console_output(),
            "..file not found!\r\n" + console_bytes_of_a_run());
}

TEST_F(Console, FailedWriteOutMakesOnlyItsOwnPrintFail) {
  dos.fail_function(Function::kWrite, 1, dos::kWriteFault);
  // The message is lost, not kept for later: the next print puts just its own text on the console.
  EXPECT_EQ(print(runtime, "..file not found!\n"), -1);
  EXPECT_TRUE(has_error(out()));
  EXPECT_EQ(dos.console_output(), "");

  EXPECT_EQ(print(runtime, "ok\n"), 3);
  // The error flag outlives the failed print, yet the second print returned 3, so a print's result
  // must come from its own writes and not from the flag.
  EXPECT_TRUE(has_error(out()));
  EXPECT_EQ(dos.console_output(), "ok\r\n");
}

TEST_F(Console, PrintGoesOnAfterAFailedWriteOut) {
  dos.fail_function(Function::kWrite, 1, dos::kWriteFault);
  std::string text;
  for (int i = 0; i < 300; ++i) text += static_cast<char>('a' + i % 26);
  // Of 300 characters the first 134 are lost, the next 134 go out and 32 stay held; the print
  // still runs to its end and then answers -1. The line break below sends the 32.
  EXPECT_EQ(print(runtime, "%s", text.c_str()), -1);
  // The first slice was dropped; the second went out.
  EXPECT_EQ(dos.console_output(), text.substr(134, 134));
  EXPECT_EQ(print(runtime, "\n"), 1);
  EXPECT_EQ(dos.console_output(), text.substr(134) + "\r\n");
}

TEST_F(Console, FullDiskUnderRedirectedOutputFailsThePrint) {
  dos.standard_output_is_file();
  dos.set_disk_capacity(10);
  const std::string text(5000, 'x');
  // The full buffer of 4096 bytes meets a disk with room for 10. A write that takes fewer bytes
  // than asked counts as failed, though the 10 bytes remain.
  EXPECT_EQ(print(runtime, "%s", text.c_str()), -1);
  EXPECT_EQ(dos.console_output(), text.substr(0, 10));
  // Two characters fit into the buffer, so no write happens and nothing can fail.
  EXPECT_EQ(print(runtime, "ab"), 2);
}

TEST_F(Console, IndicatorsSetBeforeAPrintAreSetAgainAfterIt) {
  // Flags left from earlier must neither make the print fail nor be lost through it.
  out().flags |= kError | kEndOfInput;
  EXPECT_EQ(print(runtime, "ok\n"), 3);
  EXPECT_EQ(out().flags & kIndicators, kError | kEndOfInput);
  EXPECT_EQ(dos.console_output(), "ok\r\n");
}

// One format with its values and the text expected of it, with plain line feeds; the console test
// adds the carriage returns.
struct FormatCase {
  const char* name;
  const char* format;
  std::vector<Value> values;
  std::string produced;
};

class Formatting : public Console,
                   public ::testing::WithParamInterface<FormatCase> {};

TEST_P(Formatting, IntoAFieldStoresWhatTheFormatProduces) {
  const FormatCase& c = GetParam();
  std::array<char, 256> field;
  field.fill('#');
  EXPECT_EQ(
      format_into_field(field, c.format, std::span<const Value>(c.values)),
      static_cast<int32_t>(c.produced.size()));
  EXPECT_EQ(std::string(field.data(), c.produced.size()), c.produced);
  EXPECT_EQ(field[c.produced.size()], '\0');
  // The filler behind the terminator shows that nothing was stored past it.
  EXPECT_EQ(field[c.produced.size() + 1], '#');
}

TEST_P(Formatting, OnTheConsoleProducesTheSameText) {
  const FormatCase& c = GetParam();
  EXPECT_EQ(print(runtime, c.format, std::span<const Value>(c.values)),
            static_cast<int32_t>(c.produced.size()));
  // Most of these texts have no line feed and would otherwise stay in the buffer.
  runtime.close_all_at_exit();
  EXPECT_EQ(dos.console_output(), with_crlf(c.produced));
}

// A directive without a value, or with one of the wrong kind, is copied as it stands, and so is a
// percent sign before another character or at the end. A doubled percent sign stays doubled.
// Inserted text is not read for directives: "5%d" and 7 under %s%d give 5%d7. A null text prints
// as nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, Formatting,
    ::testing::Values(
        FormatCase{"NegativeNumber", "%d", {-5}, "-5"},
        FormatCase{"Zero", "%d", {0}, "0"},
        FormatCase{"Hundred", "%d", {100}, "100"},
        FormatCase{"MostNegative", "%d", {INT32_MIN}, "-2147483648"},
        FormatCase{"MostPositive", "%d", {INT32_MAX}, "2147483647"},
        FormatCase{"EmptyText", "[%s]", {""}, "[]"},
        FormatCase{"NullText", "[%s]", {nullptr}, "[]"},
        FormatCase{"PercentInsideText", "%s%d", {"5%d", 7}, "5%d7"},
        FormatCase{"ControlCharactersInText", "%s", {"a\tb\r\nc"}, "a\tb\r\nc"},
        FormatCase{"FirstPieceName", "%s%d", {"OUT", 0}, "OUT0"},
        FormatCase{"LastPieceName", "%s%d", {"OUT", 255}, "OUT255"},
        FormatCase{"ProgressLine", kProgress, {"OUT0", 11}, "OUT0 -> 11  \r"},
        FormatCase{"Announcement",
                   kAnnouncement,
                   {"big.txt", 500},
                   "..splitting big.txt (500 lines each)\n"},
        FormatCase{"PercentBeforeAnotherCharacter", "100%x", {}, "100%x"},
        FormatCase{"DoublePercent", "%%d", {5}, "%%d"},
        FormatCase{"PercentAtTheEnd", "50%", {}, "50%"},
        FormatCase{"DirectivesWithoutValues", "%d and %s", {}, "%d and %s"},
        FormatCase{"NumberForAText", "%s", {5}, "%s"},
        FormatCase{"TextForANumber", "%d", {"x"}, "%d"}),
    CaseName());

class SmallField : public ::testing::TestWithParam<std::size_t> {};

TEST_P(SmallField, IsNeverOverrunAndTheCountStaysWhatWasProduced) {
  const std::size_t size = GetParam();
  std::array<char, 16> memory;
  memory.fill('#');
  // The field is the front part of a larger array, so a byte stored beyond it lands in the filler
  // and is found by the loop below.
  const std::span<char> field(memory.data(), size);
  EXPECT_EQ(format_into_field(field, "%s%d", "OUT", 255), 6);
  // One byte is kept for the terminator: size 4 stores OUT, size 6 stores OUT25, size 7 the whole
  // OUT255. Size 0 is set apart because size - 1 would wrap to a huge number.
  const std::size_t stored = size == 0 ? 0 : std::min<std::size_t>(size - 1, 6);
  EXPECT_EQ(std::string(memory.data(), stored),
            std::string("OUT255").substr(0, stored));
  if (size > 0) {
    EXPECT_EQ(memory[stored], '\0');
  }
  for (std::size_t i = size; i < memory.size(); ++i) {
    EXPECT_EQ(memory[i], '#') << "byte " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, SmallField,
                         ::testing::Values(0U, 1U, 4U, 6U, 7U),
                         [](const auto& test) {
                           return "Of" + std::to_string(test.param);
                         });

TEST(FormatText, LongerThanSixtyFourKibibytesIsReadToItsEnd) {
  // The directive stands at offset 66000, past 65536, so a 16-bit index into the format would wrap
  // before reaching it.
  const std::string format = std::string(66000, 'a') + "%sZ";
  std::string field(66010, '#');
  EXPECT_EQ(format_into_field(std::span<char>(field), format.c_str(), "X"),
            66002);
  // Offsets 65998 and 65999 hold the last two a's, 66000 the X, 66001 the Z and 66002 the
  // terminator.
  EXPECT_EQ(field.substr(65998, 5), std::string("aaXZ") + '\0');
}

}  // namespace
}  // namespace karvo::textio
