// The table of runs' reader and the checks of a row's runs, over made-up
// tables and the records a launcher leaves.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "host_file.h"
#include "rows/records.h"
#include "rows/table.h"

namespace karvo::rows {
namespace {

namespace fs = std::filesystem;
using karvo::testing::ScratchDirectory;
using karvo::testing::write_file;

// The declarations every made-up table starts with.
constexpr char kDeclarations[] =
    "[hosts]\n"
    "windows | words\n"
    "dosbox  | tail\n"
    "[options]\n"
    "d     | number | windows, dosbox\n"
    "peaks | name   | dosbox\n"
    "[runs]\n"
    "NAME | LINUX | WINDOWS | DOSBOX | STDOUT | INPUT | WORDS | TAIL | "
    "PREPARE\n";

// The rows go straight after the header line, so cells follow the order NAME, LINUX, WINDOWS,
// DOSBOX, STDOUT, INPUT, WORDS, TAIL, PREPARE. Faults come back unasserted, so tests of bad rows
// can use this too.
ReadTable read_rows(const std::string& rows) {
  return read_table(std::string(kDeclarations) + rows);
}

// Here LINUX stands seventh and DOSBOX last, so a reader that counted places instead of matching
// header names would hand back the wrong cells.
TEST(RowsTable, ReadsColumnsByTheirNamesWithTheMissingOnesNoRun) {
  const ReadTable read = read_table(
      "[hosts]\nwindows | words\ndosbox | tail\n[runs]\n"
      "NAME | STDOUT | INPUT | WORDS | TAIL | PREPARE | LINUX | DOSBOX\n"
      "a | file | crlf | 2 | = | : > X | 0 | 3 d=9\n"
      "  -> dosbox, linux | 2 < | *..end\\r\\n\n"
      "b | pipe | | x | | | 0 | =\n");
  // WINDOWS has no column: a fault, but the rows are still read.
  ASSERT_EQ(read.faults.size(), 2u);
  EXPECT_NE(read.faults[0].find("host windows has no column"),
            std::string::npos);
  const Table& table = read.table;
  ASSERT_EQ(table.rows.size(), 2u);
  const Row& a = table.rows[0];
  EXPECT_EQ(a.linux_status, "0");
  EXPECT_EQ(a.prepare, ": > X");
  // A host without a column gives an empty cell, which reads as no run, rather than an error.
  EXPECT_FALSE(table.cell(a, "windows"));
  // The cell "3 d=9" splits into the expected status 3 and the option d with value 9. The value is
  // kept although this table declares no options.
  const auto cell = table.cell(a, "dosbox");
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->expected, "3");
  ASSERT_TRUE(cell->option("d"));
  EXPECT_EQ(cell->option("d")->value, "9");
  // One "->" line may name several hosts: "dosbox, linux" gives both an outcome.
  ASSERT_TRUE(a.outcome("linux"));
  EXPECT_EQ(a.outcome("dosbox")->pieces, 2);
  EXPECT_EQ(a.outcome("dosbox")->same, '<');
  // The table holds the console text with its backslash escapes as written; they are not yet
  // turned into a carriage return and line feed.
  EXPECT_EQ(a.outcome("dosbox")->console, "*..end\\r\\n");
  EXPECT_FALSE(table.rows[1].outcome("dosbox"));
}

TEST(RowsTable, FindsEveryFaultOfItsOwnKind) {
  // The rows are appended to the common declarations; the fault is a fragment that the first
  // reported fault must contain.
  struct Case {
    const char* rows;
    const char* fault;
  };
  // Cells count from the header: in "a | 0 | = fsize=2 | - | file" the third cell is WINDOWS, for
  // which no fsize is declared, while "= d=big" stands under DOSBOX, where d is declared but must
  // be a number.
  const Case cases[] = {
      {"a | 0 | = | - | file | crlf | | |\na | 0 | = | | file |", "second row"},
      {"a | 0 | = fsize=2 | - | file | | | |", "windows has no option fsize"},
      {"a | 0 | - | = d=big | file | | | |", "d=big is no number"},
      {"a | 0 | = | - | file | nowhere | | |", "no input nowhere"},
      {"a | 0 | = | - | socket | | | |", "no standard output 'socket'"},
      {"a | - | = | - | file | | | |", "without a Linux run"},
      {"a | 0 | x | - | file | | | |", "begins with =, - or a status"},
      {"a | 0 | - | - | file | | | |", "runs on no host"},
      {"a | 0 | = | - | file | | | |\n  -> windows | 1 |", "no outcome of its"},
      {"a | 0 | 1 | - | file | | | |\n  -> linux, mac | 1 |", "on mac"},
      {"a | 0 | 1 | - | file | | | |\n  -> windows | 1 > |",
       "are N, N = or N <"},
      {"a | - | - | 1 KHOLE {top-1} | file | | | |", "no hole size {top-1}"},
      {"a | 0 | = | - | file | | | | | extra", "more cells than the header"},
  };
  for (const Case& c : cases) {
    const ReadTable read = read_rows(c.rows);
    // This must be fatal, since the next check reads faults[0], which an empty list does not have.
    ASSERT_FALSE(read.faults.empty()) << c.rows;
    EXPECT_NE(read.faults[0].find(c.fault), std::string::npos)
        << c.rows << "\n  gave: " << read.faults[0];
  }
  // The fault lies in the declarations themselves, so this table is written whole instead of
  // building on the common ones: the option d is offered to pc, but the hosts section has only
  // mac.
  EXPECT_TRUE(read_table("[hosts]\nmac | words\n[options]\nd | number | "
                         "pc\n")
                  .faults[0]
                  .find("names no host 'pc'") != std::string::npos);
}

// The same two rows are listed once for a host of kind words and once for one of kind tail. The
// tail host gets an extra tail field, and its named input becomes IN with a copy_input step put
// before the row's own PREPARE.
TEST(RowsTable, ListsARowForEachWayOfHandingArguments) {
  const ReadTable read = read_rows(
      "a | 0 | = d=5 | 6 KHOLE {least-1} | file | crlf | 2 | = | mkdir D\n"
      "b | 0 | =     | =                 | nul  |      | x |  \"x\"  |\n");
  // The message after the assertion is evaluated only on failure, so faults[0] is not read when
  // the list is empty.
  ASSERT_TRUE(read.faults.empty()) << read.faults[0];
  const Table& table = read.table;
  EXPECT_EQ(list_rows(table, *table.host("windows"), {}),
            "a|0|=||d=5|file|\"$in/crlf\" 2||mkdir D\n"
            "b|0|=|||nul|x||\n");
  // The least size is 30, so "KHOLE {least-1}" is listed as KHOLE 29. A TAIL of = repeats the
  // words, IN 2, while a written tail keeps its leading blanks and quotes and loses its trailing
  // blanks.
  EXPECT_EQ(list_rows(table, *table.host("dosbox"), HoleSizes{10, 20, 30}),
            "a|0|6|KHOLE 29||file|IN 2|IN 2|copy_input crlf;mkdir D\n"
            "b|0|=|||nul|x|  \"x\"|\n");
}

TEST(RowsTable, ExpandsTheHoleSizesOfTheBuild) {
  // The three sizes are image, data and least, in that order, so {image-1} gives 99 and {data+7}
  // gives 207.
  const HoleSizes sizes{100, 200, 300};
  EXPECT_EQ(expand_hole_size("KHOLE {image-1}", sizes), "KHOLE 99");
  EXPECT_EQ(expand_hole_size("KHOLE {data+7}", sizes), "KHOLE 207");
  EXPECT_EQ(expand_hole_size("KHOLE {least}", sizes), "KHOLE 300");
  EXPECT_EQ(expand_hole_size("KHOLE 4096", sizes), "KHOLE 4096");
  // An unknown size name yields no value, so a misspelt name cannot pass through as literal text.
  EXPECT_FALSE(expand_hole_size("KHOLE {stack}", sizes));
}

TEST(RowsChecks, ShowBytesAndWhereTwoTextsPart) {
  // Control bytes show as a caret and a letter, a line feed as $, and a byte above 0x7F as M- and
  // the character 0x80 below it: 0xE9 - 0x80 = 0x69, the letter i.
  EXPECT_EQ(detail::visible("a\r\n\x1a\x7f\xe9"), "a^M$^Z^?M-i");
  // Bytes are counted from 1, so after the three equal letters the texts part at byte 4.
  EXPECT_EQ(detail::where_differ("abcX", "abcY", "one", "two"),
            "at byte 4: one [X] two [Y]");
  // A text that runs out first parts just past its last byte, and <end> stands for the missing
  // rest.
  EXPECT_EQ(detail::where_differ("ab", "abc\r\n", "one", "two"),
            "at byte 3: one [<end>] two [c^M$]");
  EXPECT_EQ(detail::printf_text("a\\r\\n\\\\R1\\t%%"), "a\r\n\\R1\t%");
}

// The records of one row's runs, made up as a launcher leaves them, and
// the verdict of the row's test.
class RowRecords : public ::testing::Test {
 protected:
  // The launch is given this same text, so a made-up console that should pass the banner check
  // must begin with it.
  static constexpr char kBanner[] = "KARVO v9.9 - a banner";

  // With an empty path the records would be written relative to the working directory. A fatal
  // failure here keeps the test body from running.
  void SetUp() override { ASSERT_FALSE(scratch_.path().empty()); }

  // The table's rows, read sound.
  void table(const std::string& rows) {
    ReadTable read = read_rows(rows);
    ASSERT_TRUE(read.faults.empty()) << read.faults[0];
    // Only the table is replaced; records already on the disk stay, so a test can judge the same
    // records against another row.
    table_ = std::move(read.table);
  }

  // Every record helper writes for a row named r, so a table judged here must have a row of that
  // name.
  fs::path run(const std::string& side) const {
    return scratch_.path() / side / "r";
  }
  // A record's file beside a side's run, or in its directory.
  void put(const std::string& side, const std::string& suffix,
           const std::string& bytes) {
    // Making the run's directory here too means a run that made no files still has an empty one.
    // The suffix is joined to the path's text, giving dosbox/r.status beside dosbox/r.
    fs::create_directories(run(side));
    ASSERT_TRUE(write_file(run(side).string() + suffix, bytes));
  }
  void piece(const std::string& side, const std::string& name,
             const std::string& bytes) {
    fs::create_directories(run(side));
    ASSERT_TRUE(write_file((run(side) / name).string(), bytes));
  }
  // A run left with STATUS and CONSOLE, and nothing on standard error.
  void ran(const std::string& side, const std::string& status,
           const std::string& console) {
    put(side, ".status", status + "\n");
    put(side, ".out", console);
    put(side, ".err", "");
  }

  Verdict verdict(const std::string& host, const std::string& title = "") {
    // The empty "before" directory is what an own outcome's files are measured against, so
    // whatever a run holds counts as made by it.
    fs::create_directories(scratch_.path() / "before" / "r");
    // The two numbers are the room for the heap, 14848 bytes, and for the stack, 4096 bytes,
    // against which the peaks are held.
    const Launch launch{scratch_.path(), host, kBanner, "POSIX hosts",
                        BuildFacts{title, 14848, 4096}};
    return judge_row(table_, *table_.row("r"), launch);
  }
  // The verdict's text holds WANTED.
  void expect(const std::string& host, Verdict::Kind kind,
              const std::string& wanted) {
    const Verdict got = verdict(host);
    EXPECT_EQ(got.kind, kind) << got.text;
    EXPECT_NE(got.text.find(wanted), std::string::npos)
        << got.text << "\n  wanted: " << wanted;
  }

  ScratchDirectory scratch_{"karvo-rows-test-"};
  Table table_;
};

TEST_F(RowRecords, AgreementHoldsStatusConsoleErrorsAndFiles) {
  table("r | 3 | = | - | file | crlf | 1 | |\n");
  // Each call rewrites the status, console, errors and OUT0 of both sides, which undoes the change
  // of the step before.
  const auto both = [&](const std::string& status) {
    for (const char* side : {"linux", "windows"}) {
      ran(side, status, "console\r\n");
      piece(side, "OUT0", "a\r\n");
    }
  };
  both("3");
  expect("windows", Verdict::Kind::kOk, "ok r");
  put("windows", ".status", "4");
  expect("windows", Verdict::Kind::kFailed, "status linux 3, windows 4");
  // Agreement alone is not enough: both sides ended with 0, yet the LINUX cell asks for 3.
  both("0");
  expect("windows", Verdict::Kind::kFailed, "status 0 on both, 3 expected");
  both("3");
  // The six letters "consol" are equal, so the difference is at byte 7.
  put("windows", ".out", "consolE\r\n");
  expect("windows", Verdict::Kind::kFailed,
         "console at byte 7: linux [e^M$] windows [E^M$]");
  both("3");
  put("windows", ".err", "oops");
  expect("windows", Verdict::Kind::kFailed, "windows wrote [oops]");
  both("3");
  piece("windows", "OUT0", "b\r\n");
  // The helper that resets the records does not remove OUT1, so this step comes last. A file on
  // one side only is reported together with the differing contents of OUT0.
  piece("windows", "OUT1", "");
  expect("windows", Verdict::Kind::kFailed,
         "files: only windows has OUT1; OUT0 at byte 1: linux [a^M$] "
         "windows [b^M$]");
  const Verdict failed = verdict("windows");
  EXPECT_NE(failed.text.find("\nrecords: " + run("windows").string()),
            std::string::npos);
}

TEST_F(RowRecords, LinksAreComparedAsLinksNotAsWhatTheyReach) {
  table("r | 0 | = | - | file | | | |\n");
  for (const char* side : {"linux", "windows"}) {
    ran(side, "0", "");
    piece(side, "OUT1", "a");
    fs::create_symlink("OUT1", run(side) / "out4");
  }
  expect("windows", Verdict::Kind::kOk, "ok r");
  // Removing the path takes away the link, not OUT1, and must come first because a link cannot be
  // made over an existing name. The new target OUT2 does not exist, so the verdict has to come
  // from the link's own text.
  fs::remove(run("windows") / "out4");
  fs::create_symlink("OUT2", run("windows") / "out4");
  expect("windows", Verdict::Kind::kFailed,
         "files: out4 links to OUT1 for linux, to OUT2 for windows");
}

TEST_F(RowRecords, AgreementTakesTheHostsBuildNoteForTheLinuxOne) {
  table("r | 255 | = | - | file | | | |\n");
  ran("linux", "255", ".build 1.0 for POSIX hosts, with x\r\n");
  ran("windows", "255", ".build 1.0 for 64-bit Windows, with x\r\n");
  // The Linux note "for POSIX hosts" is matched as if it named the host's title. With "64-bit
  // Windows" the two consoles agree; with "DOS" they do not.
  EXPECT_EQ(verdict("windows", "64-bit Windows").kind, Verdict::Kind::kOk);
  EXPECT_EQ(verdict("windows", "DOS").kind, Verdict::Kind::kFailed);
}

TEST_F(RowRecords, AnOwnConsoleIsWholeItsEndOrNone) {
  struct Case {
    const char* console;
    const char* written;
    const char* problem;  // nullptr: ok
  };
  const std::string banner = std::string(kBanner) + "\r\n";
  // The forms are: whole text after the banner, a leading * for the ending alone, (none) for no
  // output, and empty for no check. R@ takes the recorded number, so with 07 the text R07 passes
  // and R7 fails.
  const Case cases[] = {
      {"..C:\\\\R@\\\\X!\\r\\n", "..C:\\R07\\X!\r\n", nullptr},
      {"..C:\\\\R@\\\\X!\\r\\n", "..C:\\R7\\X!\r\n", "console at byte"},
      {"*..end!\\r\\n", "a\r\nb\r\n..end!\r\n", nullptr},
      {"*..end!\\r\\n", "a\r\n..end?\r\n", "..end?^M$], not [..end!^M$]"},
      {"(none)", "", nullptr},
      {"(none)", "x", "wrote on standard output"},
      {"", "anything", nullptr},
  };
  for (const Case& c : cases) {
    table(std::string("r | - | - | 6 | file | | | |\n  -> dosbox | 0 | ") +
          c.console + "\n");
    // The (none) cases are written without the banner, which would itself count as output.
    const bool bare =
        std::string(c.console) == "(none)" || std::string(c.written).empty();
    ran("dosbox", "6", bare ? c.written : banner + c.written);
    put("dosbox", ".number", "07\n");
    const Verdict got = verdict("dosbox");
    if (!c.problem) {
      EXPECT_EQ(got.kind, Verdict::Kind::kOk) << c.console << ": " << got.text;
    } else {
      EXPECT_NE(got.text.find(c.problem), std::string::npos)
          << c.console << ": " << got.text;
    }
  }
  // The console does end in x, so what fails here is the missing banner: matching the end alone
  // does not excuse it.
  table("r | - | - | 6 | file | | | |\n  -> dosbox | 0 | *x\n");
  ran("dosbox", "6", "no banner\r\nx");
  expect("dosbox", Verdict::Kind::kFailed, "console: no banner first");
}

TEST_F(RowRecords, OwnPiecesAreCountedComparedOrAPrefixOnAFullDisk) {
  // The run of a row that stopped on a disk it filled, the way the check
  // wants it, beside the Linux run with room.
  const auto filled = [&] {
    // Everything is wiped because a case may leave files, such as LOG, that would spoil the next
    // one.
    fs::remove_all(scratch_.path());
    fs::create_directories(scratch_.path());
    table(
        "r | - | - | 3 | file | | | |\n"
        "  -> dosbox | 2 < | *..write error on OUT1!\\r\\n\n");
    piece("linux", "OUT0", "a\r\nb\r\n");
    piece("linux", "OUT1", "c\r\nd\r\n");
    piece("linux", "OUT2", "e\r\n");
    ran("dosbox", "3", std::string(kBanner) + "\r\n..write error on OUT1!\r\n");
    piece("dosbox", "OUT0", "a\r\nb\r\n");
    // The last piece stops in the middle of a line end, yet "c\r" is still a prefix of the Linux
    // run's "c\r\nd\r\n". The outcome "2 <" allows that for the last piece, while OUT0 must match
    // in full.
    piece("dosbox", "OUT1", "c\r");
    // No free bytes left is what excuses the cut piece; with 60000 free, or no record at all, the
    // same files fail.
    put("dosbox", ".free", "0\n");
  };
  struct Case {
    const char* name;
    std::function<void()> change;
    const char* problem;  // nullptr: ok
  };
  const Case cases[] = {
      {"sound", [] {}, nullptr},
      {"stopped early", [&] { put("dosbox", ".free", "60000"); },
       "stopped with 60000 bytes free"},
      {"no room known", [&] { fs::remove(run("dosbox").string() + ".free"); },
       "no record of the room"},
      {"no prefix", [&] { piece("dosbox", "OUT1", "x"); }, "OUT1 is no prefix"},
      {"longer", [&] { piece("dosbox", "OUT1", "c\r\nd\r\ne"); },
       "OUT1 is no prefix"},
      {"earlier piece", [&] { piece("dosbox", "OUT0", "a\r\n"); },
       "OUT0 is not the Linux run's"},
      {"one piece", [&] { fs::remove(run("dosbox") / "OUT1"); },
       "made 1 pieces, 2 expected"},
      {"another file", [&] { piece("dosbox", "LOG", ""); },
       "changed more than pieces: only after has LOG"},
      {"prepare failed",
       [&] { put("dosbox", ".prepare", "PREPARE failed on dosbox"); },
       "PREPARE failed on dosbox"},
  };
  for (const Case& c : cases) {
    // The sound records must be laid down before the change, so that each case departs from them
    // in one way only.
    filled();
    c.change();
    const Verdict got = verdict("dosbox");
    if (!c.problem) {
      EXPECT_EQ(got.kind, Verdict::Kind::kOk) << c.name << ": " << got.text;
    } else {
      EXPECT_EQ(got.kind, Verdict::Kind::kFailed) << c.name;
      EXPECT_NE(got.text.find(c.problem), std::string::npos)
          << c.name << ": " << got.text;
    }
  }
}

TEST_F(RowRecords, OwnPiecesOfEqualContentsOrOfNoOutcome) {
  table("r | 0 | - | 0 | file | | | |\n  -> dosbox | 2 = |\n");
  ran("linux", "0", "");
  ran("dosbox", "0", "");
  for (const char* side : {"linux", "dosbox"}) {
    piece(side, "OUT0", "a");
    piece(side, "OUT1", "b");
  }
  // Linux has no outcome of its own in the row: it may make no piece.
  expect("dosbox", Verdict::Kind::kFailed,
         "linux changed the directory: only after has OUT0");
  // With - under LINUX the Linux run is not judged itself and serves just as the source to compare
  // pieces with, so the same records now pass.
  table("r | - | - | 0 | file | | | |\n  -> dosbox | 2 = |\n");
  expect("dosbox", Verdict::Kind::kOk, "ok r (dosbox 0)");
  piece("dosbox", "OUT1", "c");
  expect("dosbox", Verdict::Kind::kFailed, "OUT1 is not the Linux run's");
}

TEST_F(RowRecords, SkippedOrNeverMadeRuns) {
  table("r | 0 | = | - | file | | | |\n");
  put("windows", ".skip", "not root\n");
  expect("windows", Verdict::Kind::kSkipped, "skip r: not root");
  // The skip record has to go before the failure record can decide the verdict.
  fs::remove(run("windows").string() + ".skip");
  put("windows", ".fail", "its boot failed\n");
  expect("windows", Verdict::Kind::kFailed, "DIFF r: its boot failed");
  // This file lies at the root of the records, not beside one run, and outranks the row's failure
  // record, which is still there.
  ASSERT_TRUE(write_file((scratch_.path() / "skipped").string(), "no wine\n"));
  expect("windows", Verdict::Kind::kSkipped, "skip r: no wine");
}

TEST_F(RowRecords, ABootMeetsThePromptsItsRowDeclares) {
  // The common declarations have neither this host nor the prompts option, so the table is written
  // out whole.
  ReadTable read = read_table(
      "[hosts]\nfreedos | tail\n[options]\nprompts | number | freedos\n"
      "[runs]\nNAME | LINUX | FREEDOS | STDOUT | INPUT | WORDS | TAIL | "
      "PREPARE\nr | - | 3 prompts=1 | file |\n");
  ASSERT_TRUE(read.faults.empty()) << read.faults[0];
  table_ = std::move(read.table);
  ran("freedos", "3", "");
  put("freedos", ".prompts", "1\n");
  expect("freedos", Verdict::Kind::kOk, "ok r");
  put("freedos", ".prompts", "0\n");
  expect("freedos", Verdict::Kind::kFailed,
         "its boot met 0 critical-error prompts, 1 expected");
}

TEST_F(RowRecords, PeaksStayWithinTheBudgetAndAnotherRowsHeap) {
  // The option peaks=big ties the heap of r to that of the row big, while big itself is held to
  // the room alone.
  table(
      "r | - | - | 0 KPEAKS peaks=big | file | | | |\n"
      "big | - | - | 0 KPEAKS peaks=room | file | | | |\n");
  ran("dosbox", "0", "");
  // Unlike the other helpers, this one takes the row's name, since the peaks of big must be on
  // record beside those of r.
  const auto peaks = [&](const std::string& row, const std::string& text) {
    fs::create_directories(scratch_.path() / "dosbox" / row);
    ASSERT_TRUE(write_file(
        (scratch_.path() / "dosbox" / row / "PEAKS.TXT").string(), text));
  };
  peaks("big", "heap 9000 stack 900\r\n");
  peaks("r", "heap 8000 stack 800\r\n");
  expect("dosbox", Verdict::Kind::kOk, "ok r");
  // Both limits break at once: a stack of 4096 already fills its room of 4096, and a heap of 9001
  // is one byte over what big took, though well within 14848.
  peaks("r", "heap 9001 stack 4096\r\n");
  expect("dosbox", Verdict::Kind::kFailed,
         "a stack of 4096 bytes, room for 4096; a heap of 9001 bytes, big "
         "took 9000");
  peaks("r", "heap 14849 stack 1\r\n");
  expect("dosbox", Verdict::Kind::kFailed,
         "a heap of 14849 bytes, room for 14848");
  fs::remove(run("dosbox") / "PEAKS.TXT");
  expect("dosbox", Verdict::Kind::kFailed, "dosbox wrote no peaks");
}

}  // namespace
}  // namespace karvo::rows
