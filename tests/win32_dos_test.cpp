// The DOS services over Win32, on real files in a fresh temporary directory,
// on the null device and on pipes as standard handles: the contract every
// hosted host keeps (host_services_contract.h), and what only Windows has:
// the null device, identity by another case of a name, names carried in
// UTF-8 to the wide calls, the error codes of Win32 and the standard
// handles.
#include "dos/win32/win32_dos.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "dos/win32/wide_name.h"
#include "dos/win32/windows_api.h"
#include "host_file.h"
#include "host_services_contract.h"

namespace karvo::dos {

// The host the contract of the hosted services is held to here.
struct Win32Host {
  using Dos = Win32Dos;
  static constexpr const char* kNullDevice = "NUL";
  static void make_read_only(const std::string& path) {
    ::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY);
  }
  static void make_writable(const std::string& path) {
    ::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  }
};
INSTANTIATE_TYPED_TEST_SUITE_P(Win32, HostServices, Win32Host);

namespace {

namespace fs = std::filesystem;
using karvo::testing::read_file;
using karvo::testing::write_file;

// A failed answer is recorded without stopping the test, so the caller goes on with whatever the
// value holds. Tests that compare the number directly then show a second failure at the call.
Handle handle_of(const Answer& answer) {
  EXPECT_TRUE(answer.ok()) << "DOS error " << answer.error;
  return static_cast<Handle>(answer.value);
}

// Each test gets its own directory and its own handle table, so the handle numbers the tests
// expect start from a fresh table whatever ran before.
class Win32DosTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so no test makes files without a
  // directory to hold them.
  void SetUp() override { ASSERT_FALSE(directory_.path().empty()); }
  // A read-only file would outlast the directory's removal.
  void TearDown() override {
    // The walk covers the top level only, so a test that makes a file read-only has to put it
    // directly in the directory. Setting FILE_ATTRIBUTE_NORMAL replaces the other attributes as
    // well.
    for (const auto& entry : fs::directory_iterator(directory_.path())) {
      ::SetFileAttributesA(entry.path().string().c_str(),
                           FILE_ATTRIBUTE_NORMAL);
    }
  }

  std::string path(const std::string& name) const {
    return directory_.path(name);
  }
  // Makes the file and gives back its full path, so a test can write the content and name the file
  // to a DOS call in one expression.
  std::string file(const std::string& name, const std::string& content) const {
    EXPECT_TRUE(write_file(path(name), content));
    return path(name);
  }

  karvo::testing::ScratchDirectory directory_{"karvo-win32-"};
  // Members are destroyed in reverse order, so the services go before directory_ does. Keep this
  // order: Windows can refuse to remove a file that is still open.
  Win32Dos dos_;
};

TEST_F(Win32DosTest, TheNullDeviceTakesEveryWriteAndStaysAtZero) {
  const Handle null = handle_of(dos_.open("NUL", kAccessWriteOnly));
  EXPECT_EQ(dos_.device_information(null).value,
            kCharacterDeviceBit | kNullDeviceBit);
  EXPECT_EQ(dos_.write(null, "bytes", 5).value, 5);
  EXPECT_EQ(dos_.write(null, "", 0).value, 0);
  EXPECT_EQ(dos_.move_file_position(null, 0, Origin::kCurrent).value, 0);
  EXPECT_EQ(dos_.same_file("NUL", kNoName).handles, 0);
  EXPECT_TRUE(dos_.close(null).ok());
}

// Every name of the open file reaches it: another case of the same name,
// and a hard link.
TEST_F(Win32DosTest, HandlesOnFileKnowTheOpenFileByEveryName) {
  const std::string name = file("OUT3", "x");
  file("other", "x");
  fs::create_directory(path("folder"));
  ASSERT_TRUE(::CreateHardLinkA(path("link").c_str(), name.c_str(), nullptr));
  const Handle handle = handle_of(dos_.open(name.c_str(), kAccessReadOnly));
  struct Case {
    std::string name;
    std::int64_t same;
  };
  const Case cases[] = {{name, 1},         {path("out3"), 1},
                        {path("link"), 1}, {path("other"), 0},
                        {path("none"), 0}, {path("folder"), 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(dos_.same_file(c.name.c_str(), kNoName).handles,
              c.same * handle_bit(handle))
        << c.name;
  }
  const Handle second =
      handle_of(dos_.open(path("link").c_str(), kAccessReadOnly));
  EXPECT_EQ(dos_.same_file(path("out3").c_str(), kNoName).handles,
            handle_bit(handle) | handle_bit(second));
}

// Another case of a name is the same file, and so is told the number of the
// first numbered name of it.
TEST_F(Win32DosTest, SameFileTellsTheFirstEarlierNameInAnyCase) {
  const std::string name = file("OUT3", "x");
  file("other", "x");
  struct Case {
    std::string name;
    NameNumber number;
    NameNumber earlier;
  };
  const Case cases[] = {{name, 0, kNoName},
                        {path("other"), 1, kNoName},
                        {path("out3"), 2, 0},
                        {path("OTHER"), 3, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(dos_.same_file(c.name.c_str(), c.number).earlier_name, c.earlier)
        << c.name;
  }
}

// Names beside the names a code page would fit them to: each reaches its own
// file, made with its own name, and no other.
TEST_F(Win32DosTest, NamesReachTheFileTheyNameAndNoOther) {
  const std::map<std::string, std::wstring> names = {
      {"Omega.txt", L"Omega.txt"},
      {"\u03A9mega.txt", L"\u03A9mega.txt"},
      {"a.txt", L"a.txt"},
      {"\uFF41.txt", L"\uFF41.txt"},
      {"\u65E5\u672C.txt", L"\u65E5\u672C.txt"},
      {"\U0001F600.txt", L"\U0001F600.txt"}};
  // The directory's path is plain ASCII; a std::filesystem path would take
  // the names in the code page.
  const auto in_directory = [this](const std::string& name) {
    return directory_.path().string() + "\\" + name;
  };
  std::set<std::wstring> wanted;
  for (const auto& [name, wide] : names) {
    const Handle created =
        handle_of(dos_.create(in_directory(name).c_str(), 0));
    EXPECT_EQ(dos_.write(created, name.data(),
                         static_cast<std::uint32_t>(name.size()))
                  .value,
              static_cast<std::int64_t>(name.size()));
    EXPECT_TRUE(dos_.close(created).ok());
    wanted.insert(wide);
  }
  // The names on the disk are exactly those given.
  std::set<std::wstring> made;
  WIN32_FIND_DATAW found{};
  const HANDLE search =
      ::FindFirstFileW((directory_.path() / L"*").wstring().c_str(), &found);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") made.insert(name);
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  EXPECT_TRUE(made == wanted);
  for (const auto& [name, wide] : names) {
    SCOPED_TRACE(name);
    const Handle handle = handle_of(dos_.open(in_directory(name).c_str(), 0));
    char buffer[32] = {};
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(
                                      dos_.read(handle, buffer, 32).value)),
              name);
    EXPECT_EQ(dos_.same_file(in_directory(name).c_str(), kNoName).handles,
              handle_bit(handle));
    EXPECT_TRUE(dos_.close(handle).ok());
  }
}

// Every 16-bit name comes back as it was, a surrogate without its partner
// too; bytes that are no UTF-8 are no name.
TEST(WideNames, GoToUtf8AndBackExactly) {
  // The rows include the edges of each UTF-8 length: U+0080 and U+07FF take two bytes, U+0800 and
  // U+FFFF three. U+1F600 is a surrogate pair in UTF-16 and must be joined into four bytes, not
  // written as three for each half.
  const std::pair<std::u16string, std::string> same[] = {
      {u"", ""},
      {u"OUT1", "OUT1"},
      {u"\u03A9mega", "\xCE\xA9mega"},
      {u"\uFF41", "\xEF\xBD\x81"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      {u"\uFFFF\u0080\u07FF\u0800", "\xEF\xBF\xBF\xC2\x80\xDF\xBF\xE0\xA0\x80"},
      {std::u16string(1, u'\xD800'), "\xED\xA0\x80"},
      {std::u16string(1, u'\xDFFF') + u"x", "\xED\xBF\xBFx"},
  };
  for (const auto& [units, bytes] : same) {
    EXPECT_EQ(utf8_of(units), bytes);
    EXPECT_EQ(utf16_of(bytes), units) << bytes;
  }
  // Bytes that can't start a character, overlong forms such as C0 80 for zero, F4 90 80 80 past
  // U+10FFFF, and sequences cut short by the end or by a letter. The last string is in two pieces
  // because the b would otherwise be read as part of the hex escape.
  for (const std::string bytes :
       {"\xFF", "\x80", "\xC0\x80", "\xC1\xBF", "\xE0\x80\x80",
        "\xF0\x80\x80\x80", "\xF4\x90\x80\x80", "\xE6\x97",
        "a\xCE"
        "b"}) {
    EXPECT_FALSE(utf16_of(bytes).has_value()) << bytes;
  }
}

TEST(Win32Errors, BecomeTheDosCodeOfTheSameMeaningOrTheCallersOwn) {
  // The code the caller wants when a Win32 error has no DOS counterpart. Rows that expect it show
  // that the error's own number is not passed through.
  constexpr ErrorCode kOtherwise = 31;
  const std::pair<std::uint32_t, ErrorCode> cases[] = {
      {ERROR_FILE_NOT_FOUND, kFileNotFound},
      {ERROR_INVALID_NAME, kFileNotFound},
      {ERROR_PATH_NOT_FOUND, kPathNotFound},
      {ERROR_FILENAME_EXCED_RANGE, kPathNotFound},
      {ERROR_TOO_MANY_OPEN_FILES, kTooManyOpenFiles},
      {ERROR_ACCESS_DENIED, kAccessDenied},
      {ERROR_WRITE_PROTECT, kAccessDenied},
      {ERROR_SHARING_VIOLATION, 32},
      {ERROR_ALREADY_EXISTS, 80},
      // Numbers DOS used for something else, or not at all.
      {ERROR_INVALID_HANDLE, kOtherwise},
      {ERROR_OUTOFMEMORY, kOtherwise},
      {ERROR_NOT_SUPPORTED, kOtherwise},
      {ERROR_INVALID_PARAMETER, kOtherwise},
      {ERROR_BROKEN_PIPE, kOtherwise},
  };
  for (const auto& [win32, dos] : cases) {
    EXPECT_EQ(dos_error_of(win32, kOtherwise), dos) << "Win32 error " << win32;
  }
}

// Counts the host's calls, which the null device never makes.
class CountingHost final : public HostIo {
 public:
  // Each override counts first and then forwards to the native host, so a Win32Dos given this host
  // behaves as usual.
  int calls = 0;
  Answer read(HostFile file, void* buffer, std::size_t count) override {
    ++calls;
    return native_host().read(file, buffer, count);
  }
  Answer write(HostFile file, const void* buffer, std::size_t count) override {
    ++calls;
    return native_host().write(file, buffer, count);
  }
  void move_back(HostFile file, std::size_t count) override {
    ++calls;
    native_host().move_back(file, count);
  }
};

TEST(Win32DosNullDevice, IsWrittenWithoutTheHost) {
  // Declared before the services that are handed it, so it outlives them.
  CountingHost host;
  Win32Dos dos(host);
  const Handle null = handle_of(dos.open("NUL", kAccessWriteOnly));
  EXPECT_EQ(dos.write(null, "bytes", 5).value, 5);
  // The write above answered all 5 bytes, so a count of zero shows that the answer came from the
  // services themselves.
  EXPECT_EQ(host.calls, 0);
  EXPECT_TRUE(dos.close(null).ok());
}

// The standard handles of a Win32Dos made while the process's are pipe
// ends, or none; the process's own are put back after each test.
class StandardHandles : public ::testing::Test {
 protected:
  static constexpr DWORD kStandard[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE,
                                        STD_ERROR_HANDLE};
  void SetUp() override {
    // saved_ follows the order of kStandard, and TearDown puts each handle back by the same index.
    for (int i = 0; i < 3; ++i) saved_[i] = ::GetStdHandle(kStandard[i]);
  }
  void TearDown() override {
    // The process's handles go back before the pipe ends are closed, so the standard handles do
    // not name closed ones in between. This runs after a failed assertion too.
    for (int i = 0; i < 3; ++i) ::SetStdHandle(kStandard[i], saved_[i]);
    for (HANDLE end : ends_) ::CloseHandle(end);
  }
  // A pipe: its reading end, then its writing end.
  std::pair<HANDLE, HANDLE> pipe() {
    HANDLE reading = nullptr;
    HANDLE writing = nullptr;
    EXPECT_TRUE(::CreatePipe(&reading, &writing, nullptr, 0));
    ends_.push_back(reading);
    ends_.push_back(writing);
    return {reading, writing};
  }
  // Clears only the caller's variable; the copy in ends_ keeps its old value.
  static void drop(HANDLE& end) {
    ::CloseHandle(end);
    end = nullptr;
  }

  HANDLE saved_[3] = {};
  std::vector<HANDLE> ends_;
};

TEST_F(StandardHandles, AreTheProcesssAsTheyWereAtStartUp) {
  const auto [in_reading, in_writing] = pipe();
  const auto [out_reading, out_writing] = pipe();
  ::SetStdHandle(STD_INPUT_HANDLE, in_reading);
  ::SetStdHandle(STD_OUTPUT_HANDLE, out_writing);
  ::SetStdHandle(STD_ERROR_HANDLE, INVALID_HANDLE_VALUE);
  // Must come after the SetStdHandle calls, because it works with the standard handles as they are
  // when it is made.
  Win32Dos dos;
  DWORD put = 0;
  // Written before the read, which would otherwise wait on an empty pipe with its writer still
  // open. The read asks for 8 bytes and answers the 2 that are there.
  ASSERT_TRUE(::WriteFile(in_writing, "in", 2, &put, nullptr));
  char bytes[8] = {};
  EXPECT_EQ(dos.read(kStandardInput, bytes, sizeof bytes).value, 2);
  EXPECT_EQ(dos.write(kStandardInput, "x", 1).error, kAccessDenied);
  EXPECT_EQ(dos.write(kStandardOutput, "out", 3).value, 3);
  EXPECT_EQ(dos.read(kStandardOutput, bytes, 1).error, kAccessDenied);
  DWORD got = 0;
  ASSERT_TRUE(::ReadFile(out_reading, bytes, sizeof bytes, &got, nullptr));
  EXPECT_EQ(std::string(bytes, got), "out");
  // A pipe is neither a character device nor something with a position. A 0-byte write has nothing
  // to cut and succeeds on the output, but the input still refuses it as it refuses any write.
  for (const Handle handle : {kStandardInput, kStandardOutput}) {
    EXPECT_EQ(dos.device_information(handle).value, 0);
    EXPECT_EQ(dos.write(handle, "", 0).error,
              handle == kStandardInput ? kAccessDenied : ErrorCode{0});
    EXPECT_EQ(dos.move_file_position(handle, 0, Origin::kCurrent).error, 1);
  }
  // Closed at start-up, closed for good: a later open does not take it.
  EXPECT_EQ(dos.write(kStandardError, "x", 1).error, kInvalidHandle);
  // The first free handle is still 5, although standard error was closed from the start.
  EXPECT_EQ(handle_of(dos.open("NUL", kAccessWriteOnly)), 5);
}

TEST_F(StandardHandles, APipeEndsWhenItsWriterGoesAndFailsWhenItsReaderHas) {
  // Not const, unlike in the test above, because drop sets the ends to null.
  auto [in_reading, in_writing] = pipe();
  auto [out_reading, out_writing] = pipe();
  ::SetStdHandle(STD_INPUT_HANDLE, in_reading);
  ::SetStdHandle(STD_OUTPUT_HANDLE, out_writing);
  Win32Dos dos;
  // This is the last writing end, so the empty pipe is at its end and the read answers 0 bytes
  // instead of waiting. Without the drop the read would never return.
  drop(in_writing);
  drop(out_reading);
  char byte = 0;
  EXPECT_EQ(dos.read(kStandardInput, &byte, 1).value, 0);
  // With the reading end gone nobody can take the byte, so this has to come back as a write fault
  // and not as a short count.
  const Answer answer = dos.write(kStandardOutput, "x", 1);
  EXPECT_EQ(answer.error, kWriteFault);
  // Two of the four ends were closed by drop. The list is emptied so that TearDown does not close
  // them again, and the other two are closed by hand.
  ends_.clear();
  ::CloseHandle(in_reading);
  ::CloseHandle(out_writing);
}

// A standard output on a pipe its creator left in PIPE_NOWAIT mode, read
// slowly: a write the full pipe takes nothing of waits for room, and every
// byte arrives.
TEST_F(StandardHandles, AFullNoWaitPipeIsWaitedFor) {
  const std::string name =
      "\\\\.\\pipe\\karvo-no-wait-" + std::to_string(::GetCurrentProcessId());
  const HANDLE writing = ::CreateNamedPipeA(name.c_str(), PIPE_ACCESS_OUTBOUND,
                                            PIPE_TYPE_BYTE | PIPE_NOWAIT, 1,
                                            4096, 4096, 0, nullptr);
  ASSERT_NE(writing, INVALID_HANDLE_VALUE);
  const HANDLE reading = ::CreateFileA(name.c_str(), GENERIC_READ, 0, nullptr,
                                       OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(reading, INVALID_HANDLE_VALUE);
  ends_.push_back(reading);
  ::SetStdHandle(STD_OUTPUT_HANDLE, writing);
  Win32Dos dos;
  std::string sent;
  for (int i = 0; sent.size() < 64 * 1024; ++i) sent += std::to_string(i) + ' ';
  std::string received;
  std::thread reader([&] {
    char block[1024];
    DWORD got = 0;
    while (received.size() < sent.size() &&
           ::ReadFile(reading, block, sizeof block, &got, nullptr)) {
      received.append(block, got);
      ::Sleep(1);
    }
  });
  std::size_t put = 0;
  while (put < sent.size()) {
    const Answer written =
        dos.write(kStandardOutput, sent.data() + put,
                  static_cast<std::uint32_t>(sent.size() - put));
    if (!written.ok() || written.value <= 0) break;
    put += static_cast<std::size_t>(written.value);
  }
  EXPECT_EQ(put, sent.size());
  // The reader stops at the pipe's end, however far it got.
  ::CloseHandle(writing);
  reader.join();
  EXPECT_TRUE(received == sent);
}

}  // namespace
}  // namespace karvo::dos
