// Runs of the built program in a fresh temporary directory, its current
// directory. Standard output goes to a file outside that directory, so the
// console bytes are compared exactly and the directory holds only what the
// run leaves there. The expected texts are written out here on purpose: a
// changed message must show.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "host_file.h"
#include "program_model.h"
#include "run_program.h"
#include "version.h"

namespace {

namespace fs = std::filesystem;
using karvo::model::with_crlf;
using karvo::testing::read_file;
using namespace std::string_literals;

// Compared as bytes, so the LFs of the program's own banner text become the CR LF that its text
// streams put on the console. Each expected console in this file starts with it, even that of a
// run without arguments.
const std::string kBanner = with_crlf(karvo::app::kBanner);
// KARVO_VERSION and KARVO_BUILD_HOST are joined to their neighbours at compile time, so both must
// be macros that expand to string literals. The line ends are spelled as CR LF here because this
// text does not go through with_crlf.
const std::string kUsageText =
    ".build " KARVO_VERSION " for " KARVO_BUILD_HOST
    ", with its own text streams\r\n"
    "\r\n"
    ".free to use, copy and change; comes without any warranty\r\n"
    ".purpose: splitting large ascii-files.\r\n"
    "\r\n"
    ".usage: KARVO filename [splitsize]\r\n";
const std::string kNotFound = "..file not found!\r\n";
const std::string kSizeTooSmall = "..split size must be at least 1!\r\n";
// Comes after the console of 256 finished passes, not in place of them: the pieces already made
// stay.
const std::string kTooManyPieces =
    "..more than 256 pieces needed, use a larger split size!\r\n";

// The name is the argument as typed, never a resolved path, and the size is the number the program
// understood: "50abc" is announced as 50. The 64-bit parameter takes negative sizes such as
// -2147483648 as they are.
std::string announcement(const std::string& name, std::int64_t size) {
  return "..splitting " + name + " (" + std::to_string(size) +
         " lines each)\r\n";
}

// Shows the name from the command line and not the piece it turned out to be: for a link named
// "link" that leads to OUT0, the message names "link".
std::string is_a_piece(const std::string& name) {
  return ".." + name + " is one of the pieces, rename it first!\r\n";
}

std::string piece(int number) { return "OUT" + std::to_string(number); }

// The console of passes that put counts[i] chunks into OUTi: a progress line
// per chunk, and a line break at the end of each pass.
std::string passes(const std::vector<int>& counts) {
  // A count of 0 still gives the line break: {2, 0} becomes "OUT0 -> 1  \r", "OUT0 -> 2  \r",
  // "\r\n" and then a bare "\r\n" for OUT1. Numbering starts at OUT0, so the vector must hold the
  // passes from the first one on.
  std::string console;
  for (std::size_t number = 0; number < counts.size(); ++number) {
    for (int chunk = 1; chunk <= counts[number]; ++chunk) {
      console += piece(static_cast<int>(number)) + " -> " +
                 std::to_string(chunk) + "  \r";
    }
    console += "\r\n";
  }
  return console;
}

// "line <from>\n" up to "line <to>\n".
std::string numbered(int from, int to) {
  std::string text;
  for (int number = from; number <= to; ++number) {
    text += "line " + std::to_string(number) + "\n";
  }
  return text;
}

// Gives false for a short write as well as for a failed one. The close stands left of the && so
// that the descriptor is released even when the write went wrong, and a failing close counts as a
// failure too.
bool write_file(const std::string& path, const std::string& content) {
  const int descriptor =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (descriptor < 0) return false;
  const bool written = ::write(descriptor, content.data(), content.size()) ==
                       static_cast<ssize_t>(content.size());
  return ::close(descriptor) == 0 && written;
}

// What a directory holds: each entry by name, a regular file by its content,
// anything else by its kind.
using Snapshot = std::map<std::string, std::string>;

Snapshot snapshot(const std::string& directory) {
  Snapshot entries;
  for (const auto& entry : fs::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    // Links must be asked about first, because is_directory and is_regular_file follow them: a
    // link to OUT0 would otherwise appear as a second copy of its content, and a test could not
    // tell whether the link itself survived the run.
    if (entry.is_symlink()) {
      entries[name] =
          "<symbolic link to " + fs::read_symlink(entry.path()).string() + ">";
    } else if (entry.is_directory()) {
      entries[name] = "<directory>";
    } else if (entry.is_regular_file()) {
      entries[name] = read_file(entry.path().string());
    } else {
      entries[name] = "<other>";
    }
  }
  return entries;
}

struct Outcome {
  // The -1 is no possible exit status, so an outcome that was never filled in matches no
  // expectation.
  int status = -1;  // the exit status, or 1000 plus the ending signal
  std::string console;
  std::string errors;
};

class EndToEnd : public ::testing::Test {
 protected:
  // The program works in a subdirectory, which leaves base_ free for the captured console, the
  // captured errors and inputs that must not show up in a snapshot. A failed assertion here keeps
  // the test body from running.
  void SetUp() override {
    ASSERT_FALSE(scratch_.path().empty());
    base_ = scratch_.path().string();
    directory_ = base_ + "/work";
    ASSERT_EQ(::mkdir(directory_.c_str(), 0755), 0);
  }

  std::string in_directory(const std::string& name) const {
    return directory_ + "/" + name;
  }

  // Runs the program with these arguments after its own path, or with an
  // empty argument vector; a run that hangs is ended after 60 seconds, and
  // one that makes pieces for ever meets a limit on the size of a file.
  Outcome run(const std::vector<std::string>& arguments,
              bool with_program_path = true) {
    const std::string console = base_ + "/console";
    const std::string errors = base_ + "/errors";
    const karvo::testing::RunResult run = karvo::testing::run_program(
        KARVO_BINARY, {.arguments = arguments,
                       .with_program_path = with_program_path,
                       .directory = directory_,
                       .console = console,
                       .errors = errors,
                       .in_child =
                           [] {
                             // 64 << 20 is 67108864 bytes, and the limit holds for each file and
                             // not for their sum. It is set in the child so that the test process
                             // keeps its own limits; by default, writing past it ends the program
                             // with a signal, which shows as a status above 1000.
                             const rlimit file_size{64 << 20, 64 << 20};
                             ::setrlimit(RLIMIT_FSIZE, &file_size);
                           },
                       .limit = std::chrono::seconds(60)});
    Outcome result;
    // This failure does not return, so the caller still gets the status and whatever the run had
    // written until then.
    if (run.timed_out) ADD_FAILURE() << "the run hung";
    // For a run ended by a signal, run.status is the negative signal number, so signal 9 gives
    // 1000 - (-9) = 1009, out of reach of the exit statuses 0 to 255.
    result.status = run.exited ? run.status : 1000 - run.status;
    result.console = read_file(console);
    result.errors = read_file(errors);
    return result;
  }

  karvo::testing::ScratchDirectory scratch_{"karvo-e2e-"};
  std::string base_;
  std::string directory_;
};

// One run: the directory before it, the arguments, and what the run must
// leave: the pieces OUT0, OUT1, ... (all other entries unchanged), the
// console after the banner and the exit status.
struct Case {
  std::string name;
  std::vector<std::string> arguments;
  std::map<std::string, std::string> files;
  // The index is the piece number. An entry replaces what the directory held under that name
  // before the run; a piece that must stay as it was is therefore left out.
  std::vector<std::string> pieces;
  std::string console;
  int status = 0;
  // Runs after the files are written, since a hard link needs its target, and before the expected
  // snapshot is taken, so that links, directories and modes it sets up count as part of the
  // starting state.
  std::function<void(const std::string& directory)> prepare = nullptr;
};

// Found by the test framework through the namespace of Case; without it a failing case would be
// shown as a dump of the object's bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class Runs : public EndToEnd, public ::testing::WithParamInterface<Case> {};

TEST_P(Runs, LeaveExactlyThePiecesTheConsoleAndTheStatus) {
  const Case& c = GetParam();
  for (const auto& [name, content] : c.files) {
    ASSERT_TRUE(write_file(in_directory(name), content)) << name;
  }
  if (c.prepare) c.prepare(directory_);
  // Taken from the real directory after the preparation, then overlaid with the pieces. Comparing
  // whole maps at the end catches a stray file, a missing piece and a changed input alike.
  Snapshot expected = snapshot(directory_);
  for (std::size_t number = 0; number < c.pieces.size(); ++number) {
    expected[piece(static_cast<int>(number))] = c.pieces[number];
  }

  const Outcome result = run(c.arguments);

  EXPECT_EQ(result.status, c.status);
  EXPECT_EQ(result.console, kBanner + c.console);
  EXPECT_EQ(result.errors, "");
  EXPECT_EQ(snapshot(directory_), expected);
}

// The framework accepts only letters, digits and underscores here, and each name must be unique
// within its table.
std::string case_name(const ::testing::TestParamInfo<Case>& case_info) {
  return case_info.param.name;
}

std::vector<Case> command_line_cases() {
  // The two lengths lie on either side of the limit: 255 bytes get as far as the announcement and
  // a failed open, while 256 bytes are refused before the announcement. The longer name comes with
  // a valid size, so only the name can be the reason.
  const std::string longest(255, 'n');
  const std::string too_long(256, 'n');
  std::vector<Case> cases = {
      {"NoArgument", {}, {}, {}, kUsageText, 255},
      {"FileNameAlone",
       {"IN"},
       {{"IN", "a\nb\n"}},
       {"a\r\nb\r\n"},
       announcement("IN", 100) + passes({2}),
       0},
      {"ArgumentsAfterTheSecondIgnored",
       {"IN", "1", "5", "x"},
       {{"IN", "a\nb"}},
       {"a\r\n", "b"},
       announcement("IN", 1) + passes({1, 1}),
       0},
      {"NameShownAsItIs",
       {"100%d%s"},
       {{"100%d%s", "a\n"}},
       {"a\r\n"},
       announcement("100%d%s", 100) + passes({1}),
       0},
      {"NameOf255Bytes",
       {longest},
       {},
       {},
       announcement(longest, 100) + kNotFound,
       18},
      {"NameOf256BytesTooLong",
       {too_long, "5"},
       {},
       {},
       "..file name too long!\r\n",
       2},
  };

  // The piece size text, as the announcement shows it; a size below 1 is
  // refused before anything is opened or created.
  const struct {
    const char* name;
    const char* text;
    // The value is a signed 32-bit number. 4294967396 - 4294967296 leaves 100, and 2147483648
    // turns into -2147483648, which is below 1 and refused. Text without a digit where one is due,
    // such as "--5", gives 0.
    std::int64_t value;
  } sizes[] = {
      {"Plain", "50", 50},
      {"TrailingLetters", "50abc", 50},
      {"Plus", "+7", 7},
      {"Minus", "-5", -5},
      {"TwoMinus", "--5", 0},
      {"PlusMinus", "+-5", 0},
      {"SignThenBlank", "+ 5", 0},
      {"Letters", "abc", 0},
      {"Empty", "", 0},
      {"VerticalTab", "\v12", 12},
      {"FormFeed", "\f12", 12},
      {"CarriageReturn", "\r12", 12},
      {"WrapsAt2To32", "4294967396", 100},
      {"TwoTo31", "2147483648", -2147483648LL},
      {"Largest", "2147483647", 2147483647},
  };
  for (const auto& size : sizes) {
    Case c{"Size" + std::string(size.name),
           {"IN", size.text},
           {{"IN", "a\n"}},
           {},
           announcement("IN", size.value),
           0};
    // The input is a single line and the accepted sizes are all 7 or more, so one piece takes it
    // whole. A size of exactly 1 would not fit this branch: the first piece would be full before
    // the end is seen, and an empty OUT1 would follow.
    if (size.value >= 1) {
      c.pieces = {"a\r\n"};
      c.console += passes({1});
    } else {
      c.console += kSizeTooSmall;
      c.status = 2;
    }
    cases.push_back(c);
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(CommandLine, Runs,
                         ::testing::ValuesIn(command_line_cases()), case_name);

std::vector<Case> piece_loop_cases() {
  // The longest chunk the program takes in one go. A line of 300 therefore counts as 254 + 46, and
  // after a line of exactly 254 its line feed is left over as a chunk of its own.
  const std::string x254(254, 'x');
  const std::string x300(300, 'x');
  // Without the last LF, the 200th chunk itself meets the end of the input, so no third piece is
  // begun. With it, the second piece is full before the end is noticed, and an empty OUT2 is made.
  std::string without_final_line_feed = numbered(1, 200);
  without_final_line_feed.pop_back();
  std::string second_piece_unended = with_crlf(numbered(101, 200));
  // Drops two characters, because the text already has CR LF at its end where the input had one
  // LF.
  second_piece_unended.resize(second_piece_unended.size() - 2);

  // In the table, 0x1A at a line start ends the pass at once. Inside a line it only ends the
  // chunk: with size 3 the pass takes "a\n", "b" and "c\n", and then no further piece is begun, so
  // "d" is never copied. The literals are split after \x1A because a following c would be read as
  // another hexadecimal digit.
  return {
      {"MissingInput", {"IN"}, {}, {}, announcement("IN", 100) + kNotFound, 18},
      {"EmptyFileName", {""}, {}, {}, announcement("", 100) + kNotFound, 18},
      {"TwoHundredFiftyLines",
       {"IN", "100"},
       {{"IN", numbered(1, 250)}},
       {with_crlf(numbered(1, 100)), with_crlf(numbered(101, 200)),
        with_crlf(numbered(201, 250))},
       announcement("IN", 100) + passes({100, 100, 50}),
       0},
      {"TwoHundredLinesEndingInLineFeed",
       {"IN", "100"},
       {{"IN", numbered(1, 200)}},
       {with_crlf(numbered(1, 100)), with_crlf(numbered(101, 200)), ""},
       announcement("IN", 100) + passes({100, 100, 0}),
       0},
      {"TwoHundredLinesWithoutFinalLineFeed",
       {"IN", "100"},
       {{"IN", without_final_line_feed}},
       {with_crlf(numbered(1, 100)), second_piece_unended},
       announcement("IN", 100) + passes({100, 100}),
       0},
      {"EmptyInput",
       {"IN"},
       {{"IN", ""}},
       {""},
       announcement("IN", 100) + "\r\n",
       0},
      {"SizeOne",
       {"IN", "1"},
       {{"IN", "a\nb\nc"}},
       {"a\r\n", "b\r\n", "c"},
       announcement("IN", 1) + passes({1, 1, 1}),
       0},
      {"LargestSize",
       {"IN", "2147483647"},
       {{"IN", numbered(1, 5)}},
       {with_crlf(numbered(1, 5))},
       announcement("IN", 2147483647) + passes({5}),
       0},
      {"BothLineEndsBecomeCrLf",
       {"IN"},
       {{"IN", "a\r\nb\nc\r\n"}},
       {"a\r\nb\r\nc\r\n"},
       announcement("IN", 100) + passes({3}),
       0},
      {"LineOf300CountsAsTwo",
       {"IN", "1"},
       {{"IN", x300 + "\nend\n"}},
       {x254, std::string(46, 'x') + "\r\n", "end\r\n", ""},
       announcement("IN", 1) + passes({1, 1, 1, 0}),
       0},
      {"LineOf254GivesALineFeedAlone",
       {"IN", "1"},
       {{"IN", x254 + "\n"}},
       {x254, "\r\n", ""},
       announcement("IN", 1) + passes({1, 1, 0}),
       0},
      {"EndOfTextAtLineStart",
       {"IN"},
       {{"IN",
         "a\nb\n\x1A"
         "c\nd\n"}},
       {"a\r\nb\r\n"},
       announcement("IN", 100) + passes({2}),
       0},
      {"EndOfTextInsideLine",
       {"IN", "3"},
       {{"IN",
         "a\nb\x1A"
         "c\nd\ne\n"}},
       {"a\r\nbc\r\n"},
       announcement("IN", 3) + passes({3}),
       0},
      {"ExistingPieceCutHigherOnesLeftAlone",
       {"IN", "2"},
       {{"IN", "a\nb\nc\n"},
        {"OUT0", "an old piece, longer than the new one\r\n"},
        {"OUT1", "old\r\nold\r\n"},
        {"OUT2", "two\r\n"},
        {"OUT7", "seven\r\n"}},
       {"a\r\nb\r\n", "c\r\n"},
       announcement("IN", 2) + passes({2, 1}),
       0},
      {"ZeroBytesWrittenWhole",
       {"IN"},
       {{"IN", "a\0b\n\0\nc\0"s}},
       {"a\0b\r\n\0\r\nc\0"s},
       announcement("IN", 100) + passes({3}),
       0},
  };
}

INSTANTIATE_TEST_SUITE_P(PieceLoop, Runs,
                         ::testing::ValuesIn(piece_loop_cases()), case_name);

std::vector<Case> sound_cases() {
  std::vector<std::string> one_line_each;
  // 256 pieces, OUT0 to OUT255, are the most a run makes. The table uses them twice: 256 lines end
  // with status 0 and no empty piece after the last, although the input ends in a line feed, while
  // a 257th line gives status 5 with all 256 pieces kept.
  for (int number = 1; number <= 256; ++number) {
    one_line_each.push_back(with_crlf(numbered(number, number)));
  }
  const std::vector<int> ones(256, 1);
  const auto make_link = [](const char* target, const char* name,
                            bool symbolic) {
    return [=](const std::string& directory) {
      const std::string link = directory + "/" + name;
      // A symbolic link stores its target as written and resolves it from its own directory, so
      // "OUT0" and "/dev/full" both work unchanged. A hard link is made from a path the test
      // process must reach, so the directory is put in front.
      const int made =
          symbolic ? ::symlink(target, link.c_str())
                   : ::link((directory + "/" + target).c_str(), link.c_str());
      // Returns from this lambda only; the test goes on after a failure and then compares as
      // usual.
      ASSERT_EQ(made, 0) << std::strerror(errno);
    };
  };

  // An input that is a piece by any name is refused with status 6 before a pass starts, even if
  // the run would never get to that number: one line in OUT3 needs only OUT0. OUT256 lies outside
  // the range and is split normally. When a later piece fails, the finished ones stay.
  return {
      {"InputIsAPiece",
       {"OUT3"},
       {{"OUT3", "x\n"}},
       {},
       announcement("OUT3", 100) + is_a_piece("OUT3"),
       6},
      {"InputIsAPieceByAPath",
       {"./OUT3", "1"},
       {{"OUT3", "x\n"}},
       {},
       announcement("./OUT3", 1) + is_a_piece("./OUT3"),
       6},
      {"InputIsAPieceThroughASymbolicLink",
       {"link"},
       {{"OUT0", "x\n"}},
       {},
       announcement("link", 100) + is_a_piece("link"),
       6,
       make_link("OUT0", "link", true)},
      {"InputIsAPieceThroughAHardLink",
       {"other"},
       {{"OUT255", "x\n"}},
       {},
       announcement("other", 100) + is_a_piece("other"),
       6,
       make_link("OUT255", "other", false)},
      {"InputNamedLikeNoPiece",
       {"OUT256"},
       {{"OUT256", "a\n"}},
       {"a\r\n"},
       announcement("OUT256", 100) + passes({1}),
       0},
      {"ReadOnlyPieceCannotBeCreated",
       {"IN", "1"},
       {{"IN", "a\nb\nc\n"}, {"OUT1", "kept\r\n"}},
       {"a\r\n"},
       announcement("IN", 1) + passes({1}) + "..cannot create OUT1!\r\n",
       3,
       [](const std::string& directory) {
         // The old content "kept" must survive, which the snapshot shows because OUT1 is not among
         // the expected pieces.
         ASSERT_EQ(::chmod((directory + "/OUT1").c_str(), 0444), 0);
       }},
      {"DirectoryPieceCannotBeCreated",
       {"IN"},
       {{"IN", "a\n"}},
       {},
       announcement("IN", 100) + "..cannot create OUT0!\r\n",
       3,
       [](const std::string& directory) {
         ASSERT_EQ(::mkdir((directory + "/OUT0").c_str(), 0755), 0);
       }},
      {"WriteToAPieceFails",
       {"IN", "2"},
       {{"IN", "a\nb\nc\nd\ne\n"}},
       {"a\r\nb\r\n"},
       announcement("IN", 2) + passes({2, 0}) + "..write error on OUT1!\r\n",
       3,
       make_link("/dev/full", "OUT1", true)},
      {"ExactlyTwoHundredFiftySixPieces",
       {"IN", "1"},
       {{"IN", numbered(1, 256)}},
       one_line_each,
       announcement("IN", 1) + passes(ones),
       0},
      {"MoreThanTwoHundredFiftySixPieces",
       {"IN", "1"},
       {{"IN", numbered(1, 257)}},
       one_line_each,
       announcement("IN", 1) + passes(ones) + kTooManyPieces,
       5},
  };
}

INSTANTIATE_TEST_SUITE_P(SoundBehaviour, Runs,
                         ::testing::ValuesIn(sound_cases()), case_name);

TEST_F(EndToEnd, AnEmptyArgumentVectorShowsTheUsage) {
  if (karvo::testing::runs_under_emulator()) {
    GTEST_SKIP() << "the emulator hands the program at least its path";
  }
  // The false leaves out even the program path, so the program starts with an argument count of 0.
  const Outcome result = run({}, false);
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(result.console, kBanner + kUsageText);
  EXPECT_EQ(result.errors, "");
  EXPECT_TRUE(snapshot(directory_).empty());
}

// Reading the process's own memory from address 0 fails with EIO, which is
// a read error on an input that opened fine.
TEST_F(EndToEnd, AReadErrorStopsTheRun) {
  const int memory = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
  char byte;
  // Tries the same read in the test process first, as not every system answers with EIO. The &&
  // order matters: errno means something only right after the failed read, and the close comes
  // later because it could change it.
  const bool fails =
      memory >= 0 && ::read(memory, &byte, 1) < 0 && errno == EIO;
  if (memory >= 0) ::close(memory);
  if (!fails) GTEST_SKIP() << "no input here gives a read error";

  const Outcome result = run({"/proc/self/mem"});
  EXPECT_EQ(result.status, 4);
  // The line break ends a pass that copied no chunk. OUT0 is created before the first read, so it
  // is left behind empty.
  EXPECT_EQ(result.console, kBanner + announcement("/proc/self/mem", 100) +
                                "\r\n..read error on /proc/self/mem!\r\n");
  EXPECT_EQ(snapshot(directory_), (Snapshot{{"OUT0", ""}}));
}

// The pieces go to a small file system of their own; the input stays
// outside it.
TEST_F(EndToEnd, AFullDiskStopsTheRunWithAWriteError) {
  // Mounting needs privileges that a normal test run lacks, hence the skip. The 65536 bytes are
  // far less than the input of at least 200000.
  if (::mount("tmpfs", directory_.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "cannot mount a small tmpfs for a full disk: "
                 << std::strerror(errno);
  }
  struct Unmount {
    const std::string& directory;
    // Runs on every way out of the test body, including a failed assertion, and before the fixture
    // removes the scratch directory. MNT_DETACH lets the mount go even while something still uses
    // it.
    ~Unmount() { ::umount2(directory.c_str(), MNT_DETACH); }
  } unmount{directory_};
  std::string input;
  // The size is checked before each line is added, so the text ends with a whole line at or just
  // past 200000 bytes. Lines are about 80 bytes, well below the chunk limit, so each counts once.
  for (int number = 1; input.size() < 200000; ++number) {
    input += "line " + std::to_string(number) + std::string(70, '.') + "\n";
  }
  const std::string name = base_ + "/input";
  ASSERT_TRUE(write_file(name, input));

  // With the largest size everything belongs to OUT0, so the error can name no other piece.
  const Outcome result = run({name, "2147483647"});

  EXPECT_EQ(result.status, 3);
  // How many chunks are reported before the disk is full is not fixed, so only the start and the
  // end of the console are compared.
  const std::string start =
      kBanner + announcement(name, 2147483647) + "OUT0 -> 1  \r";
  const std::string end = "\r\n..write error on OUT0!\r\n";
  EXPECT_EQ(result.console.substr(0, start.size()), start);
  // Must hold before the next line: the unsigned subtraction would wrap for a shorter console and
  // substr would throw.
  ASSERT_GE(result.console.size(), end.size());
  EXPECT_EQ(result.console.substr(result.console.size() - end.size()), end);
  const Snapshot left = snapshot(directory_);
  ASSERT_EQ(left.size(), 1u);
  ASSERT_EQ(left.count("OUT0"), 1u);
  const std::string& written = left.at("OUT0");
  EXPECT_LT(written.size(), with_crlf(input).size());
  // What did reach the disk must be an exact beginning of the converted input, with no gap or
  // foreign byte in it.
  EXPECT_EQ(written, with_crlf(input).substr(0, written.size()));
  EXPECT_EQ(read_file(name), input);
}

// The text the input stream delivers: the first, third, ... CR of a run of
// CRs dropped, each taking the byte after it as it is.
std::string as_read(const std::string& input) {
  std::string text;
  for (std::size_t at = 0; at < input.size(); ++at) {
    // The ++at moves the loop itself on to the byte after the CR, which is then added without
    // being looked at. "\r\n" gives "\n", "\r\r\n" and "\r\r\r\n" both give "\r\n", and a CR as
    // the very last byte vanishes.
    if (input[at] == '\r' && ++at == input.size()) break;
    text += input[at];
  }
  return text;
}

// Line chunks: up to and including a line feed, or the program's most
// characters of a chunk.
std::vector<std::string> chunks_of(const std::string& text) {
  constexpr std::size_t kMostInChunk = karvo::textio::kChunkCount - 1;
  std::vector<std::string> chunks;
  std::string chunk;
  for (const char c : text) {
    chunk += c;
    if (c == '\n' || chunk.size() == kMostInChunk) {
      chunks.push_back(chunk);
      chunk.clear();
    }
  }
  // A last line without a line feed is a chunk too; an empty text has none.
  if (!chunk.empty()) chunks.push_back(chunk);
  return chunks;
}

// A piece's text with the CR dropped that was written ahead of each LF.
std::string without_added_cr(const std::string& piece_text) {
  std::string text;
  for (std::size_t at = 0; at < piece_text.size(); ++at) {
    // Only the CR directly ahead of an LF goes: "a\r\r\n" becomes "a\r\n", because the first CR
    // was in the text itself.
    if (piece_text[at] == '\r' && at + 1 < piece_text.size() &&
        piece_text[at + 1] == '\n') {
      continue;
    }
    text += piece_text[at];
  }
  return text;
}

// Lines of every kind but 0x1A: short and long, CR LF, LF and CR runs, zero
// bytes and bytes above 0x7F.
std::string generated(unsigned seed, int lines, std::size_t longest) {
  // The standard fixes the sequence of this generator for a given seed, and the plain remainder
  // avoids the library distributions, whose results differ between implementations. A failing case
  // can thus be repeated anywhere.
  std::mt19937 random(seed);
  // The s suffix keeps the length of the literal; as a plain C string it would stop at the zero
  // byte. 0x1A stays out because as_read does not model the end of text.
  const std::string alphabet = "abcXYZ 09.,\t\0\x7F\x80\xFF\r"s;
  std::string text;
  for (int line = 0; line < lines; ++line) {
    const std::size_t length = random() % (longest + 1);
    for (std::size_t at = 0; at < length; ++at) {
      text += alphabet[random() % alphabet.size()];
    }
    const char* const ends[] = {"\n", "\r\n", "\r\r\n", "\r\r\r\n", "\n\n"};
    text += ends[random() % 5];
  }
  return text;
}

struct RoundTrip {
  std::string name;
  std::string input;
  std::int32_t piece_size;
};

void PrintTo(const RoundTrip& c, std::ostream* out) { *out << c.name; }

class RoundTrips : public EndToEnd,
                   public ::testing::WithParamInterface<RoundTrip> {};

TEST_P(RoundTrips, PiecesJoinedAreTheInputAsText) {
  const RoundTrip& c = GetParam();
  const std::string text = as_read(c.input);
  // Fewer than 256 times the size, not equal, leaves room for the empty piece that may follow a
  // full one. With size 1 an input may have at most 255 chunks.
  const std::size_t chunks = chunks_of(text).size();
  ASSERT_LT(chunks, 256u * static_cast<std::size_t>(c.piece_size))
      << "the case needs too many pieces";
  ASSERT_TRUE(write_file(base_ + "/input", c.input));

  const Outcome result = run({base_ + "/input", std::to_string(c.piece_size)});
  ASSERT_EQ(result.status, 0);

  const Snapshot left = snapshot(directory_);
  std::string joined;
  std::vector<int> counts;
  // Looked up by number because the map sorts by text, with OUT10 ahead of OUT2. The input lies
  // outside the directory, so the entry count is the piece count, and a gap or a foreign file
  // makes one lookup fail.
  for (std::size_t number = 0; number < left.size(); ++number) {
    const auto found = left.find(piece(static_cast<int>(number)));
    ASSERT_NE(found, left.end()) << "pieces are not consecutive";
    joined += found->second;
    // The added CR has to go before counting: 253 characters and an LF are one chunk of 254, but
    // with the CR in between they would count as two.
    counts.push_back(
        static_cast<int>(chunks_of(without_added_cr(found->second)).size()));
  }
  EXPECT_EQ(joined, with_crlf(text));
  // Every piece but the last must be full; the last may hold less, even nothing.
  for (std::size_t number = 0; number < counts.size(); ++number) {
    if (number + 1 < counts.size()) {
      EXPECT_EQ(counts[number], c.piece_size)
          << piece(static_cast<int>(number));
    } else {
      EXPECT_LE(counts[number], c.piece_size)
          << piece(static_cast<int>(number));
    }
  }
  // The counts come from the files, so the progress lines are checked against what was really
  // written.
  EXPECT_EQ(
      result.console,
      kBanner + announcement(base_ + "/input", c.piece_size) + passes(counts));
}

std::vector<RoundTrip> round_trips() {
  // Used with size 1 as well, so the sample must stay below 256 chunks.
  const std::string sample = read_file(KARVO_SAMPLE);
  return {
      {"Sample", sample, 100},
      {"SampleSizeOne", sample, 1},
      {"ShortMixedLines", generated(1, 400, 40), 7},
      {"LongLines", generated(2, 60, 900), 4},
      {"ManyLongLinesSizeOne", generated(3, 30, 600), 1},
      {"SizeLargerThanTheInput", generated(4, 200, 300), 100000},
  };
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, RoundTrips, ::testing::ValuesIn(round_trips()),
    [](const ::testing::TestParamInfo<RoundTrip>& case_info) {
      return case_info.param.name;
    });

}  // namespace
