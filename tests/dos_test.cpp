// The DOS services over real files, devices and pipes in a fresh temporary
// directory: the contract every hosted host keeps (host_services_contract.h),
// and what only POSIX has. Whatever touches the standard descriptors or the
// SIGPIPE disposition runs in a child process, so the test process keeps its
// own.
#include "dos/posix/posix_dos.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "dos/hosted/host_io.h"
#include "host_file.h"
#include "host_services_contract.h"
#include "run_program.h"

namespace karvo::dos {

// The host the contract of the hosted services is held to here.
struct PosixHost {
  using Dos = PosixDos;
  static constexpr const char* kNullDevice = "/dev/null";
  static void make_read_only(const std::string& path) {
    ::chmod(path.c_str(), 0444);
  }
  static void make_writable(const std::string& path) {
    ::chmod(path.c_str(), 0644);
  }
};
INSTANTIATE_TYPED_TEST_SUITE_P(Posix, HostServices, PosixHost);

namespace {

namespace fs = std::filesystem;
using karvo::testing::read_file;
using karvo::testing::write_file;

// Runs body in a child process and gives its exit status, or 1000 plus the
// signal that ended it. The body must not use the test framework.
int in_child(const std::function<int()>& body) {
  const pid_t child = ::fork();
  // The alarm ends a body that hangs, which then shows as death by a signal. _exit leaves without
  // running the exit handlers and buffered output copied from the test process.
  if (child == 0) {
    ::alarm(30);
    ::_exit(body());
  }
  if (child < 0) return -1;
  const karvo::testing::RunResult run = karvo::testing::wait_for_program(child);
  // A child ended by a signal has the negative signal number as its status, so subtracting gives
  // more than 1000, out of reach of an exit status.
  return run.exited ? run.status : 1000 - run.status;
}

// Reports a failed answer but still returns a number, so the test goes on. It uses the test
// framework and therefore must not be called inside in_child.
Handle handle_of(const Answer& answer) {
  EXPECT_TRUE(answer.ok()) << "DOS error " << answer.error;
  return static_cast<Handle>(answer.value);
}

class PosixDosTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(directory_.empty()); }

  std::string path(const std::string& name) const {
    return directory_ + "/" + name;
  }
  std::string file(const std::string& name, const std::string& content,
                   mode_t mode = 0644) const {
    // The mode is set after the content is written: a read-only file could not be filled
    // otherwise, and chmod gives the exact bits whatever the umask is.
    write_file(path(name), content);
    ::chmod(path(name).c_str(), mode);
    return path(name);
  }

  // directory_ takes its value from scratch_, so scratch_ must stay declared before it.
  karvo::testing::ScratchDirectory scratch_{"karvo-dos-"};
  std::string directory_ = scratch_.path().string();
  PosixDos dos_;
};

// A call that must fail and the error it must answer. The call receives the directory as an
// argument because the table is built before a test has one.
struct ErrorCase {
  const char* name;
  std::function<Answer(PosixDos&, const std::string& directory)> call;
  ErrorCode error;
};

class PosixDosErrors : public PosixDosTest,
                       public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(PosixDosErrors, AnswerTheDosErrorCode) {
  // Every case starts from the same three entries: a writable file, a read-only file and a
  // directory.
  file("file", "content");
  file("read-only", "content", 0444);
  ASSERT_EQ(::mkdir(path("directory").c_str(), 0755), 0);
  const Answer answer = GetParam().call(dos_, directory_);
  EXPECT_FALSE(answer.ok()) << "value " << answer.value;
  EXPECT_EQ(answer.error, GetParam().error);
  // A refused call must leave what it was aimed at as it was; a file emptied before the refusal
  // would show here.
  EXPECT_EQ(read_file(path("file")), "content");
  EXPECT_EQ(read_file(path("read-only")), "content");
  EXPECT_TRUE(fs::is_directory(path("directory")));
}

ErrorCase open_case(const char* name, const char* file, std::uint8_t mode,
                    ErrorCode error) {
  // The lambda runs long after this function has returned, so it captures by value. The file
  // pointer stays good because the callers pass string literals.
  return {name,
          [file, mode](PosixDos& dos, const std::string& directory) {
            return dos.open((directory + "/" + file).c_str(), mode);
          },
          error};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PosixDosErrors,
    ::testing::Values(ErrorCase{"OpenEmptyName",
                                [](PosixDos& dos, const std::string&) {
                                  return dos.open("", kAccessReadOnly);
                                },
                                kFileNotFound},
                      open_case("OpenThroughAFile", "file/inner",
                                kAccessReadOnly, kPathNotFound)),
    [](const ::testing::TestParamInfo<ErrorCase>& case_info) {
      return std::string(case_info.param.name);
    });

// DOS's read-only attribute is the owner's missing write permission, whoever
// runs the program: the superuser is refused as well.
struct ModeCase {
  const char* name;
  mode_t mode;
  bool read_only;
};

class ReadOnlyFile : public PosixDosTest,
                     public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ReadOnlyFile, IsRefusedForWritingAndCreating) {
  const std::string name = file("data", "content", GetParam().mode);
  // Without the owner's read permission the result would depend on who runs the test: an ordinary
  // user is refused, the superuser is not. Reading is therefore left out for mode 0200.
  if ((GetParam().mode & S_IRUSR) != 0) {
    const Answer opened = dos_.open(name.c_str(), kAccessReadOnly);
    ASSERT_TRUE(opened.ok()) << "DOS error " << opened.error;
    EXPECT_TRUE(dos_.close(static_cast<Handle>(opened.value)).ok());
  }

  const Answer for_writing = dos_.open(name.c_str(), kAccessWriteOnly);
  if (GetParam().read_only) {
    EXPECT_EQ(for_writing.error, kAccessDenied);
    EXPECT_EQ(dos_.create(name.c_str(), kNormalFileAttribute).error,
              kAccessDenied);
    // The create was refused before it could empty the file.
    EXPECT_EQ(read_file(name), "content");
  } else {
    const Handle handle = handle_of(for_writing);
    // Opening for writing starts at the first byte and keeps the rest, so one byte turns content
    // into Xontent. The create further down empties the file.
    EXPECT_EQ(dos_.write(handle, "X", 1).value, 1);
    EXPECT_TRUE(dos_.close(handle).ok());
    EXPECT_EQ(read_file(name), "Xontent");
    const Answer created = dos_.create(name.c_str(), kNormalFileAttribute);
    ASSERT_TRUE(created.ok()) << "DOS error " << created.error;
    EXPECT_EQ(read_file(name), "");
  }
}

// Only the owner's write bit, 0200, decides. 0466 lets the group and others write and is still
// read-only; 0200 cannot be read by its owner but counts as writable.
INSTANTIATE_TEST_SUITE_P(
    Modes, ReadOnlyFile,
    ::testing::Values(
        ModeCase{"Mode0444", 0444, true}, ModeCase{"Mode0400", 0400, true},
        ModeCase{"Mode0466", 0466, true}, ModeCase{"Mode0644", 0644, false},
        ModeCase{"Mode0600", 0600, false}, ModeCase{"Mode0200", 0200, false}),
    [](const ::testing::TestParamInfo<ModeCase>& case_info) {
      return std::string(case_info.param.name);
    });

TEST_F(PosixDosTest, CreateMakesAnEmptyFileWithTheUmaskApplied) {
  struct {
    mode_t umask;
    // A file is asked for with 0666 and the umask takes bits away: 0666 without 027 is 0640.
    mode_t mode;
  } const cases[] = {{022, 0644}, {027, 0640}, {0, 0666}, {077, 0600}};
  int number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.umask);
    // Each case needs a new name, since a file that already exists would keep its old permissions.
    const std::string name = path("new" + std::to_string(number++));
    // The umask belongs to the whole process, so it is put back right after the create and before
    // a check can fail.
    const mode_t previous = ::umask(c.umask);
    const Answer created = dos_.create(name.c_str(), kNormalFileAttribute);
    ::umask(previous);
    const Handle handle = handle_of(created);
    struct stat status {};
    ASSERT_EQ(::stat(name.c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_mode & 07777, c.mode);
    EXPECT_EQ(status.st_size, 0);
    EXPECT_EQ(dos_.write(handle, "text", 4).value, 4);
    EXPECT_TRUE(dos_.close(handle).ok());
    EXPECT_EQ(read_file(name), "text");
  }
}

// The program creates only normal files: any other attribute is refused,
// and neither makes nor cuts a file.
TEST_F(PosixDosTest, CreateOfAnotherKindThanANormalFileIsRefused) {
  const std::string kept = file("data", "content");
  // Both a new and an existing name are tried with each attribute, as a refusal that came too late
  // would make the one or empty the other.
  for (const int attribute : {0x01, 0x02, 0x04, 0x20}) {
    SCOPED_TRACE(attribute);
    const auto kind = static_cast<std::uint16_t>(attribute);
    EXPECT_EQ(dos_.create(path("new").c_str(), kind).error, kAccessDenied);
    EXPECT_EQ(dos_.create(kept.c_str(), kind).error, kAccessDenied);
  }
  EXPECT_FALSE(fs::exists(path("new")));
  EXPECT_EQ(read_file(kept), "content");
}

TEST_F(PosixDosTest, ReadsFromTheCurrentPositionAndZeroAtTheEnd) {
  const Handle handle =
      handle_of(dos_.open(file("data", "abcdef").c_str(), kAccessReadOnly));
  char buffer[16] = {};
  EXPECT_EQ(dos_.read(handle, buffer, 4).value, 4);
  EXPECT_EQ(std::string(buffer, 4), "abcd");
  // Moving by 0 from the current place just asks for the position. It must count the bytes handed
  // to the caller, 4 here, whatever the services have read beyond them.
  EXPECT_EQ(dos_.move_file_position(handle, 0, Origin::kCurrent).value, 4);
  // Only two bytes are left, so a short count is a success; the end of the file is the later read
  // of 0.
  EXPECT_EQ(dos_.read(handle, buffer, 16).value, 2);
  EXPECT_EQ(std::string(buffer, 2), "ef");
  EXPECT_EQ(dos_.read(handle, buffer, 16).value, 0);
  EXPECT_EQ(dos_.move_file_position(handle, 1, Origin::kStart).value, 1);
  EXPECT_EQ(dos_.read(handle, buffer, 2).value, 2);
  EXPECT_EQ(std::string(buffer, 2), "bc");
  // The read of bc ended at position 3, and two back from there is 1.
  EXPECT_EQ(dos_.move_file_position(handle, -2, Origin::kCurrent).value, 1);
}

TEST_F(PosixDosTest, AZeroByteWriteLeavesADeviceOrAPipeAlone) {
  const Handle null = handle_of(dos_.open("/dev/null", kAccessWriteOnly));
  const Answer to_null = dos_.write(null, "", 0);
  EXPECT_TRUE(to_null.ok()) << "DOS error " << to_null.error;
  EXPECT_EQ(to_null.value, 0);

  // A pipe is had only as a standard handle: one is never opened for
  // writing.
  int ends[2];
  // Non-blocking, because this process keeps the write end open: if the child sent nothing, the
  // read below would otherwise wait forever.
  ASSERT_EQ(::pipe2(ends, O_NONBLOCK | O_CLOEXEC), 0);
  const int status = in_child([&] {
    if (::dup2(ends[1], 1) < 0) return 10;
    // Made after descriptor 1 has been replaced, so that the services start up with the pipe as
    // their standard output.
    PosixDos dos;
    const Answer to_pipe = dos.write(kStandardOutput, "", 0);
    if (!to_pipe.ok() || to_pipe.value != 0) return 11;
    return dos.write(kStandardOutput, "ab", 2).value == 2 ? 0 : 12;
  });
  EXPECT_EQ(status, 0);
  char buffer[8];
  // Two bytes and no more: the zero-byte write put nothing into the pipe.
  EXPECT_EQ(::read(ends[0], buffer, sizeof buffer), 2);
  ::close(ends[0]);
  ::close(ends[1]);
}

// Only a regular file or a character device is written: a pipe, a FIFO
// (with a reader or without) or a socket is refused for writing and for a
// create, at once, and a FIFO without a reader is never waited for.
TEST_F(PosixDosTest, WritingIsRefusedForAPipeAFifoOrASocket) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  ASSERT_EQ(::mkfifo(path("lonely").c_str(), 0644), 0);
  ASSERT_EQ(::mkfifo(path("read").c_str(), 0644), 0);
  // Gives the second FIFO its reader. O_NONBLOCK lets this open return although nobody has the
  // FIFO open for writing.
  const int reader = ::open(path("read").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_name = path("socket");
  // The address has a small fixed array for the path, and the name must fit with its terminator,
  // which is copied along.
  ASSERT_LT(socket_name.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socket_name.c_str(), socket_name.size() + 1);
  // Binding is what creates the socket's name in the directory; nothing needs to listen on it.
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address),
                   sizeof address),
            0);
  // The pipe has no name of its own, so its write end is reached through /dev/fd.
  for (const std::string& name : {"/dev/fd/" + std::to_string(ends[1]),
                                  path("lonely"), path("read"), socket_name}) {
    SCOPED_TRACE(name);
    for (const std::uint8_t mode : {kAccessWriteOnly, kAccessReadWrite}) {
      EXPECT_FALSE(dos_.open(name.c_str(), mode).ok());
    }
    EXPECT_EQ(dos_.create(name.c_str(), kNormalFileAttribute).error,
              kAccessDenied);
  }
  char buffer[1];
  // With no writer on the FIFO the read answers 0, the end of the data. Had a byte been written it
  // would be 1, and with a writer still attached -1.
  EXPECT_EQ(::read(reader, buffer, 1), 0) << "nothing reached the FIFO";
  ::close(reader);
  ::close(listener);
  ::close(ends[0]);
  ::close(ends[1]);
}

TEST_F(PosixDosTest, DeviceInformationMarksCharacterDevices) {
  // A pseudo-terminal stands in for the console. O_NOCTTY keeps it from becoming the controlling
  // terminal of the test process, and it must be granted and unlocked before its other side can be
  // opened.
  const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(terminal, 0) << std::strerror(errno);
  ASSERT_EQ(::grantpt(terminal), 0);
  ASSERT_EQ(::unlockpt(terminal), 0);
  // Copied into a string at once, since ptsname may reuse its buffer.
  const std::string terminal_name = ::ptsname(terminal);
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0644), 0);

  // The two bits are separate: a terminal, /dev/zero and /dev/full are devices without being the
  // null device. A file and a pipe have neither bit.
  struct {
    std::string name;
    std::uint8_t mode;
    bool device;
    bool null;
  } const cases[] = {
      {"/dev/null", kAccessReadOnly, true, true},
      {"/dev/null", kAccessWriteOnly, true, true},
      {terminal_name, kAccessWriteOnly, true, false},
      {"/dev/zero", kAccessReadOnly, true, false},
      {"/dev/full", kAccessWriteOnly, true, false},
      {file("data", "x"), kAccessReadOnly, false, false},
      {"/dev/fd/" + std::to_string(ends[0]), kAccessReadOnly, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Handle handle = handle_of(dos_.open(c.name.c_str(), c.mode));
    const Answer information = dos_.device_information(handle);
    ASSERT_TRUE(information.ok()) << "DOS error " << information.error;
    EXPECT_EQ((information.value & kCharacterDeviceBit) != 0, c.device);
    EXPECT_EQ((information.value & kNullDeviceBit) != 0, c.null);
    EXPECT_TRUE(dos_.close(handle).ok());
  }
  ::close(ends[0]);
  ::close(ends[1]);
  ::close(terminal);
}

TEST_F(PosixDosTest, AFullDiskIsAWriteOfZeroBytes) {
  // On Linux /dev/full refuses each write for lack of space. The services answer as DOS does, with
  // success and a count of 0, so a caller must compare the count with what it asked for.
  const Handle full = handle_of(dos_.open("/dev/full", kAccessWriteOnly));
  const Answer written = dos_.write(full, "0123456789", 10);
  EXPECT_TRUE(written.ok()) << "DOS error " << written.error;
  EXPECT_EQ(written.value, 0);
}

TEST_F(PosixDosTest, HandlesOnFileFollowEveryNameOfTheOpenFile) {
  const std::string name = file("data", "content");
  file("copy", "content");
  ASSERT_EQ(::mkdir(path("directory").c_str(), 0755), 0);
  ASSERT_EQ(::symlink(name.c_str(), path("symbolic").c_str()), 0);
  ASSERT_EQ(::symlink("data", path("relative-link").c_str()), 0);
  ASSERT_EQ(::link(name.c_str(), path("hard").c_str()), 0);
  ASSERT_EQ(::symlink(path("gone").c_str(), path("dangling").c_str()), 0);
  const Handle handle = handle_of(dos_.open(name.c_str(), kAccessReadOnly));
  const std::string parent_name = fs::path(directory_).filename().string();

  struct {
    std::string name;
    std::int64_t same;
  } const cases[] = {
      {name, 1},
      {directory_ + "/./data", 1},
      {directory_ + "/../" + parent_name + "/data", 1},
      {path("symbolic"), 1},
      {path("relative-link"), 1},
      {path("hard"), 1},
      {path("copy"), 0},
      {path("directory"), 0},
      {path("missing"), 0},
      {path("dangling"), 0},
      {"", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dos_.same_file(c.name.c_str(), kNoName).handles,
              c.same * handle_bit(handle));
  }
  // Every handle on the file, by one identity of the name.
  const Handle second =
      handle_of(dos_.open(path("hard").c_str(), kAccessReadOnly));
  EXPECT_EQ(dos_.same_file(path("symbolic").c_str(), kNoName).handles,
            handle_bit(handle) | handle_bit(second));
}

// Through a symbolic link, and a path with a dot in it, a numbered name is
// the file it reaches; a link to the null device is the device.
TEST_F(PosixDosTest, SameFileFollowsSymbolicLinks) {
  const std::string name = file("data", "content");
  file("other", "content");
  ASSERT_EQ(::symlink("other", path("symbolic").c_str()), 0);
  ASSERT_EQ(::symlink("/dev/null", path("null").c_str()), 0);
  struct {
    std::string name;
    NameNumber number;
    NameNumber earlier;
  } const cases[] = {
      {name, 0, kNoName},         {path("other"), 1, kNoName},
      {path("symbolic"), 2, 1},   {path("null"), 3, kNoName},
      {path("null"), 4, kNoName}, {path("./data"), 5, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dos_.same_file(c.name.c_str(), c.number).earlier_name, c.earlier);
  }
}

// A symbolic link that reaches a file only once that file is made is that
// file when it is opened; a name moved onto the input after the open changes
// nothing of the handle's file.
TEST_F(PosixDosTest, SameFileOfAHandleIsTheFileItWasOpenedOnByAnyName) {
  const std::string input = file("data", "content");
  ASSERT_EQ(::symlink("OUT0", path("OUT1").c_str()), 0);
  const Handle reading = handle_of(dos_.open(input.c_str(), kAccessReadOnly));
  const auto check = [&](const std::string& name, bool create,
                         NameNumber number, std::function<void()> after = {}) {
    const Handle handle =
        handle_of(create ? dos_.create(name.c_str(), kNormalFileAttribute)
                         : dos_.open(name.c_str(), kAccessWriteOnly));
    if (after) after();
    const SameFile same = dos_.same_file_of(handle, number);
    EXPECT_TRUE(dos_.close(handle).ok());
    return std::pair{same.handles, same.earlier_name};
  };
  using Found = std::pair<HandleSet, NameNumber>;
  EXPECT_EQ(check(path("OUT0"), true, 0), Found(0, kNoName));
  EXPECT_EQ(check(path("OUT1"), false, 1), Found(0, 0));
  EXPECT_EQ(check(path("OUT3"), true, 3,
                  [&] {
                    ASSERT_EQ(::rename(input.c_str(), path("OUT3").c_str()), 0);
                  }),
            Found(0, kNoName));
  EXPECT_TRUE(dos_.close(reading).ok());
}

// The child's standard descriptors are pipes; handles 0-2 must reach them.
TEST(PosixDosStandardHandles, AreTheHostsStandardDescriptors) {
  int input[2], output[2], error[2];
  ASSERT_EQ(::pipe(input), 0);
  ASSERT_EQ(::pipe(output), 0);
  ASSERT_EQ(::pipe(error), 0);
  // The input is written and its write end closed before the fork. The child then inherits no copy
  // of that end, and a read for 8 bytes finds two and the end instead of waiting.
  ASSERT_EQ(::write(input[1], "in", 2), 2);
  ::close(input[1]);
  const int status = in_child([&] {
    // The body cannot report through the test framework, so each step that can fail has an exit
    // status of its own, here and in the other child processes.
    if (::dup2(input[0], 0) < 0 || ::dup2(output[1], 1) < 0 ||
        ::dup2(error[1], 2) < 0) {
      return 10;
    }
    PosixDos dos;
    char buffer[8] = {};
    const Answer got = dos.read(kStandardInput, buffer, sizeof buffer);
    if (!got.ok() || got.value != 2 || std::memcmp(buffer, "in", 2) != 0) {
      return 11;
    }
    if (dos.write(kStandardOutput, "out", 3).value != 3) return 12;
    if (dos.write(kStandardError, "err", 3).value != 3) return 13;
    // A pipe is not a character device, and a standard handle on one says so.
    if (dos.device_information(kStandardOutput).value != 0) return 14;
    return 0;
  });
  ::close(input[0]);
  ::close(output[1]);
  ::close(error[1]);
  EXPECT_EQ(status, 0);
  char buffer[8] = {};
  // The child has ended by now, and the pipe still holds what it wrote.
  EXPECT_EQ(::read(output[0], buffer, sizeof buffer), 3);
  EXPECT_EQ(std::string(buffer, 3), "out");
  EXPECT_EQ(::read(error[0], buffer, sizeof buffer), 3);
  EXPECT_EQ(std::string(buffer, 3), "err");
  ::close(output[0]);
  ::close(error[0]);
}

// A standard input on a file shares its position with whoever handed it
// over: what was read ahead is given back at a close and at the end of the
// process, so the next reader of the file starts at the first byte not
// taken.
class StandardInputOnAFile : public PosixDosTest,
                             public ::testing::WithParamInterface<bool> {};

TEST_P(StandardInputOnAFile, IsLeftAtTheFirstByteNotTaken) {
  // True ends the child through end_process, false closes the handle and lets the body return.
  // Both must leave the file at the same place.
  const bool ends_the_process = GetParam();
  const int shared =
      ::open(file("input", std::string(200000, 'x')).c_str(), O_RDONLY);
  ASSERT_GE(shared, 0);
  const int status = in_child([&] {
    // A duplicated descriptor and its copy across a fork share one file position, so the parent
    // can see where the child left it.
    if (::dup2(shared, 0) < 0) return 10;
    PosixDos dos;
    char buffer[4096];
    // Two reads of 4096 take 8192 bytes. The file is far longer, so bytes read ahead and not given
    // back would leave the position beyond that.
    for (int turn = 0; turn < 2; ++turn) {
      if (dos.read(kStandardInput, buffer, sizeof buffer).value != 4096) {
        return 11;
      }
    }
    if (ends_the_process) dos.end_process(0);
    return dos.close(kStandardInput).ok() ? 0 : 12;
  });
  EXPECT_EQ(status, 0);
  // Moving by 0 changes nothing and returns the shared position.
  EXPECT_EQ(::lseek(shared, 0, SEEK_CUR), 8192);
  ::close(shared);
}

INSTANTIATE_TEST_SUITE_P(ByCloseAndByEnd, StandardInputOnAFile,
                         ::testing::Bool());

// A standard descriptor closed before the start stays a closed handle, and a
// file opened later never takes its place, even when the host would hand it
// the same descriptor number; no name reaches what holds its place.
class ClosedAtStartUp : public PosixDosTest,
                        public ::testing::WithParamInterface<Handle> {};

TEST_P(ClosedAtStartUp, StaysAClosedHandle) {
  const Handle standard = GetParam();
  const std::string name = path("file");
  const int status = in_child([&] {
    ::close(standard);
    PosixDos dos;
    const Answer created = dos.create(name.c_str(), kNormalFileAttribute);
    if (!created.ok()) return 10;
    const auto handle = static_cast<Handle>(created.value);
    if (handle < 5) return 11;
    if (dos.write(standard, "console", 7).error != kInvalidHandle) return 12;
    char buffer[4];
    if (dos.read(standard, buffer, 4).error != kInvalidHandle) return 13;
    if (dos.device_information(standard).error != kInvalidHandle) return 14;
    if (dos.close(standard).error != kInvalidHandle) return 15;
    if (dos.write(handle, "file", 4).value != 4) return 16;
    if (!dos.close(handle).ok()) return 17;
    const std::string reopened = "/proc/self/fd/" + std::to_string(standard);
    if (dos.open(reopened.c_str(), kAccessReadOnly).ok()) return 18;
    if (dos.same_file(reopened.c_str(), kNoName).handles != 0) return 19;
    return 0;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(read_file(name), "file");
}

// A standard handle the program closes is let go the same way: its
// descriptor stays taken, and no name reaches it.
TEST_P(ClosedAtStartUp, AndClosedByTheProgramLikewise) {
  const Handle standard = GetParam();
  const std::string name = path("file");
  const int status = in_child([&] {
    PosixDos dos;
    if (!dos.close(standard).ok()) return 10;
    if (::fcntl(standard, F_GETFD) == -1) return 11;
    const Answer created = dos.create(name.c_str(), kNormalFileAttribute);
    if (!created.ok() || created.value < 5) return 12;
    const std::string reopened = "/dev/fd/" + std::to_string(standard);
    if (dos.open(reopened.c_str(), kAccessReadOnly).ok()) return 13;
    return 0;
  });
  EXPECT_EQ(status, 0);
}

INSTANTIATE_TEST_SUITE_P(Handles, ClosedAtStartUp,
                         ::testing::Values(Handle{0}, Handle{1}, Handle{2}),
                         [](const ::testing::TestParamInfo<Handle>& case_info) {
                           return "Handle" + std::to_string(case_info.param);
                         });

// The default disposition is set again in the child first, so that only the
// services' own start-up can keep the process alive.
TEST(PosixDosPipe, AWriteToAClosedPipeIsAnErrorNotTheEnd) {
  const int status = in_child([] {
    ::signal(SIGPIPE, SIG_DFL);
    int ends[2];
    // Descriptor 1 keeps the write end open after both original ends are closed. No reader is
    // left, so the write below would raise SIGPIPE under the default disposition.
    if (::pipe(ends) != 0 || ::dup2(ends[1], 1) < 0) return 10;
    ::close(ends[0]);
    ::close(ends[1]);
    PosixDos dos;
    const Answer written = dos.write(kStandardOutput, "lost", 4);
    return written.ok() ? 11 : 0;
  });
  // A status above 1000 means that the signal ended the child before it could return.
  EXPECT_EQ(status, 0) << (status > 1000 ? "ended by a signal" : "");
}

// The writer thread is wanted only where the process may run on two
// processors: a thread pinned to one has no second, whatever its cgroup
// allows, and gets back the answer it had once its mask is restored.
TEST(PosixHostProcessors, NoSecondOneForAThreadPinnedToOne) {
  cpu_set_t all;
  CPU_ZERO(&all);
  ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
  const bool before = native_host().has_second_processor();
  std::size_t first = 0;
  while (!CPU_ISSET(first, &all)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  const bool pinned = native_host().has_second_processor();
  ASSERT_EQ(::sched_setaffinity(0, sizeof all, &all), 0);
  EXPECT_FALSE(pinned);
  EXPECT_EQ(native_host().has_second_processor(), before);
  if (CPU_COUNT(&all) < 2) {
    EXPECT_FALSE(before);
  }
}

}  // namespace
}  // namespace karvo::dos
