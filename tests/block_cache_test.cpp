// The block cache answers the failure of a block written on the writer's
// thread: the next write on the handle answers it once it is known, and the
// write-out at close answers it however early it came back. What it gathers
// reaches the file unchanged, however the writes fall on its blocks. What it
// reads ahead on the reader's thread comes in the file's order, and a drop puts
// the host's position back at the first byte not taken.
#include "dos/block_cache.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "dos/host_thread.h"

namespace karvo::dos {
namespace {

// A pipe whose reading end is closed: every host write fails at once.
class FailingDescriptor : public ::testing::Test {
 protected:
  void SetUp() override {
    ::signal(SIGPIPE, SIG_IGN);
    ASSERT_EQ(::pipe(ends_), 0);
    ::close(ends_[0]);
  }
  void TearDown() override { ::close(ends_[1]); }

  int descriptor() const { return ends_[1]; }

  // Fills one block, which goes to the writer's thread; the host refuses it
  // at once, so after the pause it has come back before anyone asks.
  void fill_one_block(BlockCache& cache) {
    const std::vector<std::uint8_t> bytes(BlockCache::kBlockSize, 'x');
    ASSERT_EQ(
        cache.write(bytes.data(), static_cast<std::uint32_t>(bytes.size()))
            .value,
        static_cast<std::int64_t>(bytes.size()));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  HostThread writer;

 private:
  int ends_[2] = {-1, -1};
};

TEST_F(FailingDescriptor, NextWriteAnswersTheFailureOfTheBlockBefore) {
  BlockCache cache(descriptor(), writer);
  fill_one_block(cache);
  // Writes go on being taken only while the failure is not yet known.
  const std::uint8_t byte = 'y';
  Answer next = cache.write(&byte, 1);
  for (int tries = 0; next.ok() && tries < 5000; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    next = cache.write(&byte, 1);
  }
  EXPECT_FALSE(next.ok());
  EXPECT_EQ(next.error, kWriteFault);
}

TEST_F(FailingDescriptor, WriteOutAnswersAFailureThatCameBackEarly) {
  BlockCache cache(descriptor(), writer);
  fill_one_block(cache);
  const auto owed = cache.write_out();
  ASSERT_TRUE(owed.has_value());
  EXPECT_EQ(owed->error, kWriteFault);
  // Answered once: the cache is clean afterwards.
  EXPECT_FALSE(cache.write_out().has_value());
}

TEST_F(FailingDescriptor, AFailureHeldAcrossASeekIsAnsweredByTheClose) {
  BlockCache cache(descriptor(), writer);
  fill_one_block(cache);
  cache.hand_over();
  cache.drop_read_ahead();
  const auto owed = cache.write_out();
  ASSERT_TRUE(owed.has_value());
  EXPECT_EQ(owed->error, kWriteFault);
}

// Blocks that the host takes slowly: the program's thread waits for each
// far longer than it watches for it, and the writer sleeps while no block
// comes; without a watch both sleep at once. Every wake-up must arrive, and
// the blocks in their order, whatever the cache's block size.
struct SlowCase {
  const char* name;
  std::chrono::microseconds watch;
  std::size_t block_size;
};

class SlowDescriptor : public ::testing::TestWithParam<SlowCase> {};

TEST_P(SlowDescriptor, EveryBlockArrivesInOrderAcrossLongWaits) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  std::vector<std::uint8_t> received;
  std::thread reader([&received, from = ends[0]] {
    std::uint8_t chunk[4096];
    while (true) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      const ssize_t got = ::read(from, chunk, sizeof chunk);
      if (got <= 0) break;
      received.insert(received.end(), chunk, chunk + got);
    }
  });
  std::vector<std::uint8_t> sent;
  {
    HostThread writer(GetParam().watch);
    BlockCache cache(ends[1], writer, nullptr, GetParam().block_size);
    for (std::uint8_t block = 0; block < 4; ++block) {
      if (block == 2) {
        // The writer falls asleep while no block comes.
        EXPECT_FALSE(cache.write_out().has_value());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      const std::vector<std::uint8_t> bytes(
          GetParam().block_size, static_cast<std::uint8_t>('a' + block));
      EXPECT_EQ(
          cache.write(bytes.data(), static_cast<std::uint32_t>(bytes.size()))
              .value,
          static_cast<std::int64_t>(bytes.size()));
      sent.insert(sent.end(), bytes.begin(), bytes.end());
    }
    EXPECT_FALSE(cache.write_out().has_value());
  }
  ::close(ends[1]);
  reader.join();
  ::close(ends[0]);
  EXPECT_TRUE(received == sent);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SlowDescriptor,
    ::testing::Values(
        SlowCase{"Watching", HostThread::kWatch, BlockCache::kBlockSize},
        SlowCase{"NotWatching", std::chrono::microseconds{0},
                 BlockCache::kBlockSize},
        SlowCase{"HalfBlocks", HostThread::kWatch, BlockCache::kBlockSize / 2}),
    [](const ::testing::TestParamInfo<SlowCase>& case_info) {
      return std::string(case_info.param.name);
    });

// A block goes to the host as soon as it is full, without a write-out,
// whatever the cache's block size.
class FullBlock : public ::testing::TestWithParam<std::size_t> {};

TEST_P(FullBlock, GoesToTheHostUnasked) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  {
    HostThread writer;
    BlockCache cache(ends[1], writer, nullptr, GetParam());
    const std::vector<std::uint8_t> bytes(GetParam(), 'z');
    EXPECT_EQ(
        cache.write(bytes.data(), static_cast<std::uint32_t>(bytes.size()))
            .value,
        static_cast<std::int64_t>(bytes.size()));
    pollfd arrived{ends[0], POLLIN, 0};
    EXPECT_EQ(::poll(&arrived, 1, 10000), 1);
    EXPECT_FALSE(cache.write_out().has_value());
  }
  ::close(ends[1]);
  ::close(ends[0]);
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, FullBlock,
                         ::testing::Values(BlockCache::kBlockSize,
                                           BlockCache::kBlockSize / 2));

// Bytes that tell where they stand, written in writes whose sizes put the
// block's fill on every kind of boundary (none, sixteen, thirty-two,
// sixty-four bytes) and across the end of a block, with writes of nothing
// between them, arrive whole and in order.
TEST(WriteBehind, EveryByteArrivesWhereItWasWritten) {
  const char* directory = std::getenv("TMPDIR");
  std::string name = std::string(directory ? directory : "/tmp") +
                     "/karvo-write-behind-XXXXXX";
  const int descriptor = ::mkstemp(name.data());
  ASSERT_GE(descriptor, 0);
  ::unlink(name.c_str());
  const std::vector<std::uint32_t> counts = {4096, 16, 0,    4096, 16,   0,
                                             4096, 32, 0,    4096, 1,    4095,
                                             64,   0,  4096, 100,  4096, 4096};
  std::vector<std::uint8_t> sent;
  {
    HostThread writer;
    BlockCache cache(descriptor, writer, nullptr, BlockCache::kBlockSize / 4);
    for (int round = 0; round < 3; ++round) {
      for (const std::uint32_t count : counts) {
        std::vector<std::uint8_t> bytes;
        for (std::uint32_t i = 0; i < count; ++i) {
          const std::size_t at = sent.size() + bytes.size();
          bytes.push_back(static_cast<std::uint8_t>(at * 7 + at / 251));
        }
        if (count == 0) {
          EXPECT_EQ(cache.write(nullptr, 0).value, 0);
          continue;
        }
        std::uint32_t done = 0;
        while (done < count) {
          const Answer answer = cache.write(bytes.data() + done, count - done);
          ASSERT_TRUE(answer.ok());
          ASSERT_GT(answer.value, 0);
          done += static_cast<std::uint32_t>(answer.value);
        }
        sent.insert(sent.end(), bytes.begin(), bytes.end());
      }
    }
    EXPECT_FALSE(cache.write_out().has_value());
  }
  std::vector<std::uint8_t> received(sent.size() + 1);
  EXPECT_EQ(::pread(descriptor, received.data(), received.size(), 0),
            static_cast<ssize_t>(sent.size()));
  received.resize(sent.size());
  ::close(descriptor);
  EXPECT_TRUE(received == sent);
}

// A regular file whose every byte tells where it stands, read through a
// cache with a reader, in reads whose sizes come round in turn.
struct ReadCase {
  const char* name;
  std::size_t file_size;
  std::vector<std::uint32_t> counts;
  std::chrono::microseconds watch = HostThread::kWatch;
};

class ReadAhead : public ::testing::TestWithParam<ReadCase> {
 protected:
  void SetUp() override {
    const char* directory = std::getenv("TMPDIR");
    std::string name = std::string(directory ? directory : "/tmp") +
                       "/karvo-read-ahead-XXXXXX";
    descriptor_ = ::mkstemp(name.data());
    ASSERT_GE(descriptor_, 0);
    ::unlink(name.c_str());
    for (std::size_t at = 0; at < GetParam().file_size; ++at) {
      bytes_.push_back(static_cast<std::uint8_t>(at * 7 + at / 251));
    }
    ASSERT_EQ(::write(descriptor_, bytes_.data(), bytes_.size()),
              static_cast<ssize_t>(bytes_.size()));
    ASSERT_EQ(::lseek(descriptor_, 0, SEEK_SET), 0);
  }
  void TearDown() override { ::close(descriptor_); }

  // Reads until taken bytes are in, or the end.
  std::vector<std::uint8_t> read_through(BlockCache& cache, std::size_t taken) {
    const std::vector<std::uint32_t>& counts = GetParam().counts;
    std::vector<std::uint8_t> got;
    for (std::size_t turn = 0; got.size() < taken; ++turn) {
      const std::uint32_t count = counts[turn % counts.size()];
      std::vector<std::uint8_t> buffer(count);
      const auto wanted = static_cast<std::uint32_t>(
          std::min<std::size_t>(count, taken - got.size()));
      const Answer answer = cache.read(buffer.data(), wanted);
      EXPECT_TRUE(answer.ok());
      if (!answer.ok() || answer.value == 0) break;
      got.insert(got.end(), buffer.begin(), buffer.begin() + answer.value);
    }
    return got;
  }

  int descriptor_ = -1;
  std::vector<std::uint8_t> bytes_;
  HostThread writer_;
  HostThread reader_{GetParam().watch};
};

TEST_P(ReadAhead, ReadsTheFileInOrderToItsEnd) {
  BlockCache cache(descriptor_, writer_, &reader_);
  EXPECT_TRUE(read_through(cache, bytes_.size() + 1) == bytes_);
  std::uint8_t byte = 0;
  // The end stays the end.
  for (int again = 0; again < 2; ++again) {
    const Answer end = cache.read(&byte, 1);
    EXPECT_TRUE(end.ok());
    EXPECT_EQ(end.value, 0);
  }
}

// Stops in the first block, at its end, in the second, and near and at the
// end of the file, where what was read ahead is short or empty; a write
// lands where the reading stopped.
TEST_P(ReadAhead, ADropPutsThePositionAtTheFirstByteNotTaken) {
  const std::size_t size = bytes_.size();
  for (const std::size_t taken :
       {std::size_t{1000}, BlockCache::kReadAheadSize,
        BlockCache::kReadAheadSize + 5000, size - 1000, size - 1, size}) {
    ASSERT_EQ(::lseek(descriptor_, 0, SEEK_SET), 0);
    BlockCache cache(descriptor_, writer_, &reader_);
    ASSERT_EQ(read_through(cache, taken).size(), taken);
    cache.drop_read_ahead();
    EXPECT_EQ(::lseek(descriptor_, 0, SEEK_CUR), static_cast<off_t>(taken))
        << "after " << taken << " bytes";
    if (taken == size) continue;
    const auto mark = static_cast<std::uint8_t>(~bytes_[taken]);
    ASSERT_TRUE(cache.write(&mark, 1).ok());
    ASSERT_FALSE(cache.write_out().has_value());
    std::uint8_t stored = 0;
    ASSERT_EQ(::pread(descriptor_, &stored, 1, static_cast<off_t>(taken)), 1);
    EXPECT_EQ(stored, mark) << "after " << taken << " bytes";
    bytes_[taken] = mark;
  }
}

constexpr std::size_t kAhead = BlockCache::kReadAheadSize;

// A stream's buffer on files that end on, just past and just short of a
// block's end; large reads, which the host serves straight unless a block
// is held ahead; and a reader that sleeps at once.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadAhead,
    ::testing::Values(
        ReadCase{"BuffersToABlockEnd", 4 * kAhead, {4096}},
        ReadCase{"BuffersPastABlockEnd", 4 * kAhead + 1, {4096}},
        ReadCase{"OddSizesShortOfABlockEnd", 4 * kAhead - 1, {1000}},
        ReadCase{"LargeAfterSmall", 4 * kAhead + 1000, {1000, 100000, 40000}},
        ReadCase{"LargeOnly", 4 * kAhead, {std::uint32_t{kAhead}, 100000}},
        ReadCase{"ReaderWithoutWatch",
                 4 * kAhead - 1,
                 {4096},
                 std::chrono::microseconds{0}}),
    [](const ::testing::TestParamInfo<ReadCase>& case_info) {
      return std::string(case_info.param.name);
    });

// Memory read through the process's own memory file: a mapped block with
// nothing mapped after it, so that the read made ahead of it fails.
TEST(ReadAheadFailure, IsAnsweredByTheReadThatMeetsIt) {
  const int memory = ::open("/proc/self/mem", O_RDONLY);
  if (memory < 0) GTEST_SKIP() << "no /proc/self/mem";
  void* mapped = ::mmap(nullptr, 2 * kAhead, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  auto* const block = static_cast<std::uint8_t*>(mapped);
  for (std::size_t at = 0; at < kAhead; ++at) {
    block[at] = static_cast<std::uint8_t>(at * 5);
  }
  ASSERT_EQ(::munmap(block + kAhead, kAhead), 0);
  const auto start =
      static_cast<off_t>(reinterpret_cast<std::uintptr_t>(block));
  ASSERT_EQ(::lseek(memory, start, SEEK_SET), start);
  {
    HostThread writer;
    HostThread reader;
    BlockCache cache(memory, writer, &reader);
    std::vector<std::uint8_t> got(kAhead);
    for (std::size_t at = 0; at < kAhead; at += 4096) {
      ASSERT_EQ(cache.read(got.data() + at, 4096).value, 4096);
    }
    EXPECT_TRUE(std::equal(got.begin(), got.end(), block));
    const Answer failed = cache.read(got.data(), 4096);
    EXPECT_FALSE(failed.ok());
    // A failed read moves nothing.
    cache.drop_read_ahead();
    EXPECT_EQ(::lseek(memory, 0, SEEK_CUR), start + static_cast<off_t>(kAhead));
  }
  ::munmap(block, kAhead);
  ::close(memory);
}

}  // namespace
}  // namespace karvo::dos
