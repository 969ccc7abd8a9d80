// The built program under the faults a real system gives, each run bounded
// by a time limit: standard handles closed or broken, a piece that is a
// device that is always full, a full file system, few descriptors, a huge
// input without a line end, a FIFO as input, an input that is a piece by
// another name, a closed standard handle named as the input, a non-blocking
// standard output, and the files that must never be the program's own: a
// standard output that is a piece or the input, two piece names that are one
// file, pieces that are FIFOs, sockets or directories, and a file-size
// limit.
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host_file.h"
#include "program_model.h"
#include "run_program.h"

namespace karvo {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;
using testing::read_file;
using testing::RunResult;
using testing::write_file;

std::string lines(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += "line " + std::to_string(i) + "\n";
  return text;
}

class FaultRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ::signal(SIGPIPE, SIG_IGN); }

  void SetUp() override {
    ASSERT_FALSE(scratch_.path().empty());
    base_ = scratch_.path();
    work_ = base_ / "work";
    fs::create_directory(work_);
  }

  void TearDown() override {
    if (mounted_) ::umount2(work_.c_str(), MNT_DETACH);
  }

  // Starts the program in the work directory with its console and errors
  // beside it; the hook changes what it likes after that, in the child.
  pid_t spawn(const std::vector<std::string>& arguments,
              const std::function<void()>& hook = {}) {
    return testing::start_program(KARVO_BINARY, {.arguments = arguments,
                                                 .directory = work_,
                                                 .console = base_ / "console",
                                                 .errors = base_ / "errors",
                                                 .in_child = hook});
  }

  static RunResult wait_for(pid_t pid) {
    return testing::wait_for_program(pid);
  }

  RunResult run(const std::vector<std::string>& arguments,
                const std::function<void()>& hook = {}) {
    return wait_for(spawn(arguments, hook));
  }

  void expect_status(const RunResult& result, int status,
                     const char* what = "") {
    EXPECT_FALSE(result.timed_out) << "the run did not end in time";
    EXPECT_TRUE(result.exited) << "ended by signal " << -result.status;
    EXPECT_EQ(result.status, status) << read_file(base_ / "errors");
    std::printf("fault run %s%s: status %d\n",
                ::testing::UnitTest::GetInstance()->current_test_info()->name(),
                what, result.status);
  }

  // Exactly the pieces of a clean run, and no further one.
  void expect_pieces(const model::Split& split) {
    for (std::size_t i = 0; i < split.pieces.size(); ++i) {
      const fs::path piece = work_ / model::piece_name(static_cast<int>(i));
      ASSERT_TRUE(fs::exists(piece)) << piece;
      EXPECT_EQ(read_file(piece), split.pieces[i]) << piece;
    }
    EXPECT_FALSE(fs::exists(
        work_ / model::piece_name(static_cast<int>(split.pieces.size()))));
  }

  std::set<std::string> work_files() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(work_)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  std::string console() const { return read_file(base_ / "console"); }

  testing::ScratchDirectory scratch_{"karvo-fault-"};
  fs::path base_;
  fs::path work_;
  bool mounted_ = false;
};

TEST_F(FaultRun, StandardOutputAndInputClosed) {
  const std::string input = lines(25);
  write_file(work_ / "in.txt", input);
  expect_status(run({"in.txt", "10"},
                    [] {
                      ::close(0);
                      ::close(1);
                    }),
                0);
  // Exact pieces: no console text went into any of them.
  expect_pieces(model::split_model("in.txt", input, 10));
  EXPECT_EQ(work_files(),
            (std::set<std::string>{"in.txt", "OUT0", "OUT1", "OUT2"}));
}

TEST_F(FaultRun, StandardOutputPipeClosedEarly) {
  const std::string input = lines(20000);
  write_file(work_ / "in.txt", input);
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const pid_t pid = spawn({"in.txt", "100"}, [&] { ::dup2(ends[1], 1); });
  ::close(ends[1]);
  // As `| head -c 10`: ten bytes, then the reader goes away.
  char head[10];
  std::size_t got = 0;
  while (got < sizeof head) {
    const ssize_t n = ::read(ends[0], head + got, sizeof head - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(ends[0]);
  EXPECT_EQ(std::string(head, got), std::string(app::kBanner, 10));
  expect_status(wait_for(pid), 0);
  expect_pieces(model::split_model("in.txt", input, 100));
}

TEST_F(FaultRun, StandardOutputOnDevFull) {
  const std::string input = lines(25);
  write_file(work_ / "in.txt", input);
  expect_status(
      run({"in.txt", "10"}, [] { ::dup2(::open("/dev/full", O_WRONLY), 1); }),
      0);
  expect_pieces(model::split_model("in.txt", input, 10));
}

TEST_F(FaultRun, PieceLinkedToDevFull) {
  const std::string input = lines(25);
  write_file(work_ / "in.txt", input);
  fs::create_symlink("/dev/full", work_ / "OUT1");
  expect_status(run({"in.txt", "10"}), 3);
  const model::Split split = model::split_model("in.txt", input, 10);
  EXPECT_EQ(read_file(work_ / "OUT0"), split.pieces[0]);
  EXPECT_TRUE(fs::is_symlink(work_ / "OUT1"));
  EXPECT_FALSE(fs::exists(work_ / "OUT2"));
  const std::string tail = "\r\n..write error on OUT1!\r\n";
  const std::string text = console();
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

// A file system that fills up within the first pieces, and one that fills
// up deep in the first piece, with write-behind blocks queued behind the
// one that meets the full disk.
struct FullCase {
  const char* name;
  const char* mount_options;
  int lines;
  int piece_size;
};

class FullFileSystem : public FaultRun,
                       public ::testing::WithParamInterface<FullCase> {};

TEST_P(FullFileSystem, StopsWithFinishedPiecesExactAndTheLastAPrefix) {
  if (::mount("tmpfs", work_.c_str(), "tmpfs", 0, GetParam().mount_options) !=
      0) {
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  }
  mounted_ = true;
  const std::string input = lines(GetParam().lines);
  write_file(base_ / "in.txt", input);
  const std::string size = std::to_string(GetParam().piece_size);
  expect_status(run({"../in.txt", size}), 3);
  const model::Split split =
      model::split_model("../in.txt", input, GetParam().piece_size);
  std::size_t made = 0;
  while (fs::exists(work_ / model::piece_name(static_cast<int>(made)))) {
    ++made;
  }
  ASSERT_GT(made, 0U);
  ASSERT_LT(made, split.pieces.size());
  for (std::size_t i = 0; i < made; ++i) {
    const std::string piece =
        read_file(work_ / model::piece_name(static_cast<int>(i)));
    if (i + 1 < made) {
      EXPECT_EQ(piece, split.pieces[i]) << i;
    } else {
      EXPECT_LT(piece.size(), split.pieces[i].size()) << i;
      EXPECT_EQ(split.pieces[i].compare(0, piece.size(), piece), 0) << i;
    }
  }
  EXPECT_NE(console().find("..write error on OUT"), std::string::npos)
      << console();
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, FullFileSystem,
    ::testing::Values(FullCase{"WithinTheFirstPieces", "size=16k", 3000, 500},
                      FullCase{"DeepInTheFirstPiece", "size=2m", 400000,
                               300000}),
    [](const ::testing::TestParamInfo<FullCase>& case_info) {
      return std::string(case_info.param.name);
    });

TEST_F(FaultRun, SixFileDescriptors) {
  const std::string input = lines(25);
  write_file(work_ / "in.txt", input);
  expect_status(run({"in.txt", "10"},
                    [] {
                      const rlimit limit{6, 6};
                      ::setrlimit(RLIMIT_NOFILE, &limit);
                    }),
                0);
  expect_pieces(model::split_model("in.txt", input, 10));
}

TEST_F(FaultRun, HugeInputWithoutLineFeedKeepsMemoryFlat) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  const std::string block(kMiB, 'x');
  auto make = [&](const fs::path& path, std::size_t mib) {
    std::ofstream out(path, std::ios::binary);
    for (std::size_t i = 0; i < mib; ++i) out << block;
  };
  auto to_null = [] { ::dup2(::open("/dev/null", O_WRONLY), 1); };
  make(work_ / "small.txt", 1);
  const RunResult small = run({"small.txt", "2000000"}, to_null);
  expect_status(small, 0, ", 1 MiB");
  fs::remove(work_ / "OUT0");

  make(work_ / "big.txt", 256);
  const RunResult big = run({"big.txt", "2000000"}, to_null);
  fs::remove(work_ / "big.txt");
  expect_status(big, 0, ", 256 MiB");
  // Every chunk went to OUT0 unchanged: no line feed, so no CR either.
  EXPECT_EQ(fs::file_size(work_ / "OUT0"), 256 * kMiB);
  std::ifstream piece(work_ / "OUT0", std::ios::binary);
  std::string read(kMiB, '\0');
  bool same = true;
  while (piece.read(read.data(), static_cast<std::streamsize>(kMiB))) {
    same = same && read == block;
  }
  EXPECT_TRUE(same);
  EXPECT_FALSE(fs::exists(work_ / "OUT1"));
  std::printf("peak resident memory: %ld KiB for 1 MiB, %ld KiB for 256 MiB\n",
              small.peak_kib, big.peak_kib);
  EXPECT_LT(big.peak_kib - small.peak_kib, 8 * 1024);
}

TEST_F(FaultRun, FifoAsInput) {
  const std::string input = lines(5000);
  const fs::path fifo = work_ / "in.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const pid_t pid = spawn({"in.fifo", "700"});
  // The writing end opens once the program has opened the reading end.
  int writer = -1;
  const auto deadline = std::chrono::steady_clock::now() + seconds(60);
  while (writer < 0 && std::chrono::steady_clock::now() < deadline) {
    writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer < 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_GE(writer, 0) << "the program never opened the FIFO";
  ::fcntl(writer, F_SETFL, 0);
  std::size_t written = 0;
  while (written < input.size()) {
    const ssize_t n =
        ::write(writer, input.data() + written, input.size() - written);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  ::close(writer);
  EXPECT_EQ(written, input.size());
  expect_status(wait_for(pid), 0);
  expect_pieces(model::split_model("in.fifo", input, 700));
}

TEST_F(FaultRun, InputHardLinkedAsAPiece) {
  const std::string input = lines(25);
  write_file(work_ / "in.txt", input);
  fs::create_hard_link(work_ / "in.txt", work_ / "OUT5");
  expect_status(run({"in.txt", "10"}), 6);
  EXPECT_EQ(work_files(), (std::set<std::string>{"in.txt", "OUT5"}));
  EXPECT_EQ(read_file(work_ / "in.txt"), input);
  EXPECT_NE(
      console().find("..in.txt is one of the pieces, rename it first!\r\n"),
      std::string::npos)
      << console();
}

// A link made while the run is under way, held on a standard output pipe
// that is read only once the link is there: the piece it names is checked
// when it is opened, so the run stops there with status 6, the pieces
// before it exact and the file the link reaches untouched.
TEST_F(FaultRun, LinkMadeDuringTheRunStopsItAtThatPiece) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& work)> link;
    const char* message;
    const char* reached;  // the file the link reaches
  } const cases[] = {
      {"symbolic link to the input",
       [](const fs::path& work) {
         fs::create_symlink("in.txt", work / "OUT200");
       },
       "..in.txt and OUT200 are one file, remove one of them!\r\n", "in.txt"},
      {"hard link to the input",
       [](const fs::path& work) {
         fs::create_hard_link(work / "in.txt", work / "OUT200");
       },
       "..in.txt and OUT200 are one file, remove one of them!\r\n", "in.txt"},
      {"symbolic link to an earlier piece",
       [](const fs::path& work) {
         fs::create_symlink("OUT5", work / "OUT200");
       },
       "..OUT5 and OUT200 are one file, remove one of them!\r\n", "OUT5"},
  };
  const std::string input = lines(25000);
  const model::Split clean = model::split_model("in.txt", input, 100);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(work_);
    fs::create_directory(work_);
    write_file(work_ / "in.txt", input);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    // Two buffers of console text fill it: the run waits within its first
    // few pieces until the pipe is read.
    ::fcntl(ends[1], F_SETPIPE_SZ, 4096);
    const pid_t pid = spawn({"in.txt", "100"}, [&] { ::dup2(ends[1], 1); });
    ::close(ends[1]);
    // Once OUT0 is there, the check at the start of the run is behind it.
    while (!fs::exists(work_ / "OUT0")) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    c.link(work_);
    std::string received;
    char block[4096];
    for (ssize_t got; (got = ::read(ends[0], block, sizeof block)) > 0;) {
      received.append(block, static_cast<std::size_t>(got));
    }
    ::close(ends[0]);
    expect_status(wait_for(pid), 6, (std::string(", ") + c.what).c_str());
    const std::string message = c.message;
    ASSERT_GE(received.size(), message.size());
    EXPECT_EQ(received.substr(received.size() - message.size()), message);
    for (int number = 0; number < 200; ++number) {
      EXPECT_EQ(read_file(work_ / model::piece_name(number)),
                clean.pieces[static_cast<std::size_t>(number)]);
    }
    EXPECT_EQ(read_file(work_ / "in.txt"), input);
    EXPECT_FALSE(fs::exists(work_ / "OUT201"));
    if (std::string(c.reached) != "in.txt") {
      EXPECT_EQ(read_file(work_ / c.reached), clean.pieces[5]);
    }
  }
}

// Standard output on a piece or on the input, and pieces that are no file:
// each run ends before it writes a byte where it must not, with the pieces
// before exact. The input is 25 lines in pieces of 10 in every row.
struct OwnFilesCase {
  const char* name;
  // Makes what the row needs in the work directory, before the run.
  std::function<void(const fs::path& work)> prepare;
  // Runs in the child, with standard output and error on the console and
  // errors files, before the program starts.
  std::function<void(const fs::path& work)> redirect;
  int status;
  // What the console ends with, and standard error exactly.
  std::string console_end;
  std::string errors;
  // The first pieces of a clean run that are there and exact.
  std::size_t exact_pieces;
  // The other files of the work directory, with their bytes where a
  // regular file must hold them unchanged.
  std::map<std::string, std::optional<std::string>> others;
};

void PrintTo(const OwnFilesCase& c, std::ostream* out) { *out << c.name; }

void output_to(const fs::path& file, int flags) {
  ::dup2(::open(file.c_str(), O_WRONLY | O_CREAT | flags, 0644), 1);
}

const std::string kTwentyFive = lines(25);
const std::string kOld = "an old piece\r\n";
const model::Split kClean = model::split_model("in.txt", kTwentyFive, 10);

const OwnFilesCase kOwnFiles[] = {
    {"OutputOnAPiece",
     [](const fs::path&) {},
     [](const fs::path& work) { output_to(work / "OUT1", O_TRUNC); },
     6,
     "",
     "..standard output is OUT1, redirect it elsewhere!\r\n",
     0,
     {{"OUT1", ""}}},
    {"OutputAppendedToAPiece",
     [](const fs::path& work) { write_file(work / "OUT0", kOld); },
     [](const fs::path& work) { output_to(work / "OUT0", O_APPEND); },
     6,
     "",
     "..standard output is OUT0, redirect it elsewhere!\r\n",
     0,
     {{"OUT0", kOld}}},
    {"OutputOnAPieceByAnotherName",
     [](const fs::path& work) {
       write_file(work / "log", "");
       fs::create_hard_link(work / "log", work / "OUT7");
     },
     [](const fs::path& work) { output_to(work / "log", O_APPEND); },
     6,
     "",
     "..standard output is OUT7, redirect it elsewhere!\r\n",
     0,
     {{"log", ""}, {"OUT7", ""}}},
    {"OutputAndErrorOnAPiece",
     [](const fs::path&) {},
     [](const fs::path& work) {
       output_to(work / "OUT2", O_TRUNC);
       ::dup2(1, 2);
     },
     6,
     "",
     "",
     0,
     {{"OUT2", ""}}},
    {"OutputOnAPieceAndErrorOnAnother",
     [](const fs::path& work) { write_file(work / "OUT3", kOld); },
     [](const fs::path& work) {
       output_to(work / "OUT1", O_TRUNC);
       ::dup2(::open((work / "OUT3").c_str(), O_WRONLY | O_APPEND), 2);
     },
     6,
     "",
     "",
     0,
     {{"OUT1", ""}, {"OUT3", kOld}}},
    {"OutputAppendedToTheInput",
     [](const fs::path&) {},
     [](const fs::path& work) { output_to(work / "in.txt", O_APPEND); },
     6,
     "",
     "..standard output is in.txt, redirect it elsewhere!\r\n",
     0,
     {}},
    // A device is shared by nature: the null device may be a piece too.
    {"OutputAndAPieceOnTheNullDevice",
     [](const fs::path& work) {
       fs::create_symlink("/dev/null", work / "OUT1");
     },
     [](const fs::path&) { ::dup2(::open("/dev/null", O_WRONLY), 1); },
     0,
     "",
     "",
     1,
     {{"OUT1", std::nullopt}, {"OUT2", kClean.pieces[2]}}},
    // Two piece names that are one file: the later pass would cut what the
    // earlier one wrote.
    {"TwoPiecesHardLinked",
     [](const fs::path& work) {
       write_file(work / "OUT0", kOld);
       fs::create_hard_link(work / "OUT0", work / "OUT2");
     },
     [](const fs::path&) {},
     6,
     "..OUT0 and OUT2 are one file, remove one of them!\r\n",
     "",
     0,
     {{"OUT0", kOld}, {"OUT2", kOld}}},
    {"TwoPiecesSymbolicallyLinked",
     [](const fs::path& work) {
       write_file(work / "OUT0", kOld);
       fs::create_symlink("OUT0", work / "OUT2");
     },
     [](const fs::path&) {},
     6,
     "..OUT0 and OUT2 are one file, remove one of them!\r\n",
     "",
     0,
     {{"OUT0", kOld}, {"OUT2", kOld}}},
    // A link that reaches no file yet would have its piece made at the name
    // it reaches, which may be a later piece's: OUT2's pass would cut OUT1.
    {"PieceALinkToALaterPiece",
     [](const fs::path& work) { fs::create_symlink("OUT2", work / "OUT1"); },
     [](const fs::path&) {},
     3,
     "\r\n..cannot create OUT1!\r\n",
     "",
     1,
     {{"OUT1", std::nullopt}}},
    // Two pieces on one device are not: a device is shared by nature.
    {"TwoPiecesOnTheNullDevice",
     [](const fs::path& work) {
       fs::create_symlink("/dev/null", work / "OUT0");
       fs::create_symlink("/dev/null", work / "OUT2");
     },
     [](const fs::path&) {},
     0,
     "OUT2 -> 5  \r\r\n",
     "",
     0,
     {{"OUT0", std::nullopt},
      {"OUT1", kClean.pieces[1]},
      {"OUT2", std::nullopt}}},
    {"PieceAFifoWithoutAReader",
     [](const fs::path& work) {
       ASSERT_EQ(::mkfifo((work / "OUT1").c_str(), 0644), 0);
     },
     [](const fs::path&) {},
     3,
     "\r\n..cannot create OUT1!\r\n",
     "",
     1,
     {{"OUT1", std::nullopt}}},
    {"PieceASocket",
     [](const fs::path& work) {
       const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
       sockaddr_un address{};
       address.sun_family = AF_UNIX;
       const std::string name = (work / "OUT2").string();
       ASSERT_LT(name.size(), sizeof address.sun_path);
       std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
       ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address),
                        sizeof address),
                 0);
       ::close(listener);
     },
     [](const fs::path&) {},
     3,
     "\r\n..cannot create OUT2!\r\n",
     "",
     2,
     {{"OUT2", std::nullopt}}},
    {"PieceADirectory",
     [](const fs::path& work) { fs::create_directory(work / "OUT0"); },
     [](const fs::path&) {},
     3,
     "\r\n..cannot create OUT0!\r\n",
     "",
     0,
     {{"OUT0", std::nullopt}}},
};

class OwnFiles : public FaultRun,
                 public ::testing::WithParamInterface<OwnFilesCase> {};

TEST_P(OwnFiles, NeverTakeAByteMeantForAnother) {
  const OwnFilesCase& c = GetParam();
  write_file(work_ / "in.txt", kTwentyFive);
  c.prepare(work_);
  const fs::path work = work_;
  expect_status(run({"in.txt", "10"}, [&] { c.redirect(work); }), c.status);
  const std::string text = console();
  EXPECT_TRUE(text.ends_with(c.console_end)) << text;
  EXPECT_EQ(read_file(base_ / "errors"), c.errors);
  std::set<std::string> expected = {"in.txt"};
  for (std::size_t i = 0; i < c.exact_pieces; ++i) {
    const std::string name = model::piece_name(static_cast<int>(i));
    expected.insert(name);
    EXPECT_EQ(read_file(work_ / name), kClean.pieces[i]) << name;
  }
  for (const auto& [name, content] : c.others) {
    expected.insert(name);
    if (content) {
      EXPECT_EQ(read_file(work_ / name), *content) << name;
    }
  }
  EXPECT_EQ(read_file(work_ / "in.txt"), kTwentyFive);
  EXPECT_EQ(work_files(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OwnFiles, ::testing::ValuesIn(kOwnFiles),
    [](const ::testing::TestParamInfo<OwnFilesCase>& case_info) {
      return std::string(case_info.param.name);
    });

// A standard handle closed at start-up stays closed to the names that reopen
// what a descriptor holds: the input is not found, and nothing is cut.
TEST_F(FaultRun, ClosedStandardHandleIsNoFileByName) {
  struct {
    const char* name;
    int descriptor;
  } const cases[] = {{"/dev/stdin", 0},
                     {"/dev/fd/0", 0},
                     {"/proc/self/fd/0", 0},
                     {"/dev/stdout", 1},
                     {"/dev/fd/2", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(work_ / "OUT0", "keep\n");
    const int descriptor = c.descriptor;
    expect_status(run({c.name, "1"}, [descriptor] { ::close(descriptor); }), 18,
                  (std::string(", ") + c.name).c_str());
    EXPECT_EQ(read_file(work_ / "OUT0"), "keep\n");
    EXPECT_EQ(work_files(), std::set<std::string>{"OUT0"});
  }
}

// A standard output its parent left non-blocking, read slowly: a write the
// pipe cannot take yet waits for it, and every console byte arrives.
TEST_F(FaultRun, NonBlockingStandardOutputLosesNoConsoleText) {
  const std::string input = lines(20000);
  write_file(work_ / "in.txt", input);
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::fcntl(ends[1], F_SETPIPE_SZ, 4096);
  ASSERT_EQ(::fcntl(ends[1], F_SETFL, O_NONBLOCK), 0);
  const pid_t pid = spawn({"in.txt", "100"}, [&] { ::dup2(ends[1], 1); });
  ::close(ends[1]);
  std::string received;
  char block[4096];
  for (ssize_t got; (got = ::read(ends[0], block, sizeof block)) > 0;) {
    received.append(block, static_cast<std::size_t>(got));
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  ::close(ends[0]);
  expect_status(wait_for(pid), 0);
  const model::Split split = model::split_model("in.txt", input, 100);
  EXPECT_EQ(received.size(), split.console.size());
  EXPECT_TRUE(received == split.console);
  expect_pieces(split);
}

// A FIFO with a reader is refused all the same, and the reader gets
// nothing: a piece is never written where a reader may stop reading.
TEST_F(FaultRun, PieceAFifoWithAReaderIsRefusedBeforeAByte) {
  write_file(work_ / "in.txt", kTwentyFive);
  ASSERT_EQ(::mkfifo((work_ / "OUT1").c_str(), 0644), 0);
  const int reader = ::open((work_ / "OUT1").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  expect_status(run({"in.txt", "10"}), 3);
  char byte;
  EXPECT_EQ(::read(reader, &byte, 1), 0);
  ::close(reader);
  EXPECT_EQ(read_file(work_ / "OUT0"), kClean.pieces[0]);
  EXPECT_TRUE(console().ends_with("\r\n..cannot create OUT1!\r\n"));
  EXPECT_FALSE(fs::exists(work_ / "OUT2"));
}

// A file-size limit is a write error like a full disk: the piece that meets
// it a prefix, the message, status 3, and no signal. Long lines keep the
// console below the limit while the first piece goes past it.
TEST_F(FaultRun, FileSizeLimitIsAWriteError) {
  constexpr rlim_t kLimit = 2048;
  std::string input;
  for (int i = 0; i < 20; ++i) input += std::string(249, 'x') + "\n";
  write_file(work_ / "in.txt", input);
  expect_status(run({"in.txt", "10"},
                    [] {
                      const rlimit limit{kLimit, kLimit};
                      ::setrlimit(RLIMIT_FSIZE, &limit);
                    }),
                3);
  const model::Split split = model::split_model("in.txt", input, 10);
  ASSERT_GT(split.pieces[0].size(), kLimit);
  EXPECT_EQ(read_file(work_ / "OUT0"), split.pieces[0].substr(0, kLimit));
  EXPECT_FALSE(fs::exists(work_ / "OUT1"));
  EXPECT_TRUE(console().ends_with("\r\n..write error on OUT0!\r\n"))
      << console();
}

}  // namespace
}  // namespace karvo
