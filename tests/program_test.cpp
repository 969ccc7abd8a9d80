// The whole program over the fake DOS: the entry, the piece loop and the exit
// sequence, with the failures that a real disk seldom shows on demand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/entry.h"
#include "app/messages.h"
#include "fake_dos.h"
#include "program_model.h"
#include "textio/runtime.h"

namespace karvo {
namespace {

using testing::FakeDos;
using testing::Function;

const std::string kBanner = model::with_crlf(app::kBanner);

// A status of -1 means that the fake DOS recorded no exit. It cannot be mistaken for a real
// status, because the exit sequence passes on only the low eight bits, 0 to 255.
struct Outcome {
  int status = -1;
  std::string console;
};

// Runs the program from entry to exit over a fake disk that the test has already arranged. The
// status is the one that reached DOS, not the value returned by the entry, so each test covers the
// exit sequence too. The vector is taken by value because a terminator is appended to it.
Outcome run_program(FakeDos& dos, std::vector<const char*> arguments) {
  textio::Runtime runtime(dos);
  // Counted before the null is appended, so the terminator is not taken for an argument. For
  // {"karvo", "in.txt", "2"} the count is 3 and the array holds four pointers.
  const int count = static_cast<int>(arguments.size());
  arguments.push_back(nullptr);
  const int32_t value =
      app::program_entry(runtime, "a host", count, arguments.data());
  // Has to come before the outcome is built: the exit status is read back from the fake DOS, and
  // failures such as a failing close of the input show up in it.
  app::exit_sequence(runtime, dos, value);
  return {dos.exit_status().value_or(-1), dos.console_output()};
}

std::string lines(int first, int last) {
  std::string text;
  for (int i = first; i <= last; ++i)
    text += "line " + std::to_string(i) + "\n";
  return text;
}

std::string as_piece(std::string text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Each count ends in a carriage return without a line feed, so on a screen the next one overwrites
// it. The line break after a finished piece is not part of this text; callers add "\r\n"
// themselves.
std::string progress(const std::string& piece, int from, int to) {
  std::string text;
  for (int i = from; i <= to; ++i) {
    text += piece + " -> " + std::to_string(i) + "  \r";
  }
  return text;
}

// Begins with the banner, so tests can compare the console output from its very first byte.
std::string announcement(const std::string& name, int size) {
  return std::string(kBanner) + "..splitting " + name + " (" +
         std::to_string(size) + " lines each)\r\n";
}

TEST(Program, SplitsIntoPiecesWithProgress) {
  FakeDos dos;
  dos.add_file("in.txt", lines(1, 5));
  const Outcome run = run_program(dos, {"karvo", "in.txt", "2"});
  EXPECT_EQ(run.status, 0);
  // Five lines at two per piece give 2, 2 and 1: the last piece is short, and no empty OUT3
  // follows it.
  EXPECT_EQ(dos.content("OUT0"), as_piece(lines(1, 2)));
  EXPECT_EQ(dos.content("OUT1"), as_piece(lines(3, 4)));
  EXPECT_EQ(dos.content("OUT2"), as_piece(lines(5, 5)));
  EXPECT_FALSE(dos.exists("OUT3"));
  EXPECT_EQ(run.console, announcement("in.txt", 2) + progress("OUT0", 1, 2) +
                             "\r\n" + progress("OUT1", 1, 2) + "\r\n" +
                             progress("OUT2", 1, 1) + "\r\n");
  EXPECT_EQ(dos.open_handle_count(), 0);
}

// The null device shows nobody anything, so the progress lines are not made
// for it; the pieces and the other messages stay as they are.
TEST(Program, NoProgressLinesForTheNullDevice) {
  FakeDos dos;
  dos.add_file("in.txt", lines(1, 5));
  dos.set_device_information(dos::kStandardOutput,
                             dos::kCharacterDeviceBit | dos::kNullDeviceBit);
  const Outcome run = run_program(dos, {"karvo", "in.txt", "2"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(dos.content("OUT0") + dos.content("OUT1") + dos.content("OUT2"),
            as_piece(lines(1, 5)));
  // The three line breaks left are the ones written after each of the three pieces.
  EXPECT_EQ(run.console, announcement("in.txt", 2) + "\r\n\r\n\r\n");
}

TEST(Program, EmptyArgumentVectorTakesTheUsagePath) {
  FakeDos dos;
  // With a count of 0 the first pointer is already the null terminator, so the entry has no
  // program name to rely on.
  const Outcome run = run_program(dos, {});
  EXPECT_EQ(run.status, 255);
  EXPECT_NE(run.console.find(".usage: KARVO filename [splitsize]\r\n"),
            std::string::npos);
  EXPECT_TRUE(dos.calls_of(Function::kOpen).empty());
}

TEST(Program, FullDiskStopsWithWriteError) {
  FakeDos dos;
  const std::string text = lines(1, 3000);
  dos.add_file("in.txt", text);
  // The first 1000 lines need 9893 bytes as a piece (8893 plus 1000 carriage returns), so the 5000
  // spare bytes run out inside OUT0.
  dos.set_disk_capacity(text.size() + 5000);  // the input itself counts
  const Outcome run = run_program(dos, {"karvo", "in.txt", "1000"});
  EXPECT_EQ(run.status, 3);
  const std::string tail = "\r\n..write error on OUT0!\r\n";
  EXPECT_TRUE(run.console.ends_with(tail)) << run.console;
  const std::string full = as_piece(lines(1, 1000));
  EXPECT_EQ(dos.content("OUT0"), full.substr(0, dos.content("OUT0").size()));
  EXPECT_EQ(dos.content("OUT0").size(), 5000U);
  EXPECT_FALSE(dos.exists("OUT1"));
  EXPECT_EQ(dos.content("in.txt"), text);
  EXPECT_EQ(dos.open_handle_count(), 0);
}

TEST(Program, NoProgressLineForTheChunkWhoseWriteFailed) {
  FakeDos dos;
  std::string text;
  // A line is 201 bytes here and 202 in the piece. Twenty take 4040 bytes and fit the 4096-byte
  // buffer; the next would make 4242. That is why the progress expected below stops at 20 although
  // 30 lines were available.
  for (int i = 0; i < 30; ++i) text += std::string(200, 'a') + "\n";
  dos.add_file("in.txt", text);
  // Chunk 21 is the first that does not fit the piece's 4096-byte buffer;
  // the disk takes 100 bytes of that write-out and then nothing.
  dos.set_disk_capacity(text.size() + 100);
  const Outcome run = run_program(dos, {"karvo", "in.txt", "100"});
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.console, announcement("in.txt", 100) + progress("OUT0", 1, 20) +
                             "\r\n..write error on OUT0!\r\n");
  EXPECT_EQ(dos.content("OUT0"), as_piece(text).substr(0, 100));
}

TEST(Program, PieceThatCannotBeCreatedStopsTheRun) {
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*arrange)(FakeDos&);
    const char* piece;
  };
  const Case cases[] = {
      {"read-only OUT1",
       [](FakeDos& dos) { dos.add_file("OUT1", "keep", /*read_only=*/true); },
       "OUT1"},
      {"directory OUT1", [](FakeDos& dos) { dos.add_directory("OUT1"); },
       "OUT1"},
      {"no handle beyond the input's",
       [](FakeDos& dos) { dos.limit_handles(1); }, "OUT0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeDos dos;
    dos.add_file("in.txt", lines(1, 5));
    c.arrange(dos);
    const Outcome run = run_program(dos, {"karvo", "in.txt", "3"});
    EXPECT_EQ(run.status, 3);
    // When OUT0 itself fails, neither progress nor a line break comes before the message, and the
    // input has not been read yet.
    const bool first = std::string(c.piece) == "OUT0";
    EXPECT_EQ(run.console, announcement("in.txt", 3) +
                               (first ? "" : progress("OUT0", 1, 3) + "\r\n") +
                               "..cannot create " + c.piece + "!\r\n");
    if (first) {
      EXPECT_FALSE(dos.exists("OUT0"));
    } else {
      EXPECT_EQ(dos.content("OUT0"), as_piece(lines(1, 3)));
    }
    // No chunk is read for the piece that could not be made: the one read
    // of the input took the whole of it.
    EXPECT_EQ(dos.calls_of(Function::kRead).size(), first ? 0U : 1U);
    EXPECT_EQ(dos.open_handle_count(), 0);
  }
  // Repeats the read-only case to check that the refused file keeps its old content.
  FakeDos dos;
  dos.add_file("OUT1", "keep", true);
  dos.add_file("in.txt", lines(1, 5));
  run_program(dos, {"karvo", "in.txt", "3"});
  EXPECT_EQ(dos.content("OUT1"), "keep");
}

TEST(Program, InputThatIsOneOfThePiecesIsRefused) {
  // The first, an inner and the last of the 256 piece names, to catch a check that stops short at
  // either end.
  for (const char* name : {"OUT0", "OUT7", "OUT255"}) {
    SCOPED_TRACE(name);
    FakeDos dos;
    dos.add_file("data", lines(1, 3));
    // The input is opened as "data" and the piece name is a second link to the same file, so
    // comparing names would miss the clash.
    dos.link(name, "data");
    const Outcome run = run_program(dos, {"karvo", "data"});
    EXPECT_EQ(run.status, 6);
    // No size is given, so the announcement shows the default of 100.
    EXPECT_EQ(run.console, announcement("data", 100) +
                               "..data is one of the pieces, rename it "
                               "first!\r\n");
    EXPECT_EQ(dos.content("data"), lines(1, 3));
    EXPECT_TRUE(dos.calls_of(Function::kCreate).empty());
    EXPECT_EQ(dos.open_handle_count(), 0);
  }
}

// Standard output on a piece, or on the input, takes no further byte, not
// even the banner it holds; the message goes to standard error. It wins
// over an input that is a piece, whose message would go into it.
TEST(Program, StandardOutputOnAPieceOrTheInputTakesNoByte) {
  struct Case {
    const char* output;
    const char* input_link;  // a piece that is the input too, or none
    const char* shown;
  } const cases[] = {{"OUT0", nullptr, "OUT0"},
                     {"OUT3", nullptr, "OUT3"},
                     {"OUT5", "OUT2", "OUT5"},
                     {"OUT1", "OUT4", "OUT1"},
                     {"data", nullptr, "data"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    FakeDos dos;
    dos.add_file("data", lines(1, 3));
    if (c.input_link != nullptr) dos.link(c.input_link, "data");
    // In the last case the output is "data" itself, which already exists and has to keep its lines
    // for the checks below.
    if (!dos.exists(c.output)) dos.add_file(c.output, "old\r\n");
    dos.add_file("errors", "");
    dos.standard_handle_on(1, c.output);
    dos.standard_handle_on(2, "errors");
    const Outcome run = run_program(dos, {"karvo", "data"});
    EXPECT_EQ(run.status, 6);
    EXPECT_EQ(dos.content("errors"), std::string("..standard output is ") +
                                         c.shown +
                                         ", redirect it elsewhere!\r\n");
    EXPECT_EQ(dos.content(c.output),
              std::string(c.output) == "data" ? lines(1, 3) : "old\r\n");
    EXPECT_EQ(dos.content("data"), lines(1, 3));
    EXPECT_TRUE(dos.calls_of(Function::kCreate).empty());
  }
}

// Two piece names that are one file would have the later pass cut what the
// earlier one wrote: refused before any piece is made, naming the first
// name that is the file of an earlier one, and that earlier one. Standard
// output's refusal and the input's come first; pieces on one device are
// shared by nature.
TEST(Program, TwoPieceNamesThatAreOneFileAreRefused) {
  struct Case {
    const char* what;
    std::vector<std::vector<const char*>> files;  // the names of each file
    const char* output;                           // standard output's file
    const char* message;  // after the announcement; none: a complete run
    int status;
  } const cases[] = {
      {"a link",
       {{"OUT1", "OUT4"}},
       nullptr,
       "..OUT1 and OUT4 are one file, remove one of them!\r\n",
       6},
      {"the first and the last",
       {{"OUT255", "OUT0"}},
       nullptr,
       "..OUT0 and OUT255 are one file, remove one of them!\r\n",
       6},
      {"three names",
       {{"OUT7", "OUT1", "OUT4"}},
       nullptr,
       "..OUT1 and OUT4 are one file, remove one of them!\r\n",
       6},
      {"two pairs",
       {{"OUT2", "OUT9"}, {"OUT3", "OUT5"}},
       nullptr,
       "..OUT3 and OUT5 are one file, remove one of them!\r\n",
       6},
      {"the input too",
       {{"OUT6", "OUT2", "data"}},
       nullptr,
       "..data is one of the pieces, rename it first!\r\n",
       6},
      {"standard output too", {{"OUT1", "OUT4"}}, "OUT4", "", 6},
      {"one device", {{"OUT1", "OUT4", "tty"}}, nullptr, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeDos dos;
    dos.add_file("data", lines(1, 3));
    // A device, for the case whose pieces are names of it.
    dos.add_device("tty");
    for (const auto& names : c.files) {
      if (!dos.exists(names.back())) dos.add_file(names.back(), "old\r\n");
      for (const char* name : names) {
        if (name != names.back()) dos.link(name, names.back());
      }
    }
    if (c.output != nullptr) {
      dos.add_file("errors", "");
      dos.standard_handle_on(1, c.output);
      dos.standard_handle_on(2, "errors");
    }
    const std::string before = dos.content(c.files[0][0]);
    const Outcome run = run_program(dos, {"karvo", "data", "1"});
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(dos.content("data"), lines(1, 3));
    EXPECT_EQ(dos.calls_of(Function::kSameFile).size(), 257U);
    EXPECT_EQ(dos.open_handle_count(), 0);
    if (c.message == nullptr) continue;
    EXPECT_TRUE(dos.calls_of(Function::kCreate).empty());
    if (c.output == nullptr) {
      EXPECT_EQ(run.console, announcement("data", 1) + c.message);
      EXPECT_EQ(dos.content(c.files[0][0]), before);
    } else {
      EXPECT_EQ(dos.content("errors"),
                "..standard output is OUT1, redirect it elsewhere!\r\n");
    }
  }
}

// What a piece name reaches can change after the check at the start: a link
// made just before OUT3 is opened stops the run there, the pieces before it
// exact, the file the link reaches as it was and nothing written through
// OUT3. Standard output's message goes to standard error, as at the start.
TEST(Program, APieceIsCheckedOnItsHandleBeforeItIsCut) {
  struct Case {
    const char* reached;  // the file OUT3 is linked to
    const char* console_end;
    const char* errors;
  } const cases[] = {
      {"data", "..data and OUT3 are one file, remove one of them!\r\n", ""},
      {"OUT1", "..OUT1 and OUT3 are one file, remove one of them!\r\n", ""},
      {"log", "", "..standard output is OUT3, redirect it elsewhere!\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reached);
    FakeDos dos;
    dos.add_file("data", lines(1, 5));
    dos.add_file("log", "");
    dos.add_file("errors", "");
    dos.standard_handle_on(2, "errors");
    const bool on_log = std::string(c.reached) == "log";
    if (on_log) dos.standard_handle_on(1, "log");
    dos.link_before_open("OUT3", c.reached);
    const Outcome run = run_program(dos, {"karvo", "data", "1"});
    EXPECT_EQ(run.status, 6);
    std::string shown;
    for (int i = 0; i < 3; ++i) {
      const std::string piece = "OUT" + std::to_string(i);
      EXPECT_EQ(dos.content(piece), as_piece(lines(i + 1, i + 1)));
      shown += progress(piece, 1, 1) + "\r\n";
    }
    EXPECT_EQ(dos.content("errors"), c.errors);
    if (on_log) {
      EXPECT_TRUE(dos.content("log").empty()) << dos.content("log");
    } else {
      EXPECT_EQ(run.console, announcement("data", 1) + shown + c.console_end);
    }
    EXPECT_EQ(dos.content("data"), lines(1, 5));
    EXPECT_FALSE(dos.exists("OUT4"));
    EXPECT_EQ(dos.open_handle_count(), 0);
  }
}

// The piece check takes one identity per name: the input's name and the
// 256 piece names, nothing more.
TEST(Program, PieceCheckAsksOncePerName) {
  FakeDos dos;
  dos.add_file("data", lines(1, 3));
  EXPECT_EQ(run_program(dos, {"karvo", "data"}).status, 0);
  EXPECT_EQ(dos.calls_of(Function::kSameFile).size(), 257U);
}

TEST(Program, PieceSizeBelowOneIsRefusedBeforeTheInputIsOpened) {
  // A size that is not a number ends in the same refusal as zero and a negative one.
  for (const char* size : {"0", "-3", "abc"}) {
    SCOPED_TRACE(size);
    FakeDos dos;
    dos.add_file("in.txt", lines(1, 3));
    const Outcome run = run_program(dos, {"karvo", "in.txt", size});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(dos.calls_of(Function::kOpen).empty());
    const std::string tail = "..split size must be at least 1!\r\n";
    EXPECT_TRUE(run.console.ends_with(tail)) << run.console;
  }
}

TEST(Program, NeverCutsTheFirstPieceAgain) {
  FakeDos dos;
  dos.add_file("in.txt", lines(1, 257));
  const Outcome run = run_program(dos, {"karvo", "in.txt", "1"});
  EXPECT_EQ(run.status, 5);
  EXPECT_EQ(dos.content("OUT0"), as_piece(lines(1, 1)));
  EXPECT_EQ(dos.content("OUT255"), as_piece(lines(256, 256)));
  const std::string tail =
      "OUT255 -> 1  \r\r\n..more than 256 pieces needed, use a larger split "
      "size!\r\n";
  EXPECT_TRUE(run.console.ends_with(tail)) << run.console;
  EXPECT_EQ(dos.calls_of(Function::kCreate).size(), 256U);
}

TEST(Program, ExactlyTwoHundredFiftySixPiecesEndNormally) {
  FakeDos dos;
  dos.add_file("in.txt", lines(1, 256));
  const Outcome run = run_program(dos, {"karvo", "in.txt", "1"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(dos.content("OUT0"), as_piece(lines(1, 1)));
  // The first "\r" ends the progress count and the "\r\n" after it is the piece's line break.
  const std::string tail = "OUT255 -> 1  \r\r\n";
  EXPECT_TRUE(run.console.ends_with(tail)) << run.console;
}

TEST(Program, ZeroBytesInALineAreWritten) {
  FakeDos dos;
  // The length is given because the string would otherwise end at the first zero byte, leaving
  // just "a". The second line already ends in "\r\n" and comes out with one carriage return, not
  // two, so only the first line grows: 9 bytes become 10.
  dos.add_file("in.txt", std::string("a\0b\nc\0\0\r\n", 9));
  EXPECT_EQ(run_program(dos, {"karvo", "in.txt"}).status, 0);
  EXPECT_EQ(dos.content("OUT0"), std::string("a\0b\r\nc\0\0\r\n", 10));
}

TEST(Program, ExitStatusIsTheLowEightBits) {
  FakeDos dos;
  textio::Runtime runtime(dos);
  // Called directly with a value wider than a byte: 0x1234 keeps 0x34 and drops 0x12.
  app::exit_sequence(runtime, dos, 0x1234);
  EXPECT_EQ(dos.exit_status(), 0x34);
}

}  // namespace
}  // namespace karvo
