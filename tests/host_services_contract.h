// The contract the hosted DOS services keep on every host, over real files
// in a fresh directory: one typed test suite, which each host's tests
// instantiate with a description of their host:
//   Host::Dos                    the host's services;
//   Host::kNullDevice            a name of the null device;
//   Host::make_read_only(path)   the host's read-only mark on a file, and
//   Host::make_writable(path)    the mark taken off again.
// What only one host has stays in its own tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <utility>

#include "dos/services.h"
#include "host_file.h"

namespace karvo::dos {

template <typename Host>
class HostServices : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(directory_.path().empty()); }
  // A read-only file would outlast the directory's removal on some hosts.
  void TearDown() override {
    for (const auto& entry :
         std::filesystem::directory_iterator(directory_.path())) {
      if (entry.is_regular_file()) Host::make_writable(entry.path().string());
    }
  }

  std::string path(const std::string& name) const {
    return directory_.path(name);
  }
  std::string file(const std::string& name, const std::string& content) const {
    EXPECT_TRUE(karvo::testing::write_file(path(name), content));
    return path(name);
  }
  static Handle handle_of(const Answer& answer) {
    EXPECT_TRUE(answer.ok()) << "DOS error " << answer.error;
    return static_cast<Handle>(answer.value);
  }

  karvo::testing::ScratchDirectory directory_{"karvo-services-"};
  typename Host::Dos dos_;
};

TYPED_TEST_SUITE_P(HostServices);

// Every open and create takes the lowest free handle from 5; with all of
// them taken, nothing is opened, created or cut.
TYPED_TEST_P(HostServices, HandlesAreTheLowestFreeFromFiveUpToTheTablesEnd) {
  auto& dos = this->dos_;
  const std::string name = this->file("data", "x");
  const std::string kept = this->file("kept", "content");
  EXPECT_EQ(this->handle_of(dos.open(name.c_str(), kAccessReadOnly)), 5);
  EXPECT_EQ(this->handle_of(dos.create(this->path("new").c_str(), 0)), 6);
  EXPECT_EQ(this->handle_of(dos.open(name.c_str(), kAccessWriteOnly)), 7);
  EXPECT_TRUE(dos.close(6).ok());
  EXPECT_EQ(this->handle_of(dos.open(name.c_str(), kAccessReadOnly)), 6);
  for (Handle expected = 8; expected < kHandleCount; ++expected) {
    ASSERT_EQ(this->handle_of(dos.open(name.c_str(), kAccessReadOnly)),
              expected);
  }
  EXPECT_EQ(dos.open(name.c_str(), kAccessReadOnly).error, kTooManyOpenFiles);
  EXPECT_EQ(dos.create(this->path("other").c_str(), 0).error,
            kTooManyOpenFiles);
  EXPECT_EQ(dos.create(kept.c_str(), 0).error, kTooManyOpenFiles);
  EXPECT_FALSE(std::filesystem::exists(this->path("other")));
  EXPECT_EQ(karvo::testing::read_file(kept), "content");
  EXPECT_TRUE(dos.close(12).ok());
  EXPECT_EQ(this->handle_of(dos.open(name.c_str(), kAccessReadOnly)), 12);
}

TYPED_TEST_P(HostServices, ReservedClosedAndUnknownHandlesAreInvalid) {
  auto& dos = this->dos_;
  const Handle closed = this->handle_of(
      dos.open(this->file("data", "x").c_str(), kAccessReadOnly));
  ASSERT_TRUE(dos.close(closed).ok());
  char buffer[4] = {};
  for (const Handle handle :
       {Handle{3}, Handle{4}, closed, Handle{19}, Handle{20}, Handle{0xFFFF}}) {
    SCOPED_TRACE(handle);
    EXPECT_EQ(dos.read(handle, buffer, 4).error, kInvalidHandle);
    EXPECT_EQ(dos.write(handle, "x", 1).error, kInvalidHandle);
    EXPECT_EQ(dos.write(handle, "", 0).error, kInvalidHandle);
    EXPECT_EQ(dos.move_file_position(handle, 0, Origin::kCurrent).error,
              kInvalidHandle);
    EXPECT_EQ(dos.device_information(handle).error, kInvalidHandle);
    if (handle < kHandleCount) {
      EXPECT_EQ(dos.same_file(this->path("data").c_str(), kNoName).handles &
                    handle_bit(handle),
                0);
      EXPECT_EQ(dos.same_file_of(handle, 0).handles, 0);
    }
    EXPECT_EQ(dos.close(handle).error, kInvalidHandle);
  }
}

// Each failure answers its DOS error code, and leaves the files as they were.
TYPED_TEST_P(HostServices, FailuresAnswerTheirDosErrorCodes) {
  auto& dos = this->dos_;
  std::filesystem::create_directory(this->path("folder"));
  const std::string data = this->file("data", "content");
  const std::string missing = this->path("missing");
  const std::string in_missing_folder =
      (std::filesystem::path(this->path("none")) / "file").string();
  const std::string folder = this->path("folder");
  const std::pair<Answer, ErrorCode> cases[] = {
      {dos.open(missing.c_str(), kAccessReadOnly), kFileNotFound},
      {dos.open(missing.c_str(), kAccessWriteOnly), kFileNotFound},
      {dos.open(in_missing_folder.c_str(), kAccessReadOnly), kPathNotFound},
      {dos.create(in_missing_folder.c_str(), 0), kPathNotFound},
      {dos.open(folder.c_str(), kAccessReadOnly), kAccessDenied},
      {dos.open(folder.c_str(), kAccessWriteOnly), kAccessDenied},
      {dos.create(folder.c_str(), 0), kAccessDenied},
      {dos.open(data.c_str(), 3), kInvalidAccessCode},
  };
  for (std::size_t at = 0; at < std::size(cases); ++at) {
    SCOPED_TRACE(at);
    EXPECT_FALSE(cases[at].first.ok()) << "value " << cases[at].first.value;
    EXPECT_EQ(cases[at].first.error, cases[at].second);
  }
  const Handle reading =
      this->handle_of(dos.open(data.c_str(), kAccessReadOnly));
  EXPECT_EQ(dos.write(reading, "y", 1).error, kAccessDenied);
  const Handle writing =
      this->handle_of(dos.open(data.c_str(), kAccessWriteOnly));
  char byte = 0;
  EXPECT_EQ(dos.read(writing, &byte, 1).error, kAccessDenied);
  EXPECT_TRUE(dos.close(reading).ok());
  EXPECT_TRUE(dos.close(writing).ok());
  EXPECT_EQ(karvo::testing::read_file(data), "content");
  EXPECT_TRUE(std::filesystem::is_directory(folder));
}

// The host's read-only mark decides, whatever access the host would grant.
TYPED_TEST_P(HostServices, AReadOnlyFileIsRefusedForWritingAndCreating) {
  auto& dos = this->dos_;
  const std::string name = this->file("locked", "kept");
  TypeParam::make_read_only(name);
  EXPECT_EQ(dos.open(name.c_str(), kAccessWriteOnly).error, kAccessDenied);
  EXPECT_EQ(dos.open(name.c_str(), kAccessReadWrite).error, kAccessDenied);
  EXPECT_EQ(dos.create(name.c_str(), 0).error, kAccessDenied);
  const Handle reading =
      this->handle_of(dos.open(name.c_str(), kAccessReadOnly));
  EXPECT_TRUE(dos.close(reading).ok());
  EXPECT_EQ(karvo::testing::read_file(name), "kept");
}

// An open for writing keeps the file; a 0-byte write cuts it where the
// position stands, and a create cuts it to nothing.
TYPED_TEST_P(HostServices, ACreateCutsAndAZeroByteWriteCutsAtThePosition) {
  auto& dos = this->dos_;
  const std::string name = this->file("data", "0123456789");
  const Handle handle =
      this->handle_of(dos.open(name.c_str(), kAccessReadWrite));
  EXPECT_EQ(karvo::testing::read_file(name), "0123456789");
  char bytes[4] = {};
  ASSERT_EQ(dos.read(handle, bytes, 4).value, 4);
  EXPECT_EQ(std::string(bytes, 4), "0123");
  EXPECT_EQ(dos.move_file_position(handle, 0, Origin::kCurrent).value, 4);
  EXPECT_EQ(dos.write(handle, "ab", 2).value, 2);
  const Answer cut = dos.write(handle, "ignored", 0);
  EXPECT_TRUE(cut.ok()) << "DOS error " << cut.error;
  EXPECT_EQ(cut.value, 0);
  EXPECT_EQ(dos.move_file_position(handle, 0, Origin::kCurrent).value, 6);
  EXPECT_EQ(dos.move_file_position(handle, 1, Origin::kStart).value, 1);
  ASSERT_EQ(dos.read(handle, bytes, 4).value, 4);
  EXPECT_EQ(std::string(bytes, 4), "123a");
  ASSERT_EQ(dos.read(handle, bytes, 4).value, 1);
  EXPECT_EQ(dos.read(handle, bytes, 4).value, 0);
  EXPECT_TRUE(dos.close(handle).ok());
  EXPECT_EQ(karvo::testing::read_file(name), "0123ab");

  const Handle created = this->handle_of(dos.create(name.c_str(), 0));
  EXPECT_EQ(karvo::testing::read_file(name), "");
  EXPECT_EQ(dos.device_information(created).value, 0);
  EXPECT_EQ(dos.write(created, "new", 3).value, 3);
  EXPECT_TRUE(dos.close(created).ok());
  EXPECT_EQ(karvo::testing::read_file(name), "new");
}

// A numbered name that reaches a disk file an earlier numbered name reached
// is told the number of the first of them, a hard link too. The null device
// and a folder are never the file of an earlier name, nor is a name asked
// about without a number.
TYPED_TEST_P(HostServices, SameFileTellsTheFirstEarlierNameOfTheFile) {
  auto& dos = this->dos_;
  const std::string name = this->file("data", "x");
  this->file("other", "x");
  std::filesystem::create_directory(this->path("folder"));
  std::filesystem::create_hard_link(name, this->path("hard"));
  const struct {
    std::string name;
    NameNumber number;
    NameNumber earlier;
  } cases[] = {
      {this->path("hard"), kNoName, kNoName},
      {name, 0, kNoName},
      {this->path("missing"), 1, kNoName},
      {this->path("other"), 2, kNoName},
      {this->path("hard"), 3, 0},
      {TypeParam::kNullDevice, 4, kNoName},
      {TypeParam::kNullDevice, 5, kNoName},
      {this->path("folder"), 6, kNoName},
      {this->path("folder"), 7, kNoName},
      {this->path("other"), 8, 2},
      {this->path("missing"), 9, kNoName},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dos.same_file(c.name.c_str(), c.number).earlier_name, c.earlier);
  }
}

// The identity check of a handle is the file it was opened on, whatever its
// name reaches by then: the other handles on that file, and the first
// earlier numbered handle of it. A device is no one's file.
TYPED_TEST_P(HostServices, SameFileOfAHandleIsTheFileItWasOpenedOn) {
  auto& dos = this->dos_;
  const std::string input = this->file("data", "content");
  std::filesystem::create_hard_link(input, this->path("hard"));
  const Handle reading =
      this->handle_of(dos.open(input.c_str(), kAccessReadOnly));
  const auto check = [&](const std::string& name, bool create,
                         NameNumber number) {
    const Handle handle =
        this->handle_of(create ? dos.create(name.c_str(), kNormalFileAttribute)
                               : dos.open(name.c_str(), kAccessWriteOnly));
    const SameFile same = dos.same_file_of(handle, number);
    EXPECT_TRUE(dos.close(handle).ok());
    return std::pair{same.handles, same.earlier_name};
  };
  using Found = std::pair<HandleSet, NameNumber>;
  EXPECT_EQ(check(this->path("OUT0"), true, 0), Found(0, kNoName));
  EXPECT_EQ(check(this->path("hard"), false, 1),
            Found(handle_bit(reading), kNoName));
  EXPECT_EQ(check(this->path("OUT0"), false, 2), Found(0, 0));
  EXPECT_EQ(check(this->path("OUT0"), false, kNoName), Found(0, kNoName));
  EXPECT_EQ(check(TypeParam::kNullDevice, false, 3), Found(0, kNoName));
  EXPECT_EQ(dos.same_file_of(reading, 4).handles, 0);
  EXPECT_TRUE(dos.close(reading).ok());
}

REGISTER_TYPED_TEST_SUITE_P(HostServices,
                            HandlesAreTheLowestFreeFromFiveUpToTheTablesEnd,
                            ReservedClosedAndUnknownHandlesAreInvalid,
                            FailuresAnswerTheirDosErrorCodes,
                            AReadOnlyFileIsRefusedForWritingAndCreating,
                            ACreateCutsAndAZeroByteWriteCutsAtThePosition,
                            SameFileTellsTheFirstEarlierNameOfTheFile,
                            SameFileOfAHandleIsTheFileItWasOpenedOn);

}  // namespace karvo::dos
