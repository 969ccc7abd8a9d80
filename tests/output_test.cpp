// The write side over the fake DOS: line feed translation, opening with "w",
// the 4096-byte file buffer and the 134-byte device buffer, full disks,
// short and failing writes, failing closes, records and buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "fake_dos.h"
#include "program_model.h"
#include "textio/runtime.h"
#include "write_string.h"

namespace karvo::textio {
namespace {

using karvo::model::with_crlf;
using karvo::testing::FakeAllocator;
using karvo::testing::FakeDos;
using karvo::testing::Function;
using karvo::testing::write_string;

// Lines of letters, so that a byte out of place shows in a comparison.
std::string lines(std::size_t length, std::size_t count, bool line_feed) {
  // Line i starts i letters into the alphabet, wrapping after z, so lines(3, 2, true) gives
  // "abc\nbcd\n". With a count of 1 the text starts at "a".
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    for (std::size_t j = 0; j < length; ++j) {
      text += static_cast<char>('a' + (i + j) % 26);
    }
    if (line_feed) text += '\n';
  }
  return text;
}

// Takes the test name from the case itself, so a case struct used with this needs a field called
// name. googletest wants these names unique within a suite and made of letters, digits and
// underscores.
struct CaseName {
  template <typename Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& test) const {
    return test.param.name;
  }
};

class OutputStream : public ::testing::Test {
 protected:
  Stream* open(const char* name) { return runtime.open_for_writing(name, "w"); }

  // The writes that carried bytes; the 0-byte write that cuts a file is left
  // out.
  std::vector<std::uint32_t> writes(const Stream& stream) const {
    // The lookup goes by handle number, and several tests call this after the close. It therefore
    // relies on a closed record staying allocated with its old handle still in it.
    std::vector<std::uint32_t> sizes;
    for (const std::uint32_t size : dos.write_sizes(stream.handle)) {
      if (size != 0) sizes.push_back(size);
    }
    return sizes;
  }

  // Compares addresses without reading through the argument, so it can be asked about a stream
  // that is already closed.
  bool on_list(const Stream* stream) const {
    for (const Stream* s = runtime.open_streams(); s != nullptr; s = s->next) {
      if (s == stream) return true;
    }
    return false;
  }

  FakeDos dos;
  FakeAllocator memory;
  // Declared after the two fakes it works on, so it is built after them and destroyed before them.
  Runtime runtime{dos, memory};
};

struct TranslationCase {
  const char* name;
  std::string text;
  std::string file;
  // Counts the characters taken from the text, not the bytes that reach the file: the CR added
  // before a line feed is not included.
  int32_t result;
};

class TextReachesTheFile
    : public OutputStream,
      public ::testing::WithParamInterface<TranslationCase> {};

// The file is compared only after the close, because a short text stays in the buffer until then.
// For "abc\n" the write gives 4 while the file ends up with 5 bytes.
TEST_P(TextReachesTheFile, WithCrLfForEachLineFeedOnly) {
  const TranslationCase& c = GetParam();
  Stream* piece = open("OUT0");
  ASSERT_NE(piece, nullptr);
  EXPECT_EQ(write_string(runtime, c.text.c_str(), *piece), c.result);
  EXPECT_EQ(runtime.close(piece), 0);
  EXPECT_EQ(dos.content("OUT0"), c.file);
}

// A CR already in the data gets no special treatment, so "abc\r\n" comes out with two CRs. The
// zero-byte case needs the explicit length 6 to get the zero into the string at all; the C string
// handed to write_string then ends after "ab".
INSTANTIATE_TEST_SUITE_P(
    Cases, TextReachesTheFile,
    ::testing::Values(
        TranslationCase{"LineFeed", "abc\n", "abc\r\n", 4},
        TranslationCase{"CrLfInTheData", "abc\r\n", "abc\r\r\n", 5},
        TranslationCase{"NoLineFeed", "abc", "abc", 3},
        TranslationCase{"OnlyLineFeeds", "\n\n", "\r\n\r\n", 2},
        TranslationCase{"LoneCarriageReturn", "a\rb", "a\rb", 3},
        TranslationCase{"Empty", "", "", 0},
        TranslationCase{"StopsAtZeroByte", std::string("ab\0cd\n", 6), "ab", 2},
        TranslationCase{"EndOfTextAndHighBytes", "\x1a\x80\xfe\xff\n",
                        "\x1a\x80\xfe\xff\r\n", 5}),
    CaseName());

// write_text goes by the length it is given, so a zero byte is data here, unlike in write_string.
// Four characters go in and five bytes come out.
TEST_F(OutputStream, WriteTextWritesZeroBytes) {
  Stream* piece = open("OUT0");
  ASSERT_NE(piece, nullptr);
  EXPECT_EQ(runtime.write_text("a\0b\n", 4, *piece), 4);
  EXPECT_EQ(runtime.close(piece), 0);
  EXPECT_EQ(dos.content("OUT0"), std::string("a\0b\r\n", 5));
}

// What came of writing a text to a stream already holding a prefix: the
// result, the stream right after the text, and the DOS writes and the file
// then and after the close.
struct TextRun {
  int32_t result = 0;
  std::uint32_t fill_count = 0;
  std::uint16_t flags = 0;
  std::vector<std::uint32_t> writes_after_text;
  std::vector<std::uint32_t> writes;
  std::string content;
};

// Does one run on a DOS, allocator and runtime of its own, so that two runs with the same device
// and prefix start from the same state and differ only in how the text is written.
template <typename Write>
TextRun write_after_prefix(bool device, std::size_t prefix, Write write) {
  FakeDos dos;
  FakeAllocator memory;
  Runtime runtime(dos, memory);
  const char* const name = device ? "CON" : "OUT0";
  if (device) dos.add_device(name);
  Stream* stream = runtime.open_for_writing(name, "w");
  TextRun run;
  // The ASSERT macros return without a value and cannot be used in a function that returns one. A
  // failed open is therefore recorded here, and the empty run is returned before the null stream
  // is touched.
  EXPECT_NE(stream, nullptr);
  if (stream == nullptr) return run;
  // The prefix holds letters only. A line feed would grow by a CR and, on the device, send the
  // buffer out early, so the room left would no longer be the buffer size less the prefix.
  for (std::size_t i = 0; i < prefix; ++i) {
    runtime.write_character('a' + static_cast<int32_t>(i % 26), *stream);
  }
  // Copied while the stream is open, since the write sizes are asked for once more after the
  // close.
  const dos::Handle handle = stream->handle;
  run.result = write(runtime, *stream);
  run.fill_count = stream->fill_count;
  // Whether the buffer is set up yet may differ for an empty text.
  run.flags = static_cast<std::uint16_t>(stream->flags & ~kBufferOwned);
  run.writes_after_text = dos.write_sizes(handle);
  EXPECT_EQ(runtime.close(stream), 0);
  run.writes = dos.write_sizes(handle);
  run.content = dos.content(name);
  return run;
}

// Makes line feeds, CRs and zero bytes visible in the trace of a failed comparison; other bytes
// pass through as they are.
std::string shown(const std::string& bytes) {
  std::string out;
  for (const char c : bytes) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\0') {
      out += "\\0";
    } else {
      out += c;
    }
  }
  return out;
}

// write_text stores a text that fits in one pass and takes everything else
// the general way; both must give what write_character gives for the bytes
// one at a time. The texts put line feeds around the sixteen-byte blocks; the
// prefixes leave the buffer from no room (it has just gone out) to 40 bytes
// of room, and far more.
TEST(WriteText, GivesWhatWriteCharacterGivesByteByByte) {
  std::vector<std::string> texts;
  auto text_with = [](std::size_t length, std::vector<std::size_t> feeds) {
    std::string text = lines(length, 1, false);
    for (const std::size_t at : feeds) text[at] = '\n';
    return text;
  };
  // Lengths 0 to 40 cover texts below, at and above one and two blocks of sixteen, once as plain
  // letters and, from length 1, once with the line feed as the last byte.
  for (std::size_t length = 0; length <= 40; ++length) {
    texts.push_back(text_with(length, {}));
    if (length > 0) texts.push_back(text_with(length, {length - 1}));
  }
  // Puts a single line feed at or beside a block edge. The text of at + 2 bytes leaves one letter
  // after the feed: for 15 it is 17 bytes long, with the feed closing the first block and the
  // letter opening the second.
  for (const std::size_t at : {0U, 1U, 14U, 15U, 16U, 17U, 31U, 32U}) {
    texts.push_back(text_with(at + 2, {at}));
    texts.push_back(text_with(40, {at}));
  }
  // The two feeds lie on either side of the first block edge, at the last byte of one block and
  // the first of the next.
  texts.push_back(text_with(40, {15, 16}));
  texts.push_back(text_with(40, {0, 16, 32}));
  texts.push_back(text_with(33, {14, 15, 16, 17, 31, 32}));
  texts.push_back(text_with(40, {2, 5, 8, 11, 14, 17, 20, 23, 26, 29, 32, 35}));
  for (const std::size_t length : {1U, 2U, 15U, 16U, 17U, 32U, 40U}) {
    texts.push_back(std::string(length, '\n'));
  }
  // The length 17 is needed to keep the zero bytes inside the literal. It covers the 16 characters
  // written out and the terminating zero as well, so the second text starts at index 17.
  texts.push_back(std::string("ab\r\ncd\0ef\n\0\r\r\n\x1a\xff", 17) +
                  text_with(20, {3, 19}));
  texts.push_back(std::string(16, '\0') + std::string(16, '\r') + "\n");
  texts.push_back(lines(9, 10, true));
  texts.push_back(lines(100, 1, false));
  // Eight lines of 36 letters and a feed are 296 bytes, and the tail makes 300. Like the 300
  // letters below, this is longer than two device buffers, so the device buffer has to go out more
  // than once within one text.
  texts.push_back(lines(36, 8, true) + "tail");
  texts.push_back(lines(300, 1, false));

  for (const bool device : {false, true}) {
    const std::size_t size = device ? kDeviceBufferSize : kFileBufferSize;
    std::vector<std::size_t> prefixes = {0, 100};
    // Room 0 fills the buffer with the prefix, which sends it out before the text starts. For the
    // device the prefixes run from 134 down to 94 bytes, for the file from 4096 down to 4056.
    for (std::size_t room = 0; room <= 40; ++room) {
      prefixes.push_back(size - room);
    }
    for (const std::size_t prefix : prefixes) {
      for (const std::string& text : texts) {
        SCOPED_TRACE(std::string(device ? "device" : "file") + ", prefix " +
                     std::to_string(prefix) + ", text of " +
                     std::to_string(text.size()) + " \"" + shown(text) + "\"");
        const TextRun whole =
            write_after_prefix(device, prefix, [&](Runtime& r, Stream& s) {
              return r.write_text(text.data(), text.size(), s);
            });
        const TextRun by_byte =
            write_after_prefix(device, prefix, [&](Runtime& r, Stream& s) {
              // Builds the result write_text is expected to give, the length of the text or -1,
              // from the results for the single bytes.
              bool failed = false;
              for (const char c : text) {
                // The call stands on the left of the || so that it is made for each byte even
                // after a failure. The cast keeps a byte such as 0xff at 255; where char is signed
                // it would otherwise arrive as -1.
                failed =
                    r.write_character(static_cast<std::uint8_t>(c), s) < 0 ||
                    failed;
              }
              return failed ? -1 : static_cast<int32_t>(text.size());
            });
        // Checked first, so that two runs failing in the same way cannot pass as equal.
        ASSERT_EQ(by_byte.result, static_cast<int32_t>(text.size()));
        ASSERT_EQ(whole.result, by_byte.result);
        ASSERT_EQ(whole.fill_count, by_byte.fill_count);
        ASSERT_EQ(whole.flags, by_byte.flags);
        ASSERT_EQ(whole.writes_after_text, by_byte.writes_after_text);
        ASSERT_EQ(whole.writes, by_byte.writes);
        ASSERT_EQ(whole.content, by_byte.content);
      }
    }
  }
}

// An existing file is opened and then cut by a write of 0 bytes at its start, which DOS takes as
// an order to end the file at the current position. The device question comes between the two,
// because a device must not be cut.
TEST_F(OutputStream, OpenCutsAnExistingFileInPlace) {
  dos.add_file("OUT0", std::string(5000, 'z'));
  Stream* piece = open("OUT0");
  ASSERT_NE(piece, nullptr);

  const auto& calls = dos.calls();
  // Stops the test before the indexing below could run past the end of the recorded calls.
  ASSERT_GE(calls.size(), 3U);
  EXPECT_EQ(calls[0].function, Function::kOpen);
  EXPECT_EQ(calls[0].name, "OUT0");
  EXPECT_EQ(calls[0].mode, 1);
  ASSERT_TRUE(calls[0].answer.ok());
  const auto handle = static_cast<dos::Handle>(calls[0].answer.value);
  EXPECT_EQ(calls[1].function, Function::kDeviceInformation);
  EXPECT_EQ(calls[1].handle, handle);
  EXPECT_EQ(calls[2].function, Function::kWrite);
  EXPECT_EQ(calls[2].handle, handle);
  EXPECT_EQ(calls[2].count, 0U);
  EXPECT_TRUE(dos.calls_of(Function::kCreate).empty());
  EXPECT_EQ(piece->handle, handle);
  EXPECT_EQ(dos.content("OUT0"), "");

  EXPECT_EQ(runtime.close(piece), 0);
  EXPECT_EQ(dos.content("OUT0"), "");
  EXPECT_EQ(dos.open_handle_count(), 0);
  // A stream closed without a write never had a buffer.
  EXPECT_EQ(memory.requests(Purpose::kBuffer), 0);
}

// The create follows only after the open has answered that the file is not found. A new file is
// empty already, so the 0-byte write is left out.
TEST_F(OutputStream, OpenCreatesAMissingFile) {
  Stream* piece = open("OUT0");
  ASSERT_NE(piece, nullptr);

  const auto& calls = dos.calls();
  ASSERT_GE(calls.size(), 2U);
  EXPECT_EQ(calls[0].function, Function::kOpen);
  EXPECT_EQ(calls[0].mode, 1);
  EXPECT_EQ(calls[0].answer.error, dos::kFileNotFound);
  EXPECT_EQ(calls[1].function, Function::kCreate);
  EXPECT_EQ(calls[1].name, "OUT0");
  EXPECT_EQ(calls[1].mode, dos::kNormalFileAttribute);
  EXPECT_TRUE(dos.calls_of(Function::kWrite).empty());

  EXPECT_EQ(runtime.close(piece), 0);
  ASSERT_TRUE(dos.exists("OUT0"));
  EXPECT_EQ(dos.content("OUT0"), "");
  EXPECT_EQ(dos.open_handle_count(), 0);
}

// The blanks are gone before DOS sees the name, so the existing file is the one replaced and no
// second file with blanks in its name appears.
TEST_F(OutputStream, LeadingBlanksOfTheNameAreSkipped) {
  dos.add_file("OUT0", "old");
  Stream* piece = open("   OUT0");
  ASSERT_NE(piece, nullptr);
  EXPECT_EQ(dos.calls().front().name, "OUT0");
  EXPECT_EQ(write_string(runtime, "new\n", *piece), 4);
  EXPECT_EQ(runtime.close(piece), 0);
  EXPECT_EQ(dos.content("OUT0"), "new\r\n");
  EXPECT_FALSE(dos.exists("   OUT0"));
}

struct FailedOpenCase {
  const char* name;
  const char* piece;
  // Runs on the fake DOS just before the open and puts in place the state or the fault that makes
  // it fail.
  std::function<void(FakeDos&)> set_up;
  // What the file holds afterwards; none when it must not exist.
  std::optional<std::string> content;
  // Create calls expected. It is 0 when the open fails for a reason other than a missing file, so
  // such an error must not lead to an attempt to make the file.
  std::size_t creates;
  // A handle that had to be closed again.
  std::optional<dos::Handle> closed;
};

class OpenFails : public OutputStream,
                  public ::testing::WithParamInterface<FailedOpenCase> {};

// Whichever step fails, the caller gets null, a handle DOS had already given is closed again, and
// the record is not left on the open list.
TEST_P(OpenFails, GivesNoStreamAndLeavesNothingOpen) {
  const FailedOpenCase& c = GetParam();
  c.set_up(dos);
  EXPECT_EQ(open(c.piece), nullptr);

  if (c.content) {
    ASSERT_TRUE(dos.exists(c.piece));
    EXPECT_EQ(dos.content(c.piece), *c.content);
  } else {
    EXPECT_FALSE(dos.exists(c.piece));
  }
  EXPECT_EQ(dos.calls_of(Function::kCreate).size(), c.creates);
  const auto closes = dos.calls_of(Function::kClose);
  if (c.closed) {
    ASSERT_EQ(closes.size(), 1U);
    EXPECT_EQ(closes[0].handle, *c.closed);
  } else {
    EXPECT_TRUE(closes.empty());
  }
  EXPECT_EQ(dos.open_handle_count(), 0);
  // The record went back to the kept ones: only the standard streams are
  // open, and no record is held beyond the one made.
  int open_streams = 0;
  for (const Stream* s = runtime.open_streams(); s != nullptr; s = s->next) {
    EXPECT_TRUE(s->standard);
    ++open_streams;
  }
  EXPECT_EQ(open_streams, 5);
  EXPECT_LE(memory.held(Purpose::kRecord), 1);
  EXPECT_EQ(memory.requests(Purpose::kBuffer), 0);
}

// The last three cases fail after DOS has given a handle, so they name the handle to be closed.
// With handle 20 an existing file still holds "keep", so the handle is turned down before the cut;
// a file just created stays behind, empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenFails,
    ::testing::Values(
        FailedOpenCase{"ReadOnlyFile", "OUT0",
                       [](FakeDos& d) { d.add_file("OUT0", "keep", true); },
                       "keep", 0, std::nullopt},
        FailedOpenCase{"Directory", "OUT0",
                       [](FakeDos& d) { d.add_directory("OUT0"); }, "", 0,
                       std::nullopt},
        FailedOpenCase{"MissingDirectory", "NODIR/OUT0", [](FakeDos&) {},
                       std::nullopt, 0, std::nullopt},
        FailedOpenCase{"NoFreeHandle", "OUT0",
                       [](FakeDos& d) {
                         d.add_file("OUT0", "keep");
                         d.limit_handles(0);
                       },
                       "keep", 0, std::nullopt},
        FailedOpenCase{"OtherOpenError", "OUT0",
                       [](FakeDos& d) {
                         d.fail_function(Function::kOpen, 1,
                                         dos::kGeneralFailure);
                       },
                       std::nullopt, 0, std::nullopt},
        FailedOpenCase{"CreateRefused", "OUT0",
                       [](FakeDos& d) {
                         d.fail_function(Function::kCreate, 1,
                                         dos::kAccessDenied);
                       },
                       std::nullopt, 1, std::nullopt},
        FailedOpenCase{"CutRefused", "OUT0",
                       [](FakeDos& d) {
                         // The write that fails here is the 0-byte one that should cut the file.
                         // The contents survive, and handle 5, the first after the standard
                         // handles 0 to 4, has to be closed.
                         d.add_file("OUT0", "keep");
                         d.fail_function(Function::kWrite, 1, dos::kWriteFault);
                       },
                       "keep", 0, dos::Handle{5}},
        FailedOpenCase{"OpenGivesHandle20", "OUT0",
                       [](FakeDos& d) {
                         d.add_file("OUT0", "keep");
                         d.give_next_handle(20);
                       },
                       "keep", 0, dos::Handle{20}},
        FailedOpenCase{"CreateGivesHandle20", "OUT0",
                       [](FakeDos& d) { d.give_next_handle(20); }, "", 1,
                       dos::Handle{20}}),
    CaseName());

// The record is obtained before the file is opened. In the other order, an open that fails for
// want of memory could already have cut the file.
TEST_F(OutputStream, NoMemoryForARecordFailsTheOpenBeforeDosIsAsked) {
  memory.refuse(Purpose::kRecord);
  dos.add_file("OUT0", "keep");
  EXPECT_EQ(open("OUT0"), nullptr);
  EXPECT_EQ(dos.content("OUT0"), "keep");
  EXPECT_EQ(dos.open_handle_count(), 0);
}

// The line feed sends the buffer out without waiting for a close: "ab\n" is on the device as 4
// bytes as soon as the write returns.
TEST_F(OutputStream, DeviceIsNotCutAndIsLineBuffered) {
  dos.add_device("CON");
  Stream* device = open("CON");
  ASSERT_NE(device, nullptr);
  EXPECT_TRUE(dos.calls_of(Function::kWrite).empty());
  EXPECT_TRUE(dos.calls_of(Function::kCreate).empty());

  EXPECT_EQ(write_string(runtime, "ab\n", *device), 3);
  EXPECT_EQ(device->buffer_size, kDeviceBufferSize);
  EXPECT_NE(device->flags & kLineBuffering, 0);
  EXPECT_NE(device->flags & kDevice, 0);
  EXPECT_EQ(dos.content("CON"), "ab\r\n");

  // A full buffer goes out too; a CR that fills it goes ahead of its LF.
  const std::string long_line = lines(133, 1, true);
  EXPECT_EQ(write_string(runtime, long_line.c_str(), *device), 134);
  EXPECT_EQ(writes(*device), (std::vector<std::uint32_t>{4, 134, 1}));
  // No line feed here: 134 of the 200 letters leave as a full buffer, and the other 66 wait for
  // the close.
  const std::string rest = lines(200, 1, false);
  EXPECT_EQ(write_string(runtime, rest.c_str(), *device), 200);
  EXPECT_EQ(writes(*device), (std::vector<std::uint32_t>{4, 134, 1, 134}));

  EXPECT_EQ(runtime.close(device), 0);
  EXPECT_EQ(writes(*device), (std::vector<std::uint32_t>{4, 134, 1, 134, 66}));
  EXPECT_EQ(dos.content("CON"), "ab\r\n" + with_crlf(long_line) + rest);
}

// 4095 letters leave room for one byte. The CR takes it and the full buffer goes out, so the LF
// becomes the first byte of the next buffer and is written at the close.
TEST_F(OutputStream, CarriageReturnThatFillsTheBufferGoesOutAlone) {
  const std::string text = lines(4095, 1, false);
  Stream* piece = open("OUT0");
  ASSERT_NE(piece, nullptr);
  EXPECT_EQ(write_string(runtime, text.c_str(), *piece), 4095);
  EXPECT_TRUE(writes(*piece).empty());
  EXPECT_EQ(write_string(runtime, "\n", *piece), 1);
  ASSERT_EQ(writes(*piece), (std::vector<std::uint32_t>{4096}));
  EXPECT_EQ(dos.calls_of(Function::kWrite).back().data, text + "\r");
  EXPECT_EQ(runtime.close(piece), 0);
  EXPECT_EQ(writes(*piece), (std::vector<std::uint32_t>{4096, 1}));
  EXPECT_EQ(dos.calls_of(Function::kWrite).back().data, "\n");

  // The same text in one write string gives the same file.
  Stream* whole = open("OUT1");
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(write_string(runtime, (text + "\n").c_str(), *whole), 4096);
  EXPECT_EQ(runtime.close(whole), 0);
  EXPECT_EQ(dos.content("OUT0"), text + "\r\n");
  EXPECT_EQ(dos.content("OUT1"), dos.content("OUT0"));
}

// 4094 letters with CR and LF make exactly 4096 bytes. The buffer goes out as soon as it is full,
// not when the next byte arrives, so the close has nothing left to write.
TEST_F(OutputStream, PieceOfExactlyOneBufferIsOneWrite) {
  const std::string text = lines(4094, 1, true);
  Stream* piece = open("OUT0");
  ASSERT_NE(piece, nullptr);
  EXPECT_EQ(write_string(runtime, text.c_str(), *piece), 4095);
  EXPECT_EQ(writes(*piece), (std::vector<std::uint32_t>{4096}));
  // Forgets the write made so far, so that the check below sees only what the close does.
  dos.clear_calls();
  EXPECT_EQ(runtime.close(piece), 0);
  EXPECT_TRUE(dos.calls_of(Function::kWrite).empty());
  EXPECT_EQ(dos.content("OUT0"), with_crlf(text));
}

struct PieceCase {
  const char* name;
  std::size_t line_length;
  std::size_t line_count;
  bool line_feed;
};

class FileWrites : public OutputStream,
                   public ::testing::WithParamInterface<PieceCase> {};

// The way the text is divided among the calls must not show in the DOS writes: bytes collect
// across calls until the buffer is full, and only the last write may be smaller.
TEST_P(FileWrites, AreFullBuffersButTheLastAtClose) {
  const PieceCase& c = GetParam();
  Stream* piece = open("OUT0");
  ASSERT_NE(piece, nullptr);
  const std::string line = lines(c.line_length, 1, c.line_feed);
  std::string text;
  for (std::size_t i = 0; i < c.line_count; ++i) {
    EXPECT_EQ(write_string(runtime, line.c_str(), *piece),
              static_cast<int32_t>(line.size()));
    text += line;
  }
  EXPECT_EQ(runtime.close(piece), 0);

  const std::string file = with_crlf(text);
  EXPECT_EQ(dos.content("OUT0"), file);
  const std::vector<std::uint32_t> sizes = writes(*piece);
  // Guards the call of back() below, which needs at least one write.
  ASSERT_FALSE(sizes.empty());
  for (std::size_t i = 0; i + 1 < sizes.size(); ++i) {
    EXPECT_EQ(sizes[i], kFileBufferSize) << "write " << i;
  }
  EXPECT_LE(sizes.back(), kFileBufferSize);
  EXPECT_EQ(std::accumulate(sizes.begin(), sizes.end(), std::size_t{0}),
            file.size());
}

// Each line feed counts as two bytes in the file. The 1000 short lines make 12000 bytes, two full
// buffers and 3808 more; three lines of 4095 letters make 12291, three full buffers and 3 bytes at
// the close.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileWrites,
    ::testing::Values(PieceCase{"ShortLines", 10, 1000, true},
                      PieceCase{"LongestChunks", 253, 40, true},
                      PieceCase{"EmptyLines", 0, 5000, true},
                      PieceCase{"LinesOfABufferLessOne", 4095, 3, true},
                      PieceCase{"LinesOfABuffer", 4096, 3, true},
                      PieceCase{"NoLineFeed", 9000, 1, false}),
    CaseName());

class ShortWrites : public OutputStream,
                    public ::testing::WithParamInterface<std::uint32_t> {};

// DOS takes at most the given number of bytes per write, so the runtime has to go on with the rest
// of the buffer. A write that comes up short but gets further is not an error; the 11400
// characters must all arrive, as 11700 bytes.
TEST_P(ShortWrites, GiveTheSameFile) {
  dos.limit_write(GetParam());
  const std::string text = lines(37, 300, true);
  Stream* piece = open("OUT0");
  ASSERT_NE(piece, nullptr);
  EXPECT_EQ(write_string(runtime, text.c_str(), *piece),
            static_cast<int32_t>(text.size()));
  EXPECT_FALSE(has_error(*piece));
  EXPECT_EQ(runtime.close(piece), 0);
  EXPECT_EQ(dos.content("OUT0"), with_crlf(text));
  // The first write out asks for the whole buffer.
  EXPECT_EQ(dos.calls_of(Function::kWrite).front().count, kFileBufferSize);
}

INSTANTIATE_TEST_SUITE_P(Limits, ShortWrites,
                         ::testing::Values(1U, 7U, 1000U, 4095U),
                         [](const auto& test) {
                           return "AtMost" + std::to_string(test.param);
                         });

// The first 4096 letters fit. The second text has 4106: its first 4096 fill the buffer, but the
// disk has room for only 904 more, so the file stops at 5000 bytes and the write gives -1.
TEST_F(OutputStream, FullDiskKeepsExactlyWhatDosAccepted) {
  dos.set_disk_capacity(5000);
  const std::string text = lines(2 * 4096 + 10, 1, false);
  const std::string first = text.substr(0, 4096);
  const std::string second = text.substr(4096);
  Stream* piece = open("OUT0");
  ASSERT_NE(piece, nullptr);

  EXPECT_EQ(write_string(runtime, first.c_str(), *piece), 4096);
  EXPECT_FALSE(has_error(*piece));
  EXPECT_EQ(write_string(runtime, second.c_str(), *piece), -1);
  EXPECT_TRUE(has_error(*piece));
  EXPECT_EQ(dos.content("OUT0"), text.substr(0, 5000));

  // Writing goes on with an empty buffer; the close that has to write it out
  // fails on the full disk.
  EXPECT_EQ(write_string(runtime, "abc", *piece), 3);
  // The close reports the failed write-out with -1 but still gives the handle back, as the count
  // below shows.
  EXPECT_EQ(runtime.close(piece), -1);
  EXPECT_EQ(dos.content("OUT0"), text.substr(0, 5000));
  EXPECT_EQ(dos.open_handle_count(), 0);
}

// The failed write-out leaves the buffer empty, so the close has nothing to write and gives 0
// although the file is cut short. A caller has to keep the -1 from the write to know of the loss.
TEST_F(OutputStream, CloseAfterAFullDiskSucceedsWithNothingPending) {
  dos.set_disk_capacity(100);
  const std::string text = lines(4096, 1, false);
  Stream* piece = open("OUT0");
  ASSERT_NE(piece, nullptr);
  EXPECT_EQ(write_string(runtime, text.c_str(), *piece), -1);
  EXPECT_EQ(dos.content("OUT0"), text.substr(0, 100));
  EXPECT_EQ(runtime.close(piece), 0);
}

// The first 4096 of the 4100 letters are lost with the failed write and are not tried again, so
// the file later holds only "abc\r\n".
TEST_F(OutputStream, FailedWriteDropsTheBufferAndWritingGoesOn) {
  dos.fail_function(Function::kWrite, 1, dos::kWriteFault);
  const std::string text = lines(4100, 1, false);
  Stream* piece = open("OUT0");
  ASSERT_NE(piece, nullptr);
  EXPECT_EQ(write_string(runtime, text.c_str(), *piece), -1);
  EXPECT_TRUE(has_error(*piece));
  EXPECT_EQ(dos.content("OUT0"), "");
  // The four bytes after the failed write-out were not taken.
  EXPECT_EQ(write_string(runtime, "abc\n", *piece), 4);
  // The error mark stays on the stream even though the write after it succeeded, so it tells of a
  // failure at some earlier time, not in the last call.
  EXPECT_TRUE(has_error(*piece));
  EXPECT_EQ(runtime.close(piece), 0);
  EXPECT_EQ(dos.content("OUT0"), "abc\r\n");
}

// A write to a stream opened for reading is refused before DOS is asked, and it marks the stream
// with an error.
TEST_F(OutputStream, WriteToAStreamNotOpenForWritingFails) {
  dos.add_file("input.txt", "abc");
  Stream* input = runtime.open_for_reading("input.txt", "r");
  ASSERT_NE(input, nullptr);
  EXPECT_EQ(write_string(runtime, "x", *input), -1);
  EXPECT_TRUE(has_error(*input));
  EXPECT_TRUE(dos.calls_of(Function::kWrite).empty());
}

TEST_F(OutputStream, RefusedCloseStillReleasesTheRecordAndTheBuffer) {
  Stream* piece = open("OUT0");
  ASSERT_NE(piece, nullptr);
  EXPECT_EQ(write_string(runtime, "abc\n", *piece), 4);
  // Set only after the text is written, so the contents still go out and just the closing of the
  // handle is refused.
  dos.fail_function(Function::kClose, 1, dos::kGeneralFailure);
  EXPECT_EQ(runtime.close(piece), -1);
  EXPECT_EQ(dos.content("OUT0"), "abc\r\n");
  EXPECT_EQ(memory.held(Purpose::kBuffer), 0);
  EXPECT_FALSE(on_list(piece));

  // The next open gets the same address back without a new request for memory, which shows that
  // the record was kept for reuse after the failed close.
  EXPECT_EQ(open("OUT1"), piece);
  EXPECT_EQ(memory.requests(Purpose::kRecord), 1);
}

// The closed record is recognised, so its old handle number is not passed to DOS a second time.
// This holds only until another open reuses the record; from then on the same pointer means the
// new stream.
TEST_F(OutputStream, SecondCloseReturnsMinusOneAndDoesNothing) {
  Stream* piece = open("OUT0");
  ASSERT_NE(piece, nullptr);
  EXPECT_EQ(write_string(runtime, "abc", *piece), 3);
  EXPECT_EQ(runtime.close(piece), 0);
  const std::size_t calls = dos.calls().size();
  EXPECT_EQ(runtime.close(piece), -1);
  EXPECT_EQ(dos.calls().size(), calls);
  EXPECT_EQ(dos.content("OUT0"), "abc");
}

TEST_F(OutputStream, RecordsAreReusedAndEachPieceHasItsOwnBuffer) {
  // This open fails on the read-only file, but the record made for it is kept and serves the five
  // files below, hence a single record request at the end.
  dos.add_file("LOCKED", "keep", true);
  EXPECT_EQ(open("LOCKED"), nullptr);
  for (int i = 0; i < 5; ++i) {
    const std::string name = "OUT" + std::to_string(i);
    Stream* piece = open(name.c_str());
    ASSERT_NE(piece, nullptr);
    EXPECT_EQ(write_string(runtime, "line\n", *piece), 5);
    // A buffer is obtained for the stream being written and freed at its close, so one is held at
    // a time while the requests add up to five.
    EXPECT_EQ(memory.held(Purpose::kBuffer), 1);
    EXPECT_EQ(runtime.close(piece), 0);
    EXPECT_EQ(dos.content(name), "line\r\n");
  }
  EXPECT_EQ(memory.requests(Purpose::kRecord), 1);
  EXPECT_EQ(memory.requests(Purpose::kBuffer), 5);
  EXPECT_EQ(memory.held(Purpose::kBuffer), 0);
}

// Kept records form a stack: a is closed first and b last, so the next open takes b and the one
// after it a.
TEST_F(OutputStream, MostRecentlyKeptRecordIsTakenFirst) {
  Stream* a = open("OUT0");
  Stream* b = open("OUT1");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(runtime.close(a), 0);
  EXPECT_EQ(runtime.close(b), 0);
  EXPECT_EQ(open("OUT2"), b);
  EXPECT_EQ(open("OUT3"), a);
  EXPECT_EQ(memory.requests(Purpose::kRecord), 2);
}

TEST_F(OutputStream, OpenStreamsAreListedMostRecentFirst) {
  Stream* a = open("OUT0");
  Stream* b = open("OUT1");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  const Stream* s = runtime.open_streams();
  // These two must stop the test on failure, because the loop below starts at s->next->next.
  ASSERT_EQ(s, b);
  ASSERT_EQ(s->next, a);
  std::vector<int> standard;
  for (s = s->next->next; s != nullptr; s = s->next) {
    EXPECT_TRUE(s->standard);
    standard.push_back(s->handle);
  }
  // The order of the standard streams among themselves is not part of what is tested, so the
  // handles are sorted before the comparison.
  std::sort(standard.begin(), standard.end());
  EXPECT_EQ(standard, (std::vector<int>{0, 1, 2, 3, 4}));

  EXPECT_EQ(runtime.close(b), 0);
  EXPECT_EQ(runtime.open_streams(), a);
}

// The stream falls back to a buffer of one byte, which is full after each byte stored. "ab\ncd"
// makes six writes and the last "\n" two more, eight in all, and the close adds none.
TEST_F(OutputStream, WithoutBufferMemoryEveryByteIsAWriteOfItsOwn) {
  memory.refuse(Purpose::kBuffer);
  Stream* piece = open("OUT0");
  ASSERT_NE(piece, nullptr);
  EXPECT_EQ(write_string(runtime, "ab\ncd", *piece), 5);
  EXPECT_EQ(write_string(runtime, "\n", *piece), 1);
  EXPECT_EQ(piece->buffer_size, 1U);
  EXPECT_NE(piece->flags & kNoBuffering, 0);
  EXPECT_EQ(dos.content("OUT0"), "ab\r\ncd\r\n");
  // The round brackets matter: they give eight elements of value 1, where braces would give the
  // two elements 8 and 1.
  EXPECT_EQ(writes(*piece), std::vector<std::uint32_t>(8, 1));
  EXPECT_EQ(runtime.close(piece), 0);
  EXPECT_EQ(writes(*piece).size(), 8U);
  EXPECT_EQ(dos.content("OUT0"), "ab\r\ncd\r\n");
}

TEST_F(OutputStream, CloseAllAtExitWritesOutAndReleasesEverything) {
  // Leaves a closed record among the kept ones, so the count of held records at the end covers
  // those as well as the open streams.
  Stream* kept = open("OUT9");
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(runtime.close(kept), 0);
  Stream* a = open("OUT0");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(write_string(runtime, "abc\n", *a), 4);
  Stream* b = open("OUT1");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(write_string(runtime, "hi", runtime.standard_output()), 2);
  // Both texts are still in their buffers at this point, so whatever appears later was written out
  // by close_all_at_exit.
  EXPECT_EQ(dos.content("OUT0"), "");
  EXPECT_EQ(dos.console_output(), "");
  // Copied beforehand because close_all_at_exit frees the records, after which a and b must not be
  // read.
  const dos::Handle a_handle = a->handle;
  const dos::Handle b_handle = b->handle;

  // Drops the close of OUT9, so that only the closes made at exit are compared below.
  dos.clear_calls();
  runtime.close_all_at_exit();

  EXPECT_EQ(dos.content("OUT0"), "abc\r\n");
  EXPECT_EQ(dos.console_output(), "hi");
  std::vector<dos::Handle> closed;
  for (const auto& call : dos.calls_of(Function::kClose)) {
    closed.push_back(call.handle);
  }
  // The closes follow the open list, most recent first, so b comes before a. The standard handles
  // are missing from it: their output is written out, but DOS is left to close them.
  EXPECT_EQ(closed, (std::vector<dos::Handle>{b_handle, a_handle}));
  EXPECT_EQ(dos.open_handle_count(), 0);
  EXPECT_EQ(memory.held(Purpose::kRecord), 0);
  EXPECT_EQ(memory.held(Purpose::kBuffer), 0);
  EXPECT_EQ(runtime.open_streams(), nullptr);
  // Standard output is still open for DOS to close.
  EXPECT_TRUE(dos.device_information(dos::kStandardOutput).ok());
}

}  // namespace
}  // namespace karvo::textio
