// The DOS services over Win32, on real files in a fresh temporary directory
// and on the null device: handles, the DOS error codes, the read-only
// attribute, cutting by a 0-byte write, positions, and file identity.
#include "dos/win32_dos.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "host_file.h"

namespace karvo::dos {
namespace {

namespace fs = std::filesystem;
using karvo::testing::read_file;
using karvo::testing::write_file;

constexpr std::uint8_t kAccessReadWrite = 2;

Handle handle_of(const Answer& answer) {
  EXPECT_TRUE(answer.ok()) << "DOS error " << answer.error;
  return static_cast<Handle>(answer.value);
}

class Win32DosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ = karvo::testing::make_scratch_directory("karvo-win32-");
    ASSERT_FALSE(directory_.empty());
  }
  void TearDown() override {
    for (const auto& entry : fs::directory_iterator(directory_)) {
      ::SetFileAttributesA(entry.path().string().c_str(),
                           FILE_ATTRIBUTE_NORMAL);
    }
    std::error_code ignored;
    fs::remove_all(directory_, ignored);
  }

  std::string path(const std::string& name) const {
    return (directory_ / name).string();
  }
  std::string file(const std::string& name, const std::string& content) const {
    EXPECT_TRUE(write_file(path(name), content));
    return path(name);
  }

  fs::path directory_;
  Win32Dos dos_;
};

TEST_F(Win32DosTest, HandlesAreTheLowestFreeFromFiveUpToTheTablesEnd) {
  const std::string name = file("data", "x");
  const std::string kept = file("kept", "content");
  EXPECT_EQ(handle_of(dos_.open(name.c_str(), kAccessReadOnly)), 5);
  EXPECT_EQ(handle_of(dos_.create(path("new").c_str(), 0)), 6);
  EXPECT_TRUE(dos_.close(5).ok());
  for (const int expected :
       {5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}) {
    ASSERT_EQ(handle_of(dos_.open(name.c_str(), kAccessReadOnly)), expected);
  }
  EXPECT_EQ(dos_.open(name.c_str(), kAccessReadOnly).error, kTooManyOpenFiles);
  EXPECT_EQ(dos_.create(path("other").c_str(), 0).error, kTooManyOpenFiles);
  EXPECT_EQ(dos_.create(kept.c_str(), 0).error, kTooManyOpenFiles);
  EXPECT_FALSE(fs::exists(path("other")));
  EXPECT_EQ(read_file(kept), "content");
}

TEST_F(Win32DosTest, ReservedClosedAndUnknownHandlesAreInvalid) {
  const Handle closed =
      handle_of(dos_.open(file("data", "x").c_str(), kAccessReadOnly));
  ASSERT_TRUE(dos_.close(closed).ok());
  char buffer[4] = {};
  for (const Handle handle :
       {Handle{3}, Handle{4}, closed, Handle{19}, Handle{20}, Handle{0xFFFF}}) {
    SCOPED_TRACE(handle);
    EXPECT_EQ(dos_.read(handle, buffer, 4).error, kInvalidHandle);
    EXPECT_EQ(dos_.write(handle, "x", 1).error, kInvalidHandle);
    EXPECT_EQ(dos_.move_file_position(handle, 0, Origin::kCurrent).error,
              kInvalidHandle);
    EXPECT_EQ(dos_.device_information(handle).error, kInvalidHandle);
    EXPECT_EQ(dos_.same_file(handle, path("data").c_str()).error,
              kInvalidHandle);
    EXPECT_EQ(dos_.close(handle).error, kInvalidHandle);
  }
}

TEST_F(Win32DosTest, FailuresAnswerTheirDosErrorCodes) {
  fs::create_directory(path("folder"));
  const std::string data = file("data", "x");
  struct Case {
    const char* what;
    Answer answer;
    ErrorCode error;
  };
  const Case cases[] = {
      {"missing file", dos_.open(path("missing").c_str(), kAccessReadOnly),
       kFileNotFound},
      {"missing folder",
       dos_.open(path("none\\missing").c_str(), kAccessReadOnly),
       kPathNotFound},
      {"create in a missing folder", dos_.create(path("none\\new").c_str(), 0),
       kPathNotFound},
      {"folder opened", dos_.open(path("folder").c_str(), kAccessReadOnly),
       kAccessDenied},
      {"folder created over", dos_.create(path("folder").c_str(), 0),
       kAccessDenied},
      {"access code 3", dos_.open(data.c_str(), 3), 12},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.answer.error, c.error) << c.what;
  }
  const Handle reading = handle_of(dos_.open(data.c_str(), kAccessReadOnly));
  EXPECT_EQ(dos_.write(reading, "y", 1).error, kAccessDenied);
  const Handle writing = handle_of(dos_.open(data.c_str(), kAccessWriteOnly));
  char byte = 0;
  EXPECT_EQ(dos_.read(writing, &byte, 1).error, kAccessDenied);
}

// The attribute decides, whatever access the host would grant.
TEST_F(Win32DosTest, AReadOnlyFileIsRefusedForWritingAndCreating) {
  const std::string name = file("locked", "kept");
  ASSERT_TRUE(::SetFileAttributesA(name.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(dos_.open(name.c_str(), kAccessWriteOnly).error, kAccessDenied);
  EXPECT_EQ(dos_.open(name.c_str(), kAccessReadWrite).error, kAccessDenied);
  EXPECT_EQ(dos_.create(name.c_str(), 0).error, kAccessDenied);
  const Handle reading = handle_of(dos_.open(name.c_str(), kAccessReadOnly));
  EXPECT_TRUE(dos_.close(reading).ok());
  EXPECT_EQ(read_file(name), "kept");
}

TEST_F(Win32DosTest, CreateCutsAndZeroByteWritesCutAtThePosition) {
  const std::string name = file("data", "0123456789");
  const Handle handle = handle_of(dos_.open(name.c_str(), kAccessReadWrite));
  char bytes[4] = {};
  ASSERT_EQ(dos_.read(handle, bytes, 4).value, 4);
  EXPECT_EQ(std::string(bytes, 4), "0123");
  EXPECT_EQ(dos_.move_file_position(handle, 0, Origin::kCurrent).value, 4);
  EXPECT_EQ(dos_.write(handle, "ab", 2).value, 2);
  EXPECT_EQ(dos_.write(handle, "", 0).value, 0);
  EXPECT_EQ(dos_.move_file_position(handle, 1, Origin::kStart).value, 1);
  ASSERT_EQ(dos_.read(handle, bytes, 4).value, 4);
  EXPECT_EQ(std::string(bytes, 4), "123a");
  ASSERT_EQ(dos_.read(handle, bytes, 4).value, 1);
  EXPECT_EQ(dos_.read(handle, bytes, 4).value, 0);
  EXPECT_TRUE(dos_.close(handle).ok());
  EXPECT_EQ(read_file(name), "0123ab");

  const Handle created = handle_of(dos_.create(name.c_str(), 0));
  EXPECT_EQ(dos_.device_information(created).value, 0);
  EXPECT_TRUE(dos_.close(created).ok());
  EXPECT_EQ(read_file(name), "");
}

TEST_F(Win32DosTest, TheNullDeviceTakesEveryWriteAndHasNoPosition) {
  const Handle null = handle_of(dos_.open("NUL", kAccessWriteOnly));
  EXPECT_EQ(dos_.device_information(null).value,
            kCharacterDeviceBit | kNullDeviceBit);
  EXPECT_EQ(dos_.write(null, "bytes", 5).value, 5);
  EXPECT_EQ(dos_.write(null, "", 0).value, 0);
  EXPECT_EQ(dos_.move_file_position(null, 0, Origin::kCurrent).error, 1);
  EXPECT_EQ(dos_.same_file(null, "NUL").value, 0);
  EXPECT_TRUE(dos_.close(null).ok());
}

// Every name of the open file reaches it: another case of the same name,
// and a hard link.
TEST_F(Win32DosTest, SameFileKnowsTheOpenFileByEveryName) {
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
    const Answer answer = dos_.same_file(handle, c.name.c_str());
    EXPECT_TRUE(answer.ok()) << c.name;
    EXPECT_EQ(answer.value, c.same) << c.name;
  }
}

}  // namespace
}  // namespace karvo::dos
