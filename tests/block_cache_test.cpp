// The disk cache of the DOS services, over real files in a fresh temporary
// directory and a host that fails where a test wants it to: the failure of a
// block written behind is answered by the next write on the handle, by a
// 0-byte write or by the close, and the blocks behind it are never written,
// so the file keeps a prefix of what was written to it. A program that
// finds no free block writes queued blocks itself, a handle's in order.
// What the cache gathers reaches each file unchanged, however the writes
// fall on its blocks and however many handles share the ring; what it reads
// ahead comes in the file's order, read into the caller's buffer or left in
// place, and a seek puts the position at the first byte not taken.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dos/hosted/host_io.h"
#include "dos/hosted/write_ring.h"
#include "host_file.h"
#include "native_dos.h"

namespace karvo::dos {
namespace {

namespace fs = std::filesystem;
using karvo::testing::read_file;
using karvo::testing::write_file;

constexpr std::size_t kBlock = WriteRing::kBlockSize;

// The POSIX host with faults: one write that fails, a disk that takes only
// so many bytes, and one write that waits until the test lets it go. Each
// write's first byte is kept, so a test can tell which blocks were offered.
class ScriptedHost final : public HostIo {
 public:
  int failing_write = 0;  // 1-based, over all writes; 0: none
  int held_write = 0;
  std::size_t disk_room = std::numeric_limits<std::size_t>::max();

  Answer read(HostFile file, void* buffer, std::size_t count) override {
    return native_host().read(file, buffer, count);
  }

  void move_back(HostFile file, std::size_t count) override {
    native_host().move_back(file, count);
  }

  Answer write(HostFile file, const void* buffer, std::size_t count) override {
    std::unique_lock lock(mutex_);
    const int call = ++writes_;
    offered_.push_back(*static_cast<const std::uint8_t*>(buffer));
    changed_.notify_all();
    // A test that waits for a held write to end has gone wrong: after a
    // while the write goes on, for the test to fail rather than hang.
    if (call == held_write &&
        !changed_.wait_for(lock, std::chrono::seconds(30),
                           [this] { return released_; })) {
      ADD_FAILURE() << "write " << call << " was never let go";
    }
    if (call == failing_write) return Answer::failure(kWriteFault);
    count = std::min(count, disk_room);
    if (count == 0) return Answer::of(0);
    const Answer put = native_host().write(file, buffer, count);
    if (put.ok()) disk_room -= static_cast<std::size_t>(put.value);
    return put;
  }

  void release() {
    const std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  void wait_for_writes(int count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return writes_ >= count; });
  }
  std::vector<std::uint8_t> offered() {
    const std::lock_guard lock(mutex_);
    return offered_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int writes_ = 0;
  bool released_ = false;
  std::vector<std::uint8_t> offered_;
};

// Bytes that tell where they stand.
std::string pattern(std::size_t from, std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    const std::size_t at = from + i;
    bytes[i] = static_cast<char>(at * 7 + at / 251);
  }
  return bytes;
}

class DiskCache : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(directory_.path().empty()); }
  std::string path(const std::string& name) const {
    return directory_.path(name);
  }
  static Handle handle_of(const Answer& answer) {
    EXPECT_TRUE(answer.ok()) << "DOS error " << answer.error;
    return static_cast<Handle>(answer.value);
  }

  karvo::testing::ScratchDirectory directory_{"karvo-cache-"};
};

// The program writes whole blocks, each filled with its 1-based number,
// then a tail of the next block, lets the held host write go, and makes
// the call that must answer for the failure. A close answers any failure
// as a write fault. A write answers at once when it finds no free block:
// it waits for the failed one to come back, so the blocks held and queued
// behind the failed one fill the ring.
enum class Answerer { kWrite, kZeroByteWrite, kClose, kSeekThenClose };

struct FailureCase {
  const char* name;
  int failing_write;
  std::size_t disk_room;
  int held_write;
  std::size_t blocks;
  std::uint32_t tail;
  Answerer answerer;
  Answer answer;
  std::size_t kept;     // bytes the file keeps
  std::size_t offered;  // blocks the host was asked to write
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class DeferredFailure : public DiskCache,
                        public ::testing::WithParamInterface<FailureCase> {};

TEST_P(DeferredFailure, IsAnsweredOnceAndTheFileKeepsAPrefix) {
  const FailureCase& c = GetParam();
  ScriptedHost host;
  host.failing_write = c.failing_write;
  host.held_write = c.held_write;
  if (c.disk_room != 0) host.disk_room = c.disk_room;
  std::string sent;
  {
    NativeDos dos(host);
    const Handle piece = handle_of(dos.create(path("piece").c_str(), 0));
    for (std::size_t block = 1; block <= c.blocks; ++block) {
      const std::string bytes(kBlock, static_cast<char>(block));
      ASSERT_EQ(dos.write(piece, bytes.data(), kBlock).value,
                static_cast<std::int64_t>(kBlock));
      sent += bytes;
      // Once the held write has begun, the blocks before it are back in the
      // pool. A program that waited for one of them would be woken only when
      // a second came back, after the held write.
      if (static_cast<int>(block) == c.held_write) {
        host.wait_for_writes(c.held_write);
      }
    }
    const std::string tail(c.tail, static_cast<char>(c.blocks + 1));
    if (!tail.empty()) {
      ASSERT_EQ(dos.write(piece, tail.data(), c.tail).value,
                static_cast<std::int64_t>(c.tail));
      sent += tail;
    }
    host.release();
    Answer answer;
    switch (c.answerer) {
      case Answerer::kWrite:
        answer = dos.write(piece, "x", 1);
        break;
      case Answerer::kZeroByteWrite:
        answer = dos.write(piece, "", 0);
        break;
      case Answerer::kClose:
        break;
      case Answerer::kSeekThenClose:
        EXPECT_TRUE(dos.move_file_position(piece, 0, Origin::kCurrent).ok());
        break;
    }
    const Answer closed = dos.close(piece);
    if (c.answerer == Answerer::kClose ||
        c.answerer == Answerer::kSeekThenClose) {
      answer = closed;
    } else {
      EXPECT_TRUE(closed.ok()) << "answered twice: DOS error " << closed.error;
    }
    EXPECT_EQ(answer.error, c.answer.error);
    EXPECT_EQ(answer.value, c.answer.value);
  }
  const std::string content = read_file(path("piece"));
  EXPECT_EQ(content.size(), c.kept);
  EXPECT_TRUE(sent.compare(0, content.size(), content) == 0)
      << "not a prefix of what was written";
  std::vector<std::uint8_t> blocks = host.offered();
  blocks.erase(std::unique(blocks.begin(), blocks.end()), blocks.end());
  std::vector<std::uint8_t> expected(c.offered);
  for (std::size_t i = 0; i < c.offered; ++i) {
    expected[i] = static_cast<std::uint8_t>(i + 1);
  }
  EXPECT_EQ(blocks, expected) << "a block behind the failure was written";
}

const Answer kFault = Answer::failure(kWriteFault);
// Blocks behind a held one that leave no block free.
constexpr std::size_t kFillingTheRing = WriteRing::kBlockCount - 1;
const Answer kFull = Answer::of(0);

INSTANTIATE_TEST_SUITE_P(
    Cases, DeferredFailure,
    ::testing::Values(
        FailureCase{"FirstBlock", 1, 0, 1, 1 + kFillingTheRing, 0,
                    Answerer::kWrite, kFault, 0, 1},
        FailureCase{"MiddleBlock", 2, 0, 2, 2 + kFillingTheRing, 0,
                    Answerer::kWrite, kFault, kBlock, 2},
        FailureCase{"MiddleBlockByAZeroByteWrite", 2, 0, 2, 4, 0,
                    Answerer::kZeroByteWrite, kFault, kBlock, 2},
        FailureCase{"MiddleBlockHeldAcrossASeek", 2, 0, 2, 4, 0,
                    Answerer::kSeekThenClose, kFault, kBlock, 2},
        FailureCase{"LastBlockAtTheClose", 3, 0, 0, 2, kBlock / 2,
                    Answerer::kClose, kFault, 2 * kBlock, 3},
        FailureCase{"FullDiskWithTwoBlocksInFlight", 0, kBlock + kBlock / 2, 2,
                    3, 0, Answerer::kClose, kFault, kBlock + kBlock / 2, 2},
        FailureCase{"FullDiskAnsweredByTheNextWrite", 0, kBlock + kBlock / 2, 2,
                    2 + kFillingTheRing, 0, Answerer::kWrite, kFull,
                    kBlock + kBlock / 2, 2},
        FailureCase{"FullDiskAtTheClose", 0, kBlock + kBlock / 2, 0, 1,
                    kBlock - 1, Answerer::kClose, kFault, kBlock + kBlock / 2,
                    2}),
    [](const ::testing::TestParamInfo<FailureCase>& case_info) {
      return std::string(case_info.param.name);
    });

// A full block goes to the host without being asked for.
TEST_F(DiskCache, AFullBlockIsWrittenUnasked) {
  ScriptedHost host;
  NativeDos dos(host);
  const Handle piece = handle_of(dos.create(path("piece").c_str(), 0));
  const std::string bytes(kBlock, 'z');
  ASSERT_EQ(dos.write(piece, bytes.data(), kBlock).value,
            static_cast<std::int64_t>(kBlock));
  host.wait_for_writes(1);
  EXPECT_TRUE(dos.close(piece).ok());
  EXPECT_EQ(read_file(path("piece")), bytes);
}

// While the writer is held on a block of one handle, the program's thread
// writes the blocks of another itself when it finds no free block, but
// never a block of the held handle, whose blocks stay in their order.
TEST_F(DiskCache, WhileTheWriterIsHeldTheProgramWritesAnotherHandlesBlocks) {
  ScriptedHost host;
  host.held_write = 1;
  NativeDos dos(host);
  const Handle held = handle_of(dos.create(path("held").c_str(), 0));
  const Handle other = handle_of(dos.create(path("other").c_str(), 0));
  std::string sent_held;
  std::string sent_other;
  const auto write_block = [&](Handle handle, std::string& sent, int mark) {
    const std::string bytes(kBlock, static_cast<char>(mark));
    ASSERT_EQ(dos.write(handle, bytes.data(), kBlock).value,
              static_cast<std::int64_t>(kBlock));
    sent += bytes;
  };
  write_block(held, sent_held, 1);
  host.wait_for_writes(1);
  write_block(held, sent_held, 2);
  for (int block = 11; block <= 16; ++block) {
    write_block(other, sent_other, block);
  }
  // The ring was full from the second of the other's blocks on.
  EXPECT_EQ(host.offered(), (std::vector<std::uint8_t>{1, 11, 12, 13, 14}));
  host.release();
  EXPECT_TRUE(dos.close(held).ok());
  EXPECT_TRUE(dos.close(other).ok());
  EXPECT_TRUE(read_file(path("held")) == sent_held);
  EXPECT_TRUE(read_file(path("other")) == sent_other);
}

// Once the writer is stopped, as at the end of the process, no thread of
// the ring is left and none is started again: the program's thread writes
// what is queued after it. A process with one processor starts none.
class ThreadRecordingHost final : public HostIo {
 public:
  bool second_processor = true;

  Answer read(HostFile, void*, std::size_t) override { return Answer::of(0); }
  void move_back(HostFile, std::size_t) override {}
  bool has_second_processor() override { return second_processor; }
  Answer write(HostFile, const void*, std::size_t count) override {
    const std::lock_guard lock(mutex_);
    writers_.push_back(std::this_thread::get_id());
    return Answer::of(static_cast<std::int64_t>(count));
  }
  std::vector<std::thread::id> writers() {
    const std::lock_guard lock(mutex_);
    return writers_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::thread::id> writers_;
};

TEST(WriteRing, AfterTheWriterStopsTheProgramsThreadWritesEveryBlock) {
  ThreadRecordingHost host;
  WriteRing ring(host);
  WriteRing::Track track;
  const auto write_block = [&] {
    std::uint8_t* block = ring.take_block();
    ASSERT_NE(block, nullptr);
    ring.queue(track, HostFile{}, block, kBlock);
    ring.drain(track);
  };
  write_block();
  ring.stop_writer();
  ring.stop_writer();
  for (int block = 0; block < 3; ++block) write_block();
  const std::vector<std::thread::id> writers = host.writers();
  ASSERT_EQ(writers.size(), 4U);
  for (std::size_t i = 1; i < writers.size(); ++i) {
    EXPECT_EQ(writers[i], std::this_thread::get_id()) << "block " << i;
  }
}

// Each block is written as it is queued, before the queue returns, so that
// the block taken next is the one just written.
TEST(WriteRing, OnOneProcessorTheProgramsThreadWritesEachBlockAsItIsQueued) {
  ThreadRecordingHost host;
  host.second_processor = false;
  WriteRing ring(host);
  WriteRing::Track track;
  std::uint8_t* first = nullptr;
  for (std::size_t block = 0; block < 2 * WriteRing::kBlockCount; ++block) {
    std::uint8_t* taken = ring.take_block();
    ASSERT_NE(taken, nullptr);
    if (block == 0) first = taken;
    EXPECT_EQ(taken, first) << "block " << block;
    ring.queue(track, HostFile{}, taken, kBlock);
    ASSERT_EQ(host.writers().size(), block + 1);
    EXPECT_EQ(host.writers().back(), std::this_thread::get_id());
  }
  EXPECT_FALSE(ring.take_failure(track).has_value());
}

// A stream's flushes of a full buffer, each gathering the next buffer in the
// room the last one lent, where it may also store into the reach: the
// bytes arrive in order, across the ends of blocks, where the room lent is
// another block's or the stream's own buffer.
TEST_F(DiskCache, BytesGatheredInTheRoomLentArriveAsWritten) {
  constexpr std::uint32_t kBuffer = 4096;
  constexpr std::size_t kBuffers = 3 * kBlock / kBuffer + 7;
  std::vector<std::uint8_t> own(kBuffer + kInPlaceReach);
  std::string sent;
  std::size_t lent = 0;
  {
    NativeDos dos;
    const Handle handle = handle_of(dos.create(path("piece").c_str(), 0));
    std::uint8_t* gather = own.data();
    for (std::size_t buffer = 0; buffer < kBuffers; ++buffer) {
      const std::string bytes = pattern(sent.size(), kBuffer);
      std::copy(bytes.begin(), bytes.end(), gather);
      std::fill_n(gather + kBuffer, kInPlaceReach, std::uint8_t{0x0A});
      sent += bytes;
      std::uint8_t* room = own.data();
      const Answer answer = dos.write(handle, gather, kBuffer, &room);
      ASSERT_TRUE(answer.ok()) << "DOS error " << answer.error;
      ASSERT_EQ(answer.value, kBuffer);
      if (room != own.data()) ++lent;
      gather = room;
    }
    EXPECT_TRUE(dos.close(handle).ok());
  }
  EXPECT_GT(lent, kBuffers / 2);
  EXPECT_TRUE(read_file(path("piece")) == sent);
}

// More handles than the ring has blocks, written in turn with writes whose
// sizes put a block's fill anywhere and cross its end, with 0-byte writes
// between them: every byte arrives in its own file where it was written.
TEST_F(DiskCache, EveryByteArrivesWhereItWasWritten) {
  const std::vector<std::uint32_t> counts = {
      4096, 16, 0, 100000, 1, 200000, 0, 300000, 4095, 65536, 0, 1};
  constexpr std::size_t kFiles = WriteRing::kBlockCount + 1;
  std::vector<std::string> sent(kFiles);
  {
    NativeDos dos;
    std::vector<Handle> handles;
    for (std::size_t file = 0; file < kFiles; ++file) {
      handles.push_back(handle_of(
          dos.create(path("file" + std::to_string(file)).c_str(), 0)));
    }
    for (int round = 0; round < 2; ++round) {
      for (const std::uint32_t count : counts) {
        for (std::size_t file = 0; file < kFiles; ++file) {
          const std::string bytes = pattern(sent[file].size() + file, count);
          std::uint32_t done = 0;
          do {
            const Answer answer =
                dos.write(handles[file], bytes.data() + done, count - done);
            ASSERT_TRUE(answer.ok()) << "DOS error " << answer.error;
            ASSERT_TRUE(answer.value > 0 || count == 0);
            done += static_cast<std::uint32_t>(answer.value);
          } while (done < count);
          sent[file] += bytes;
        }
      }
    }
    for (const Handle handle : handles) EXPECT_TRUE(dos.close(handle).ok());
  }
  for (std::size_t file = 0; file < kFiles; ++file) {
    EXPECT_TRUE(read_file(path("file" + std::to_string(file))) == sent[file])
        << "file " << file;
  }
}

// A file whose every byte tells where it stands, read in reads whose sizes
// come round in turn.
struct ReadCase {
  const char* name;
  std::size_t file_size;
  std::vector<std::uint32_t> counts;
};

class ReadAhead : public DiskCache,
                  public ::testing::WithParamInterface<ReadCase> {
 protected:
  void SetUp() override {
    DiskCache::SetUp();
    bytes_ = pattern(0, GetParam().file_size);
    ASSERT_TRUE(write_file(path("data"), bytes_));
  }

  // Reads until taken bytes are in, or the end; every other read in place,
  // whose bytes are taken where they are left, and whose reach past them is
  // loaded, as the text streams may load it.
  std::string read_through(Handle handle, std::size_t taken) {
    const std::vector<std::uint32_t>& counts = GetParam().counts;
    std::string got;
    std::vector<std::uint8_t> buffer;
    for (std::size_t turn = 0; got.size() < taken; ++turn) {
      const std::uint32_t count = counts[turn % counts.size()];
      buffer.resize(std::size_t{count} + kInPlaceReach);
      const auto wanted = static_cast<std::uint32_t>(
          std::min<std::size_t>(count, taken - got.size()));
      std::uint8_t* bytes = buffer.data();
      const Answer answer = dos_.read(handle, buffer.data(), wanted,
                                      turn % 2 == 1 ? &bytes : nullptr);
      EXPECT_TRUE(answer.ok());
      if (!answer.ok() || answer.value == 0) break;
      const auto length = static_cast<std::size_t>(answer.value);
      std::uint8_t loaded = 0;
      for (std::size_t at = 0; at < kInPlaceReach; ++at) {
        loaded |= bytes[length + at];
      }
      reach_loaded_ = loaded;
      got.append(reinterpret_cast<const char*>(bytes), length);
    }
    return got;
  }

  std::string bytes_;
  NativeDos dos_;
  volatile std::uint8_t reach_loaded_ = 0;
};

TEST_P(ReadAhead, ReadsTheFileInOrderToItsEnd) {
  const Handle handle =
      handle_of(dos_.open(path("data").c_str(), kAccessReadOnly));
  EXPECT_TRUE(read_through(handle, bytes_.size() + 1) == bytes_);
  char byte = 0;
  // The end stays the end.
  for (int again = 0; again < 2; ++again) {
    const Answer end = dos_.read(handle, &byte, 1);
    EXPECT_TRUE(end.ok());
    EXPECT_EQ(end.value, 0);
  }
  EXPECT_TRUE(dos_.close(handle).ok());
}

// Stops in the first block, at its end, in the second, and near and at the
// end of the file, where what was read ahead is short or empty; a write
// lands where the reading stopped.
TEST_P(ReadAhead, ASeekFindsThePositionAtTheFirstByteNotTaken) {
  const std::size_t size = bytes_.size();
  for (const std::size_t taken :
       {std::size_t{1000}, BlockCache::kReadAheadSize,
        BlockCache::kReadAheadSize + 5000, size - 1000, size - 1, size}) {
    SCOPED_TRACE(taken);
    const Handle handle =
        handle_of(dos_.open(path("data").c_str(), kAccessReadWrite));
    ASSERT_EQ(read_through(handle, taken).size(), taken);
    EXPECT_EQ(dos_.move_file_position(handle, 0, Origin::kCurrent).value,
              static_cast<std::int64_t>(taken));
    if (taken < size) {
      const auto mark = static_cast<char>(~bytes_[taken]);
      ASSERT_EQ(dos_.write(handle, &mark, 1).value, 1);
      bytes_[taken] = mark;
    }
    EXPECT_TRUE(dos_.close(handle).ok());
    EXPECT_TRUE(read_file(path("data")) == bytes_);
  }
}

constexpr std::size_t kAhead = BlockCache::kReadAheadSize;

// A stream's buffer on files that end on, just past and just short of a
// block's end; and large reads, which the host serves straight unless a
// block is held ahead.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadAhead,
    ::testing::Values(
        ReadCase{"BuffersToABlockEnd", 4 * kAhead, {4096}},
        ReadCase{"BuffersPastABlockEnd", 4 * kAhead + 1, {4096}},
        ReadCase{"OddSizesShortOfABlockEnd", 4 * kAhead - 1, {1000}},
        ReadCase{"LargeAfterSmall", 4 * kAhead + 1000, {1000, 100000, 40000}},
        ReadCase{"LargeOnly", 4 * kAhead, {std::uint32_t{kAhead}, 100000}}),
    [](const ::testing::TestParamInfo<ReadCase>& case_info) {
      return std::string(case_info.param.name);
    });

}  // namespace
}  // namespace karvo::dos
