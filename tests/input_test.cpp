// The text input stream over the fake DOS, and over real files where the
// host decides (a refill boundary inside CR LF, names that cannot be opened).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "fake_dos.h"
#include "host_file.h"
#include "native_dos.h"
#include "textio/runtime.h"
#include "write_string.h"

namespace karvo::textio {
namespace {

using namespace std::string_literals;
using testing::Call;
using testing::FakeAllocator;
using testing::FakeDos;
using testing::Function;
using testing::write_string;

// The count includes the terminating zero byte, so a read line with 255 delivers at most 254
// characters. Change the two constants together, since the expected chunks in the tables below are
// written out for 254.
constexpr int32_t kCount = 255;
constexpr std::size_t kMostInChunk = 254;

// What one read line gave: the chunk (none when it returned none) and the
// end-of-input indicator right after it.
struct Read {
  // An empty optional and an empty string are different results: a count of 1 gives a chunk of no
  // characters, while a read line that returned null gives no chunk at all.
  std::optional<std::string> chunk;
  bool end_of_input = false;
  bool operator==(const Read&) const = default;
};

Read chunk(const std::string& text, bool end_of_input) {
  return {text, end_of_input};
}
// The usual none, with the end-of-input indicator set. A read line stopped by a DOS error returns
// none with the indicator clear, and those tests spell out Read{std::nullopt, false} instead.
Read none() { return {std::nullopt, true}; }

// Bytes outside 0x20 to 0x7E come out as \xHH, so "a\r" prints as a\x0D. The backslash is escaped
// too, as \x5C, so a printed escape can't be mistaken for text that was in the input.
std::string escaped(const std::string& bytes) {
  std::ostringstream out;
  for (const char c : bytes) {
    // Through unsigned char a byte such as 0xFF gives the digit indexes 15 and 15; where char is
    // signed, the plain value would be negative and index before the table.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
      out << c;
    } else {
      static const char kDigits[] = "0123456789ABCDEF";
      out << "\\x" << kDigits[byte >> 4] << kDigits[byte & 0x0F];
    }
  }
  return out.str();
}

// GoogleTest finds the PrintTo overloads by argument lookup, so each has to stay in the namespace
// of its type. A chunk "ab" at the end of input prints as chunk("ab", 2, end).
void PrintTo(const Read& read, std::ostream* out) {
  if (read.chunk) {
    *out << "chunk(\"" << escaped(*read.chunk) << "\", " << read.chunk->size();
  } else {
    *out << "none(";
  }
  *out << (read.end_of_input ? ", end)" : ")");
}

// One read line, by default with the count the piece loop passes, into a
// buffer of count bytes filled with a marker, so that a missing terminating
// zero byte shows, and followed by guard bytes that must stay as they are.
constexpr std::size_t kGuard = 32;
// No expected text depends on this value. It only has to differ from the zero byte, and the guard
// check counts that all 32 guard bytes still hold it.
constexpr char kMarker = 0x55;

// Makes one read line call and checks what holds for every call: nothing written past count, the
// returned pointer is the buffer itself, the length lies in 0 to count - 1, and a zero byte
// follows the text. The comparison of the contents is left to the caller.
Read read_once(Runtime& runtime, Stream& stream, int32_t count = kCount) {
  std::vector<char> buffer(static_cast<std::size_t>(count) + kGuard, kMarker);
  // Starts out of range, so a read line that returns a chunk without setting the length fails the
  // check below rather than passing as an empty chunk.
  int32_t length = -1;
  const char* got = runtime.read_line(buffer.data(), count, stream, length);
  const auto guard_start = buffer.begin() + count;
  EXPECT_EQ(std::count(guard_start, buffer.end(), kMarker),
            static_cast<std::ptrdiff_t>(kGuard))
      << "a byte past count was changed";
  // The indicator is taken before anything else touches the stream, because it belongs to this one
  // call and the next read line may change it.
  Read read{std::nullopt, end_of_input(stream)};
  if (got != nullptr) {
    EXPECT_EQ(got, buffer.data());
    EXPECT_GE(length, 0);
    EXPECT_LT(length, count);
    // The EXPECT lines above only record a failure and go on, so a length out of range has to
    // leave here, before it is used as an index into the buffer.
    if (length < 0 || length >= count) return read;
    EXPECT_EQ(buffer[static_cast<std::size_t>(length)], '\0')
        << "no zero byte after the chunk";
    // Built from the reported length and not up to the first zero byte, so a zero byte that is
    // part of the line stays in the chunk and can be compared.
    read.chunk.emplace(buffer.data(), static_cast<std::size_t>(length));
  }
  return read;
}

// Makes exactly the given number of calls and doesn't stop at a none, since after a 0x1A a none
// can be followed by more chunks. Callers pass the size of their expected list, which makes the
// two lists comparable element by element.
std::vector<Read> read_calls(Runtime& runtime, Stream& stream,
                             std::size_t calls, int32_t count = kCount) {
  std::vector<Read> reads;
  for (std::size_t i = 0; i < calls; ++i) {
    reads.push_back(read_once(runtime, stream, count));
  }
  return reads;
}

// The runtime works on the fake DOS and allocator beside it, so they are declared first and
// destroyed last. Limits, failures and refusals may be set on them at any time, and act on the
// calls the runtime makes afterwards.
struct Bench {
  FakeDos dos;
  FakeAllocator allocator;
  Runtime runtime{dos, allocator};

  // Always uses the one name in.txt, so a bench serves one such input. The result is null when the
  // open fails, which the callers assert before they use the stream.
  Stream* open(const std::string& content) {
    dos.add_file("in.txt", content);
    return runtime.open_for_reading("in.txt", "r");
  }
  // Every DOS read recorded since the start or the last clear_calls, including those that answered
  // 0 at the end of input and those that failed. Tests count them to see how often DOS was asked.
  std::vector<Call> reads() const { return dos.calls_of(Function::kRead); }
};

// Runs through a to z and round again, starting at the letter numbered from: letters(3, 25) is
// "zab". A different start for each line makes a repeated, lost or swapped line show in the
// comparison.
std::string letters(std::size_t length, std::size_t from = 0) {
  std::string text;
  for (std::size_t i = 0; i < length; ++i) {
    text += static_cast<char>('a' + (from + i) % 26);
  }
  return text;
}

// ---------------------------------------------------------------------------
// The chunks and the end-of-input indicator, read line after read line, up to
// and including the first none after the input is used up.

struct EdgeCase {
  // Becomes part of the test's name, so it must be unique in the table and hold only letters and
  // digits.
  const char* name;
  std::string input;
  std::vector<Read> reads;
};

void PrintTo(const EdgeCase& edge, std::ostream* out) { *out << edge.name; }

// Both strings stand above the table because it is built from them at start-up, and variables of
// one source file are initialized in the order they are written.
const std::string k254 = letters(254);
const std::string k300 = letters(300);

// Two rules explain the rows. A CR is dropped and the byte after it taken as it is, so "a\r\r\n"
// gives a, CR, LF. A 0x1A ends the text for one call, yet reading can go on behind it with the
// indicator still set, hence chunk("cd\n", true). A chunk filled to 254 stops without looking
// further, so its indicator stays clear even at the very end. Literals are split after \x1A where
// a hex digit follows, which would otherwise join the escape.
const EdgeCase kEdgeCases[] = {
    {"TwoLinesWithCrLf",
     "abc\r\ndef\r\n",
     {chunk("abc\n", false), chunk("def\n", false), none()}},
    {"LastLineWithoutLineFeed",
     "abc\r\nxyz",
     {chunk("abc\n", false), chunk("xyz", true), none()}},
    {"LastLineEndsInBareLineFeed", "abc\n", {chunk("abc\n", false), none()}},
    {"LoneCarriageReturnVanishes", "a\rb\n", {chunk("ab\n", false), none()}},
    {"CrCrLfKeepsOneCr", "a\r\r\n", {chunk("a\r\n", false), none()}},
    {"RunOfFourCrsKeepsEverySecond",
     "a\r\r\r\r\n",
     {chunk("a\r\r\n", false), none()}},
    {"CrAtEndOfFileVanishes", "abc\r", {chunk("abc", true), none()}},
    {"CrCrAtEndOfFileKeepsOne", "abc\r\r", {chunk("abc\r", true), none()}},
    {"CrBeforeEndOfTextVanishes",
     "ab\r\x1A"
     "cd\n",
     {chunk("ab", true), chunk("cd\n", true), none()}},
    {"LineOf300Characters",
     k300 + "\r\n",
     {chunk(k300.substr(0, 254), false), chunk(k300.substr(254) + "\n", false),
      none()}},
    {"LineOf254CharactersThenCrLf",
     k254 + "\r\n",
     {chunk(k254, false), chunk("\n", false), none()}},
    {"Exactly254CharactersAtEnd", k254, {chunk(k254, false), none()}},
    {"FullChunkLeavesEndOfTextForNextRead",
     k254 + "\x1Az",
     {chunk(k254, false), none(), chunk("z", true), none()}},
    {"EmptyFile", "", {none()}},
    {"OnlyEndOfText", "\x1A", {none()}},
    {"EndOfTextAtLineStart",
     "abc\r\n\x1A"
     "def\r\n",
     {chunk("abc\n", false), none(), chunk("def\n", true), none()}},
    {"EndOfTextInsideLine",
     "ab\x1A"
     "cd\r\n",
     {chunk("ab", true), chunk("cd\n", true), none()}},
    {"TwoEndOfTextsInARow",
     "a\x1A\x1A"
     "b",
     {chunk("a", true), none(), chunk("b", true), none()}},
    {"ZeroByteInsideLineIsKept", "a\0b\n"s, {chunk("a\0b\n"s, false), none()}},
    {"HighAndControlBytesPass",
     "\x01\x7F\x80\xFE\xFF\t\x1B\x0C\n",
     {chunk("\x01\x7F\x80\xFE\xFF\t\x1B\x0C\n", false), none()}},
    {"EmptyLines", "\r\n\n", {chunk("\n", false), chunk("\n", false), none()}},
};

// How the stream gets its bytes: buffered, from a DOS that hands over one
// byte per read, or without buffer memory.
enum class Supply { kBuffered, kOneByteReads, kNoBufferMemory };

// Indexed by the enumerator's value, so the order must be the same as in Supply.
const char* const kSupplyNames[] = {"Buffered", "OneByteReads",
                                    "NoBufferMemory"};

void PrintTo(Supply supply, std::ostream* out) {
  *out << kSupplyNames[static_cast<int>(supply)];
}

// Combine pairs every edge case with every supply, so the expected chunks must be the same however
// the bytes arrive. A new row in the table is thereby run with all of the supplies.
class ReadLineCases
    : public ::testing::TestWithParam<std::tuple<EdgeCase, Supply>> {};

TEST_P(ReadLineCases, GiveTheChunksAndIndicator) {
  const auto& [edge, supply] = GetParam();
  Bench bench;
  if (supply == Supply::kOneByteReads) bench.dos.limit_read(1);
  if (supply == Supply::kNoBufferMemory) {
    // Takes effect at the first read line, where the buffer is asked for; opening the stream still
    // succeeds because only buffer requests are refused, not the one for the record.
    bench.allocator.refuse(Purpose::kBuffer);
  }
  Stream* stream = bench.open(edge.input);
  ASSERT_NE(stream, nullptr);

  EXPECT_EQ(read_calls(bench.runtime, *stream, edge.reads.size()), edge.reads);
  EXPECT_FALSE(has_error(*stream));

  // What the runtime asks for, not what it gets: with one-byte reads it still asks for a whole
  // buffer and DOS hands over less. Only without buffer memory does the request itself shrink to
  // one byte.
  const std::uint32_t asked =
      supply == Supply::kNoBufferMemory ? 1 : kFileBufferSize;
  std::size_t delivered = 0;
  for (const Call& call : bench.reads()) {
    EXPECT_EQ(call.count, asked);
    delivered += static_cast<std::size_t>(call.answer.value);
  }
  // The answers add up to the input's size, so no byte was read twice or left behind. Dropped
  // bytes count too: "abc\r\ndef\r\n" delivers 10 although the chunks hold 8 characters.
  EXPECT_EQ(delivered, edge.input.size());
}

// Gives names such as EmptyFile_OneByteReads. Both parts are needed, as each edge case occurs once
// per supply and test names must not repeat.
std::string read_line_case_name(
    const ::testing::TestParamInfo<ReadLineCases::ParamType>& p) {
  return std::string(std::get<0>(p.param).name) + "_" +
         kSupplyNames[static_cast<int>(std::get<1>(p.param))];
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadLineCases,
    ::testing::Combine(::testing::ValuesIn(kEdgeCases),
                       ::testing::Values(Supply::kBuffered,
                                         Supply::kOneByteReads,
                                         Supply::kNoBufferMemory)),
    read_line_case_name);

// ---------------------------------------------------------------------------
// Boundaries.

TEST(ReadLineBoundaries, CrLfSplitBetweenTwoRefillsGivesOneLineFeed) {
  Bench bench;
  // With four bytes per read, DOS delivers "abc\r", then "\ndef", then "\r\n". The CR is the last
  // byte of the first read, so the runtime must fetch more before it can tell what follows it.
  bench.dos.limit_read(4);
  Stream* stream = bench.open("abc\r\ndef\r\n");
  ASSERT_NE(stream, nullptr);

  EXPECT_EQ(read_once(bench.runtime, *stream), chunk("abc\n", false));
  // The first refill ended with the CR; its LF came from the second.
  ASSERT_EQ(bench.reads().size(), 2u);
  EXPECT_EQ(read_calls(bench.runtime, *stream, 2),
            (std::vector<Read>{chunk("def\n", false), none()}));
}

struct LongLineCase {
  // Counts the letters only, while chunk_sizes also covers the line feed, so the sizes add up to
  // length + 1: for 254 letters they are 254 and 1, the second chunk being a lone line feed.
  std::size_t length;
  std::vector<std::size_t> chunk_sizes;
};

void PrintTo(const LongLineCase& line, std::ostream* out) {
  *out << "line of " << line.length;
}

class LongLines : public ::testing::TestWithParam<LongLineCase> {};

TEST_P(LongLines, SplitIntoChunksOf254) {
  const std::string line = letters(GetParam().length);
  Bench bench;
  Stream* stream = bench.open(line + "\r\nnext\r\n");
  ASSERT_NE(stream, nullptr);

  std::vector<Read> expected;
  const std::string text = line + "\n";
  std::size_t from = 0;
  for (const std::size_t size : GetParam().chunk_sizes) {
    // No chunk here has the indicator set, because another line follows the long one. That line
    // also shows that splitting neither eats into nor repeats the text behind it.
    expected.push_back(chunk(text.substr(from, size), false));
    from += size;
  }
  // Checks the table, not the runtime: sizes that don't add up to the line and its line feed would
  // otherwise build a wrong expectation and blame the read.
  ASSERT_EQ(from, text.size());
  expected.push_back(chunk("next\n", false));
  expected.push_back(none());
  EXPECT_EQ(read_calls(bench.runtime, *stream, expected.size()), expected);
}

INSTANTIATE_TEST_SUITE_P(Lengths, LongLines,
                         ::testing::Values(LongLineCase{253, {254}},
                                           LongLineCase{254, {254, 1}},
                                           LongLineCase{255, {254, 2}},
                                           LongLineCase{508, {254, 254, 1}},
                                           LongLineCase{509, {254, 254, 2}}),
                         [](const auto& p) {
                           return "Line" + std::to_string(p.param.length);
                         });

class EndOfTextAtBufferEdge : public ::testing::TestWithParam<std::size_t> {};

// Lines of 63 letters and a line feed, cut at the place of the 0x1A: at 4095
// it stands inside a line as the last byte of the first buffer, at 4096 at a
// line start as the first byte of the second.
TEST_P(EndOfTextAtBufferEdge, EndsTheTextAndReadingGoesOnAfterIt) {
  const std::size_t position = GetParam();
  const std::string line = letters(63) + "\n";
  std::string input;
  while (input.size() < position) input += line;
  // The loop above goes to the first whole line at or past the position, and the cut makes it
  // exact. For 4095 it builds 64 lines, 4096 bytes, and drops the last line feed.
  input.resize(position);
  // Two literals, since in one the a and f of "after" would be read as further digits of the hex
  // escape.
  input +=
      "\x1A"
      "after\r\n";

  // Full lines before the 0x1A: 4095 / 64 gives 63 with 63 letters left over, which become a chunk
  // with the indicator set. 4096 / 64 gives 64 and nothing left, so the read line that meets the
  // 0x1A returns none.
  std::vector<Read> expected(position / line.size(), chunk(line, false));
  const std::size_t partial = position % line.size();
  expected.push_back(partial == 0 ? none()
                                  : chunk(line.substr(0, partial), true));
  // The indicator, once set by the 0x1A, isn't cleared by reading on, so this line carries it
  // although it is complete and ends in a line feed.
  expected.push_back(chunk("after\n", true));
  expected.push_back(none());

  Bench bench;
  Stream* stream = bench.open(input);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(read_calls(bench.runtime, *stream, expected.size()), expected);
}

INSTANTIATE_TEST_SUITE_P(Positions, EndOfTextAtBufferEdge,
                         ::testing::Values(0u, 4095u, 4096u),
                         [](const auto& p) {
                           return "At" + std::to_string(p.param);
                         });

// ---------------------------------------------------------------------------
// DOS traffic and the buffer.

TEST(InputBuffer, MadeAtFirstReadLineAndFilledOnlyWhenEmpty) {
  Bench bench;
  std::string input;
  for (std::size_t i = 0; i < 100; ++i) input += letters(98, i) + "\r\n";
  ASSERT_EQ(input.size(), 10000u);
  Stream* stream = bench.open(input);
  ASSERT_NE(stream, nullptr);
  // Opening alone takes no buffer memory and reads nothing, so a test may still arrange refusals,
  // limits or failures between the open and the first read line.
  EXPECT_EQ(bench.allocator.requests(Purpose::kBuffer), 0);
  EXPECT_TRUE(bench.reads().empty());

  for (std::size_t i = 0; i < 100; ++i) {
    ASSERT_EQ(read_once(bench.runtime, *stream),
              chunk(letters(98, i) + "\n", false));
  }
  EXPECT_EQ(read_once(bench.runtime, *stream), none());
  EXPECT_EQ(stream->buffer_size, kFileBufferSize);
  EXPECT_EQ(bench.allocator.requests(Purpose::kBuffer), 1);

  std::vector<std::int64_t> delivered;
  for (const Call& call : bench.reads()) {
    EXPECT_EQ(call.count, kFileBufferSize);
    delivered.push_back(call.answer.value);
  }
  // 10000 bytes are two full buffers of 4096 and the remaining 1808. The 0 is the read that finds
  // the end; a short answer such as 1808 isn't itself taken for the end.
  EXPECT_EQ(delivered, (std::vector<std::int64_t>{4096, 4096, 1808, 0}));

  // At the end every read line asks DOS again.
  EXPECT_EQ(read_once(bench.runtime, *stream), none());
  EXPECT_EQ(bench.reads().size(), 5u);
}

TEST(InputBuffer, NoBufferMemoryReadsOneBytePerDosRead) {
  Bench bench;
  bench.allocator.refuse(Purpose::kBuffer);
  Stream* stream = bench.open("ab\r\ncd");
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(
      read_calls(bench.runtime, *stream, 3),
      (std::vector<Read>{chunk("ab\n", false), chunk("cd", true), none()}));
  // The refusal isn't an error: the stream falls back to a buffer of one byte and is marked as
  // unbuffered, and the chunks are the same as with a full buffer.
  EXPECT_EQ(stream->buffer_size, 1u);
  EXPECT_NE(stream->flags & kNoBuffering, 0);
  // One read per byte, and one for each look past the end.
  EXPECT_EQ(bench.reads().size(), 6u + 2u);
}

// ---------------------------------------------------------------------------
// Device input.

TEST(DeviceInput, IsLineBufferedAndReadInUpTo134Bytes) {
  Bench bench;
  std::string input;
  for (std::size_t i = 0; i < 5; ++i) input += letters(58, i) + "\r\n";
  bench.dos.add_device("COM1", input);
  Stream* stream = bench.runtime.open_for_reading("COM1", "r");
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->flags & (kDevice | kLineBuffering),
            kDevice | kLineBuffering);

  // Five lines of 60 bytes make 300, delivered as 134, 134 and 32. The third line covers bytes 120
  // to 179, so it runs over the end of the first buffer at 134 and needs a refill in its middle.
  for (std::size_t i = 0; i < 5; ++i) {
    ASSERT_EQ(read_once(bench.runtime, *stream),
              chunk(letters(58, i) + "\n", false));
  }
  EXPECT_EQ(read_once(bench.runtime, *stream), none());
  EXPECT_EQ(stream->buffer_size, kDeviceBufferSize);
  std::vector<std::int64_t> delivered;
  for (const Call& call : bench.reads()) {
    EXPECT_EQ(call.count, kDeviceBufferSize);
    delivered.push_back(call.answer.value);
  }
  EXPECT_EQ(delivered, (std::vector<std::int64_t>{134, 134, 32, 0}));
}

// The index in the call record of the first read from a handle at or after
// the given call.
std::size_t next_read(const std::vector<Call>& calls, dos::Handle handle,
                      std::size_t from) {
  // Gives calls.size() when there is no such read, so the caller has to check the result before
  // using it as an index.
  while (from < calls.size() && !(calls[from].function == Function::kRead &&
                                  calls[from].handle == handle)) {
    ++from;
  }
  return from;
}

// The parameter tells whether the input stream gets its buffer. The flush has to come before the
// DOS read on both paths, with a buffer to fill and with single bytes.
class DevicePendingOutput : public ::testing::TestWithParam<bool> {};

// Console output and a printer stream hold output without a line feed; a
// piece file holds output too but is no device and is left alone.
TEST_P(DevicePendingOutput, IsFlushedBeforeEachDeviceRead) {
  const bool input_has_buffer_memory = GetParam();
  Bench bench;
  bench.dos.add_device("PRN");
  bench.dos.add_device("COM1", "y\r\nz\r\n");
  // Three bytes are exactly one line, "y\r\n". The second line is thus not yet in the buffer after
  // the first, and reading it forces another DOS read, before which new output must go out.
  bench.dos.limit_read(3);
  Stream& console = bench.runtime.standard_output();
  Stream* printer = bench.runtime.open_for_writing("PRN", "w");
  Stream* piece = bench.runtime.open_for_writing("OUT0", "w");
  ASSERT_NE(printer, nullptr);
  ASSERT_NE(piece, nullptr);
  ASSERT_EQ(write_string(bench.runtime, "OUT0 -> 1  \r", console), 12);
  ASSERT_EQ(write_string(bench.runtime, "p", *printer), 1);
  ASSERT_EQ(write_string(bench.runtime, "piece", *piece), 5);
  if (!input_has_buffer_memory) {
    // Refuses just the next buffer request, which is the input stream's. The outputs wrote before
    // this and keep their buffers; had theirs been refused, nothing would be pending and the test
    // would show nothing.
    bench.allocator.refuse(
        Purpose::kBuffer,
        static_cast<std::size_t>(bench.allocator.requests(Purpose::kBuffer)) +
            1);
  }
  Stream* input = bench.runtime.open_for_reading("COM1", "r");
  ASSERT_NE(input, nullptr);
  ASSERT_TRUE(bench.dos.console_output().empty());
  // Drops the calls made by the opens, so that index 0 below is the first call the read line
  // itself makes.
  bench.dos.clear_calls();

  EXPECT_EQ(read_once(bench.runtime, *input), chunk("y\n", false));
  const std::size_t first_read = next_read(bench.dos.calls(), input->handle, 0);
  ASSERT_LT(first_read, bench.dos.calls().size());
  std::vector<std::string> written;
  for (std::size_t i = 0; i < first_read; ++i) {
    const Call& call = bench.dos.calls()[i];
    if (call.function == Function::kWrite) {
      EXPECT_NE(call.handle, piece->handle) << "a file is no device";
      written.push_back(call.data);
    }
  }
  // Sorted because the test requires both outputs to be written before the read, but not in which
  // order the runtime visits the streams.
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, (std::vector<std::string>{"OUT0 -> 1  \r", "p"}));
  EXPECT_EQ(bench.dos.console_output(), "OUT0 -> 1  \r");

  // The second line needs a read of its own, and the new progress line goes
  // out before it.
  ASSERT_EQ(write_string(bench.runtime, "OUT0 -> 2  \r", console), 12);
  bench.dos.clear_calls();
  EXPECT_EQ(read_once(bench.runtime, *input), chunk("z\n", false));
  const auto& calls = bench.dos.calls();
  ASSERT_GE(calls.size(), 2u);
  // The printer's text went out before the first read, so this time the console holds the only
  // pending device output and its write must be the very first call, directly followed by the
  // read.
  EXPECT_EQ(calls[0].function, Function::kWrite);
  EXPECT_EQ(calls[0].data, "OUT0 -> 2  \r");
  EXPECT_EQ(calls[1].function, Function::kRead);
  EXPECT_EQ(bench.dos.console_output(), "OUT0 -> 1  \rOUT0 -> 2  \r");
  // The "piece" text is still waiting in its stream's buffer after both reads, so the file has
  // been created but holds nothing yet.
  EXPECT_EQ(bench.dos.content("OUT0"), "");
}

INSTANTIATE_TEST_SUITE_P(Input, DevicePendingOutput, ::testing::Bool(),
                         [](const auto& p) {
                           return p.param ? "Buffered" : "NoBufferMemory";
                         });

TEST(DeviceInput, FileReadLeavesPendingConsoleOutputAlone) {
  Bench bench;
  ASSERT_EQ(write_string(bench.runtime, "OUT0 -> 1  \r",
                         bench.runtime.standard_output()),
            12);
  Stream* stream = bench.open("abc\r\n");
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(read_once(bench.runtime, *stream), chunk("abc\n", false));
  // Only reads from a device flush pending device output. Here the progress line stays in its
  // buffer although DOS is asked for file data.
  EXPECT_TRUE(bench.dos.calls_of(Function::kWrite).empty());
  EXPECT_TRUE(bench.dos.console_output().empty());
}

TEST(DeviceInput, NullDeviceOpensAndEndsAtOnce) {
  Bench bench;
  bench.dos.add_null_device("NUL");
  Stream* stream = bench.runtime.open_for_reading("NUL", "r");
  ASSERT_NE(stream, nullptr);
  EXPECT_NE(stream->flags & kDevice, 0);
  EXPECT_EQ(read_once(bench.runtime, *stream), none());
  EXPECT_FALSE(has_error(*stream));
}

// ---------------------------------------------------------------------------
// Opening.

TEST(OpenForReading, SkipsLeadingBlanksAndChangesNothing) {
  Bench bench;
  bench.dos.add_file("data.txt", "abc\r\n");
  Stream* stream = bench.runtime.open_for_reading("   data.txt", "r");
  ASSERT_NE(stream, nullptr);
  const auto opens = bench.dos.calls_of(Function::kOpen);
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_EQ(opens[0].name, "data.txt");
  EXPECT_EQ(opens[0].mode, 0);
  // Compared as a whole, not by single bits: a freshly opened file carries the reading flag and
  // nothing else, neither a device mark nor a buffering mode.
  EXPECT_EQ(stream->flags, kReading);
  EXPECT_EQ(stream->buffer, nullptr);
  EXPECT_EQ(stream->fill_count, 0u);

  EXPECT_EQ(read_calls(bench.runtime, *stream, 2),
            (std::vector<Read>{chunk("abc\n", false), none()}));
  EXPECT_EQ(bench.runtime.close(stream), 0);
  EXPECT_EQ(bench.dos.content("data.txt"), "abc\r\n");
  EXPECT_TRUE(bench.dos.calls_of(Function::kCreate).empty());
  EXPECT_TRUE(bench.dos.calls_of(Function::kWrite).empty());
}

struct FailedOpenCase {
  const char* name;
  const char* path;
};

void PrintTo(const FailedOpenCase& open, std::ostream* out) {
  *out << open.name;
}

class FailedOpen : public ::testing::TestWithParam<FailedOpenCase> {};

TEST_P(FailedOpen, GivesNoneAndCreatesNothing) {
  Bench bench;
  bench.dos.add_directory("dir");
  bench.dos.add_file("data.txt", "abc\n");
  EXPECT_EQ(bench.runtime.open_for_reading(GetParam().path, "r"), nullptr);
  EXPECT_TRUE(bench.dos.calls_of(Function::kCreate).empty());
  // The failed open leaves no DOS handle behind, also for the directory, where a name exists but
  // can't be read.
  EXPECT_EQ(bench.dos.open_handle_count(), 0);

  // The record taken is kept for the next open.
  EXPECT_NE(bench.runtime.open_for_reading("data.txt", "r"), nullptr);
  EXPECT_EQ(bench.allocator.requests(Purpose::kRecord), 1);
}

// data.txt does exist in this test, so the last case fails only because the tab is kept as part of
// the name. Skipping any white space, and not just blanks, would open the file.
INSTANTIATE_TEST_SUITE_P(
    Names, FailedOpen,
    ::testing::Values(FailedOpenCase{"MissingFile", "missing.txt"},
                      FailedOpenCase{"MissingDirectory", "nodir/data.txt"},
                      FailedOpenCase{"Directory", "dir"},
                      FailedOpenCase{"LeadingTabIsPartOfName", "\tdata.txt"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(OpenForReading, FailsWithoutRecordMemoryBeforeAskingDos) {
  Bench bench;
  bench.dos.add_file("data.txt", "abc\n");
  bench.allocator.refuse(Purpose::kRecord);
  EXPECT_EQ(bench.runtime.open_for_reading("data.txt", "r"), nullptr);
  // The record is obtained before DOS is asked, so on a refusal there is no open handle that would
  // have to be given back.
  EXPECT_TRUE(bench.dos.calls_of(Function::kOpen).empty());
}

// ---------------------------------------------------------------------------
// Faults and the indicators.

TEST(ReadFaults, ErrorInsideAChunkGivesNoneAndALaterReadAsksAgain) {
  Bench bench;
  bench.dos.limit_read(3);
  // The second read fails once. DOS delivers "abc", then the fault, then "def", so the fault
  // strikes when the chunk already has three characters in it.
  bench.dos.fail_function(Function::kRead, 2, dos::kReadFault);
  Stream* stream = bench.open("abcdef\r\nghi\r\n");
  ASSERT_NE(stream, nullptr);

  // The three characters already taken are lost with the failed call: the next chunk starts at
  // "def", not at "abc". The clear end-of-input indicator is what tells this none from the end.
  EXPECT_EQ(read_once(bench.runtime, *stream), (Read{std::nullopt, false}));
  EXPECT_TRUE(has_error(*stream));
  EXPECT_EQ(bench.reads().size(), 2u);

  // The failed read took nothing, so reading goes on at "def"; the error
  // indicator stays set.
  EXPECT_EQ(read_calls(bench.runtime, *stream, 3),
            (std::vector<Read>{chunk("def\n", false), chunk("ghi\n", false),
                               none()}));
  EXPECT_TRUE(has_error(*stream));
}

TEST(ReadFaults, EarlierErrorDoesNotTurnALastChunkIntoNone) {
  Bench bench;
  bench.dos.fail_function(Function::kRead, 1, dos::kReadFault);
  Stream* stream = bench.open("abc");
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(read_once(bench.runtime, *stream), (Read{std::nullopt, false}));
  // The error indicator is still set from the first call while this one ends at the end of input.
  // Whether a chunk is returned must therefore depend on a fault in the same call, not on the
  // indicator.
  EXPECT_EQ(read_calls(bench.runtime, *stream, 2),
            (std::vector<Read>{chunk("abc", true), none()}));
  EXPECT_TRUE(has_error(*stream));
}

TEST(ReadFaults, LastingErrorAsksDosAtEveryReadLine) {
  Bench bench;
  // The last argument makes the failure last from the first read onwards. Each read line then
  // costs exactly one DOS read: the runtime neither repeats it within a call nor gives up asking
  // in later ones.
  bench.dos.fail_function(Function::kRead, 1, dos::kReadFault, true);
  Stream* stream = bench.open("abc\n");
  ASSERT_NE(stream, nullptr);
  for (std::size_t i = 1; i <= 3; ++i) {
    EXPECT_EQ(read_once(bench.runtime, *stream), (Read{std::nullopt, false}));
    EXPECT_EQ(bench.reads().size(), i);
  }
  EXPECT_TRUE(has_error(*stream));
}

TEST(ReadFaults, StreamNotOpenForReadingSetsTheErrorIndicator) {
  Bench bench;
  Stream& output = bench.runtime.standard_output();
  // The stream is refused before DOS is involved: the answer is -1, the same value as for no
  // character, and only the error indicator tells the reason.
  EXPECT_EQ(bench.runtime.read_character(output), -1);
  EXPECT_TRUE(has_error(output));
  EXPECT_TRUE(bench.reads().empty());
}

// ---------------------------------------------------------------------------
// Close.

struct CloseCase {
  const char* name;
  std::string input;
  // Counts read line calls, not lines with text. AtTheEnd needs three for two lines, the third
  // being the none that meets the end.
  std::size_t lines_read;
  // Counts bytes of the input, dropped ones included. After the first line of "abc\r\ndef\r\n" it
  // is 5, though the buffer already took all 10 from DOS. With "ab\x1A" it is 3, as the 0x1A that
  // ended the text counts as taken.
  std::int64_t position;
};

void PrintTo(const CloseCase& close, std::ostream* out) { *out << close.name; }

class CloseOfReadStream : public ::testing::TestWithParam<CloseCase> {};

TEST_P(CloseOfReadStream, SetsDosPositionToFirstByteNotTaken) {
  Bench bench;
  Stream* stream = bench.open(GetParam().input);
  ASSERT_NE(stream, nullptr);
  read_calls(bench.runtime, *stream, GetParam().lines_read);
  bench.dos.clear_calls();

  EXPECT_EQ(bench.runtime.close(stream), 0);
  const auto moves = bench.dos.calls_of(Function::kMoveFilePosition);
  // Close moves the position twice, and the second move sets the final place, counted from the
  // start of the file. In the InSecondBuffer case that is 17 * 254 = 4318, past the first 4096
  // bytes.
  ASSERT_EQ(moves.size(), 2u);
  EXPECT_EQ(moves[1].origin, dos::Origin::kStart);
  EXPECT_EQ(moves[1].distance, GetParam().position);
  EXPECT_EQ(bench.dos.open_handle_count(), 0);
  EXPECT_EQ(bench.allocator.held(Purpose::kBuffer), 0);
  EXPECT_TRUE(bench.dos.calls_of(Function::kWrite).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CloseOfReadStream,
    ::testing::Values(CloseCase{"BeforeAnyRead", "abc\r\ndef\r\n", 0, 0},
                      CloseCase{"AfterFirstLine", "abc\r\ndef\r\n", 1, 5},
                      CloseCase{"AfterEndOfTextInsideLine",
                                "ab\x1A"
                                "cd\n",
                                1, 3},
                      CloseCase{"AtTheEnd", "abc\r\ndef\r\n", 3, 10},
                      CloseCase{"InSecondBuffer", letters(5000) + "\n", 17,
                                17 * 254}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(CloseOfReadStream, RefusedByDosGivesMinusOneAndReleasesAll) {
  Bench bench;
  Stream* stream = bench.open("abc\n");
  ASSERT_NE(stream, nullptr);
  read_once(bench.runtime, *stream);
  bench.dos.fail_function(Function::kClose, 1, dos::kInvalidHandle);
  // A refused close is reported but doesn't stop the clean-up: the buffer is released all the
  // same. The stream counts as closed afterwards, so closing it again gives -1 as well.
  EXPECT_EQ(bench.runtime.close(stream), -1);
  EXPECT_EQ(bench.allocator.held(Purpose::kBuffer), 0);
  EXPECT_EQ(bench.runtime.close(stream), -1);
}

// ---------------------------------------------------------------------------
// Random inputs against an independent model of the two text rules.

std::vector<int> tokens_of(const std::string& input) {
  // One token per character that counts: the byte's value, or -1 for a 0x1A, which keeps the end
  // mark apart from every byte. "a\r\r\n" becomes a, CR, LF, and "b\r\x1A" becomes b, -1.
  std::vector<int> tokens;
  for (std::size_t i = 0; i < input.size(); ++i) {
    auto byte = static_cast<unsigned char>(input[i]);
    if (byte == '\r') {
      // Steps onto the byte after the CR, which is then taken without looking at it as a CR again.
      // A CR as the last byte has nothing after it and simply vanishes.
      if (++i == input.size()) break;
      byte = static_cast<unsigned char>(input[i]);
    }
    tokens.push_back(byte == 0x1A ? -1 : byte);
  }
  return tokens;
}

// Every read line up to the first none that finds no more data, for chunks
// of at most limit characters (limit above 0).
std::vector<Read> model_reads(const std::string& input,
                              std::size_t limit = kMostInChunk) {
  const std::vector<int> tokens = tokens_of(input);
  std::vector<Read> reads;
  std::size_t next = 0;
  // Lives across chunks and is never cleared, like the stream's indicator, whereas ended belongs
  // to the current chunk only.
  bool end_seen = false;
  for (;;) {
    std::string text;
    bool ended = false;
    // The limit is tested before the next token is looked at, so a chunk that fills up doesn't
    // notice an end right behind it; the following round then reports it as a none.
    while (text.size() < limit) {
      if (next == tokens.size() || tokens[next] < 0) {
        ended = true;
        end_seen = true;
        break;
      }
      const int byte = tokens[next++];
      text += static_cast<char>(byte);
      if (byte == '\n') break;
    }
    if (ended && text.empty()) {
      reads.push_back({std::nullopt, true});
      // A none with tokens left was caused by a 0x1A, which is skipped so that the text behind it
      // follows. Only a none at the end of the tokens finishes the list.
      if (next == tokens.size()) return reads;
      ++next;
    } else {
      // A 0x1A that ends a chunk is used up together with it. "a\x1A\x1A" and "b" therefore give
      // a, one none for the second 0x1A, b, and the final none.
      if (ended && next < tokens.size()) ++next;
      reads.push_back({text, end_seen});
    }
  }
}

std::string random_input(std::mt19937& random) {
  // Drawn separately for each of the four special bytes, so some inputs lack one of them entirely
  // while others are dense with it and produce runs such as CR CR or CR 0x1A.
  static const double kDensity[] = {0.0, 0.005, 0.05, 0.25};
  auto density = [&] {
    return kDensity[std::uniform_int_distribution<int>(0, 3)(random)];
  };
  const double cr = density(), lf = density(), sub = density(),
               zero = density();
  // About one input in eight is 4000 to 9000 bytes long, around and past the 4096-byte buffer; the
  // rest stay at 700 or below, which keeps the many rounds quick.
  const std::size_t length =
      std::uniform_int_distribution<int>(0, 7)(random) == 0
          ? std::uniform_int_distribution<std::size_t>(4000, 9000)(random)
          : std::uniform_int_distribution<std::size_t>(0, 700)(random);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::uniform_int_distribution<int> any_byte(0, 255);
  std::string input;
  for (std::size_t i = 0; i < length; ++i) {
    double r = unit(random);
    // Each step subtracts one share and the first result below zero wins. With cr 0.25 and lf
    // 0.05, a draw of 0.28 leaves 0.03 and then about -0.02, so it gives a line feed.
    if ((r -= cr) < 0) {
      input += '\r';
    } else if ((r -= lf) < 0) {
      input += '\n';
    } else if ((r -= sub) < 0) {
      input += '\x1A';
    } else if ((r -= zero) < 0) {
      input += '\0';
    } else {
      input += static_cast<char>(any_byte(random));
    }
  }
  return input;
}

TEST(ReadLineProperty, ChunksFollowTheTextRulesForRandomInputs) {
  for (const unsigned seed : {1u, 2u, 3u}) {
    // A fixed seed makes a failing round come back on the same standard library. Another library
    // may draw different inputs, as the standard leaves the algorithms of the distributions open.
    std::mt19937 random(seed);
    for (int round = 0; round < 100; ++round) {
      const std::string input = random_input(random);
      Bench bench;
      std::string supply = "buffered";
      // One draw in eight refuses the buffer, three limit the DOS reads and four leave everything
      // as it is. Limits up to 8 in even rounds split nearly every line, those up to 300 in odd
      // rounds fall at scattered places.
      switch (std::uniform_int_distribution<int>(0, 7)(random)) {
        case 0:
          bench.allocator.refuse(Purpose::kBuffer);
          supply = "no buffer memory";
          break;
        case 1:
        case 2:
        case 3: {
          const auto limit = std::uniform_int_distribution<std::uint32_t>(
              1, round % 2 == 0 ? 8 : 300)(random);
          bench.dos.limit_read(limit);
          supply = "reads of " + std::to_string(limit);
          break;
        }
        default:
          break;
      }
      SCOPED_TRACE("seed " + std::to_string(seed) + ", round " +
                   std::to_string(round) + ", " + supply + ", input \"" +
                   escaped(input.substr(0, 300)) +
                   (input.size() > 300 ? "\"..." : "\""));
      Stream* stream = bench.open(input);
      ASSERT_NE(stream, nullptr);

      std::vector<Read> expected = model_reads(input);
      // One call more than the model lists: after the none at the end, asking again must give none
      // again.
      expected.push_back(none());
      const std::vector<Read> got =
          read_calls(bench.runtime, *stream, expected.size());
      ASSERT_EQ(got, expected);

      // The same, as plain properties of what came out.
      std::string joined;
      for (const Read& read : got) {
        if (!read.chunk) continue;
        const std::string& text = *read.chunk;
        ASSERT_LE(text.size(), kMostInChunk);
        // find gives the first line feed, so this demands that a line feed, if there is one, is
        // the last character, and that a chunk without one at its end has none inside.
        ASSERT_EQ(text.find('\n'), text.empty() || text.back() != '\n'
                                       ? std::string::npos
                                       : text.size() - 1);
        joined += text;
      }
      std::string rules_applied;
      for (std::size_t i = 0; i < input.size(); ++i) {
        char c = input[i];
        if (c == '\r' && ++i < input.size()) c = input[i];
        // The second condition is for a CR that ends the input: i has then moved past the last
        // byte while c is still the CR, which must not be added.
        if (c != '\x1A' && i < input.size()) rules_applied += c;
      }
      ASSERT_EQ(joined, rules_applied);
      ASSERT_FALSE(has_error(*stream));
    }
  }
}

// Counts around the sixteen-byte blocks a line is copied in, each over DOS
// reads that leave the bytes waiting ending anywhere in a block, over the
// 134-byte buffer of a device, whose lines often reach the buffer's end, and
// without buffer memory. A count of 1 leaves room for the zero byte only.
TEST(ReadLineProperty, AnyCountGivesTheChunksOfTheModel) {
  const int32_t kCounts[] = {1, 2, 3, 15, 16, 17, 18, 31, 32, 33, 64, 255};
  // The most a DOS read delivers; 0 for no limit.
  const std::uint32_t kReadLimits[] = {0, 1, 5, 15, 16, 17, 31, 33, 100, 4095};
  enum class Source { kFile, kDevice, kNoBufferMemory };
  const char* const kSourceNames[] = {"file", "device", "no buffer memory"};
  std::mt19937 random(11);
  for (const int32_t count : kCounts) {
    for (int round = 0; round < 60; ++round) {
      const std::string input = random_input(random);
      const std::uint32_t read_limit =
          kReadLimits[static_cast<std::size_t>(round) % std::size(kReadLimits)];
      // The first test wins where both apply: round 20 is 6 modulo 7 and 2 modulo 3 and runs
      // without buffer memory. As 10 read limits, 7 and 3 share no factor, the sources meet
      // changing limits from round to round.
      const Source source = round % 7 == 6   ? Source::kNoBufferMemory
                            : round % 3 == 2 ? Source::kDevice
                                             : Source::kFile;
      SCOPED_TRACE("count " + std::to_string(count) + ", round " +
                   std::to_string(round) + ", read limit " +
                   std::to_string(read_limit) + ", " +
                   kSourceNames[static_cast<int>(source)] + ", input \"" +
                   escaped(input.substr(0, 300)) +
                   (input.size() > 300 ? "\"..." : "\""));
      Bench bench;
      if (read_limit != 0) bench.dos.limit_read(read_limit);
      if (source == Source::kNoBufferMemory) {
        bench.allocator.refuse(Purpose::kBuffer);
      }
      Stream* stream = nullptr;
      if (source == Source::kDevice) {
        bench.dos.add_device("COM1", input);
        stream = bench.runtime.open_for_reading("COM1", "r");
      } else {
        stream = bench.open(input);
      }
      ASSERT_NE(stream, nullptr);

      // For a count of 1 every call returns an empty chunk with the indicator clear, even on empty
      // input, since no room means no look at the input. The model can't supply this: a limit of 0
      // would never let it finish.
      std::vector<Read> expected(3, chunk("", false));
      if (count > 1) {
        // One place of the count goes to the zero byte, so the model gets count - 1.
        expected = model_reads(input, static_cast<std::size_t>(count - 1));
        expected.push_back(none());
      }
      ASSERT_EQ(read_calls(bench.runtime, *stream, expected.size(), count),
                expected);
      ASSERT_FALSE(has_error(*stream));
    }
  }
}

// ---------------------------------------------------------------------------
// Real files through the host's DOS services.

class RealFiles : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so no test writes files when the
  // scratch directory could not be made.
  void SetUp() override { ASSERT_FALSE(directory_.path().empty()); }
  std::string path(const std::string& name) const {
    return directory_.path(name);
  }
  void write_file(const std::string& name, const std::string& content) {
    // Binary mode keeps CR LF and 0x1A as given on every host. The temporary stream closes at the
    // end of the statement, so the content is in the file before the runtime opens it.
    std::ofstream(path(name), std::ios::binary) << content;
  }
  std::size_t entries() const {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator(directory_.path())) {
      ++count;
    }
    return count;
  }

  // Members are destroyed in reverse order: the runtime goes first, while the DOS services it
  // works through and the directory that holds its files still exist.
  karvo::testing::ScratchDirectory directory_{"karvo-input-"};
  dos::NativeDos dos_;
  Runtime runtime_{dos_};
};

TEST_F(RealFiles, CrAtByte4096AndLfAfterItGiveOneLineFeed) {
  std::string input;
  std::vector<Read> expected;
  std::size_t line = 0;
  // Lines of 90 bytes are added while they end before byte 4095. That makes 45 lines or 4050
  // bytes, and 45 letters of padding then put the CR at index 4095, the last byte of the first
  // buffer.
  while (input.size() + 90 < 4095) {
    const std::string text = letters(88, line++);
    input += text + "\r\n";
    expected.push_back(chunk(text + "\n", false));
  }
  const std::string padding = letters(4095 - input.size(), line);
  input += padding + "\r\ntail\r\n";
  expected.push_back(chunk(padding + "\n", false));
  expected.push_back(chunk("tail\n", false));
  expected.push_back(none());
  // The two checks pin the layout the test depends on. If the line length above changes and the CR
  // LF no longer straddles the boundary, the test fails here and doesn't quietly lose its purpose.
  ASSERT_EQ(input[4095], '\r');
  ASSERT_EQ(input[4096], '\n');
  write_file("big.txt", input);

  Stream* stream = runtime_.open_for_reading(path("big.txt").c_str(), "r");
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(read_calls(runtime_, *stream, expected.size()), expected);
  EXPECT_EQ(runtime_.close(stream), 0);
}

TEST_F(RealFiles, EmptyFileOnlyEndOfTextAndNullDeviceEndAtOnce) {
  write_file("empty.txt", "");
  write_file("sub.txt", "\x1A");
  for (const std::string& name :
       {path("empty.txt"), path("sub.txt"), std::string("/dev/null")}) {
    SCOPED_TRACE(name);
    Stream* stream = runtime_.open_for_reading(name.c_str(), "r");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(read_once(runtime_, *stream), none());
    EXPECT_FALSE(has_error(*stream));
    EXPECT_EQ(runtime_.close(stream), 0);
  }
}

TEST_F(RealFiles, NamesThatCannotBeOpenedGiveNoneAndCreateNothing) {
  std::filesystem::create_directory(path("dir"));
  for (const std::string& name :
       {path("missing.txt"), path("nodir/data.txt"), path("dir")}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(runtime_.open_for_reading(name.c_str(), "r"), nullptr);
  }
  // Only the dir made above is there, so neither the missing file nor the missing nodir came into
  // being through the attempts to open them.
  EXPECT_EQ(entries(), 1u);
  EXPECT_TRUE(std::filesystem::is_empty(path("dir")));
}

TEST_F(RealFiles, LeadingBlanksOpenTheSameFileAndLeaveItUnchanged) {
  write_file("data.txt", "abc\r\nxyz");
  const std::string name = "  " + path("data.txt");
  Stream* stream = runtime_.open_for_reading(name.c_str(), "r");
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(
      read_calls(runtime_, *stream, 3),
      (std::vector<Read>{chunk("abc\n", false), chunk("xyz", true), none()}));
  EXPECT_EQ(runtime_.close(stream), 0);
  // Sized from the file as it is now, so added or removed bytes change the length and show in the
  // comparison, as do changed ones.
  std::string content(std::filesystem::file_size(path("data.txt")), '\0');
  std::ifstream(path("data.txt"), std::ios::binary)
      .read(content.data(), static_cast<std::streamsize>(content.size()));
  EXPECT_EQ(content, "abc\r\nxyz");
}

}  // namespace
}  // namespace karvo::textio
