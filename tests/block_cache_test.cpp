// The block cache answers the failure of a block written on the writer's
// thread: the next write on the handle answers it once it is known, and the
// write-out at close answers it however early it came back. What it reads
// ahead on the reader's thread comes in the file's order, and a drop puts
// the host's position back at the first byte not taken.
#include "dos/block_cache.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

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
// the blocks in their order.
class SlowDescriptor
    : public ::testing::TestWithParam<std::chrono::microseconds> {};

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
    HostThread writer(GetParam());
    BlockCache cache(ends[1], writer);
    for (std::uint8_t block = 0; block < 4; ++block) {
      if (block == 2) {
        // The writer falls asleep while no block comes.
        EXPECT_FALSE(cache.write_out().has_value());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      const std::vector<std::uint8_t> bytes(
          BlockCache::kBlockSize, static_cast<std::uint8_t>('a' + block));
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

INSTANTIATE_TEST_SUITE_P(Watches, SlowDescriptor,
                         ::testing::Values(HostThread::kWatch,
                                           std::chrono::microseconds{0}));

// A regular file of seven and a half read-ahead blocks whose every byte
// tells where it stands, read through a cache with a reader.
class ReadAhead : public ::testing::TestWithParam<std::uint32_t> {
 protected:
  static constexpr std::size_t kFileSize = BlockCache::kReadAheadSize * 15 / 2;

  void SetUp() override {
    const char* directory = std::getenv("TMPDIR");
    std::string name = std::string(directory ? directory : "/tmp") +
                       "/karvo-read-ahead-XXXXXX";
    descriptor_ = ::mkstemp(name.data());
    ASSERT_GE(descriptor_, 0);
    ::unlink(name.c_str());
    for (std::size_t at = 0; at < kFileSize; ++at) {
      bytes_.push_back(static_cast<std::uint8_t>(at * 7 + at / 251));
    }
    ASSERT_EQ(::write(descriptor_, bytes_.data(), bytes_.size()),
              static_cast<ssize_t>(bytes_.size()));
    ASSERT_EQ(::lseek(descriptor_, 0, SEEK_SET), 0);
  }
  void TearDown() override { ::close(descriptor_); }

  // Reads count bytes at a time until taken bytes are in, or the end.
  std::vector<std::uint8_t> read_through(BlockCache& cache, std::size_t taken,
                                         std::uint32_t count) {
    std::vector<std::uint8_t> got;
    std::vector<std::uint8_t> buffer(count);
    while (got.size() < taken) {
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
  HostThread reader_;
};

TEST_P(ReadAhead, ReadsTheFileInOrderToItsEnd) {
  BlockCache cache(descriptor_, writer_, &reader_);
  EXPECT_TRUE(read_through(cache, kFileSize + 1, GetParam()) == bytes_);
  std::uint8_t byte = 0;
  // The end stays the end.
  for (int again = 0; again < 2; ++again) {
    const Answer end = cache.read(&byte, 1);
    EXPECT_TRUE(end.ok());
    EXPECT_EQ(end.value, 0);
  }
}

// Stops short of, at and past the end of the first block, which has asked
// for the second by then; a write lands where the reading stopped.
TEST_P(ReadAhead, ADropPutsThePositionAtTheFirstByteNotTaken) {
  for (const std::size_t taken : {std::size_t{1000}, BlockCache::kReadAheadSize,
                                  BlockCache::kReadAheadSize + 5000}) {
    ASSERT_EQ(::lseek(descriptor_, 0, SEEK_SET), 0);
    BlockCache cache(descriptor_, writer_, &reader_);
    const std::vector<std::uint8_t> got =
        read_through(cache, taken, GetParam());
    ASSERT_EQ(got.size(), taken);
    cache.drop_read_ahead();
    EXPECT_EQ(::lseek(descriptor_, 0, SEEK_CUR), static_cast<off_t>(taken))
        << "after " << taken << " bytes";
    const std::uint8_t mark = static_cast<std::uint8_t>(~bytes_[taken]);
    ASSERT_TRUE(cache.write(&mark, 1).ok());
    ASSERT_FALSE(cache.write_out().has_value());
    std::uint8_t stored = 0;
    ASSERT_EQ(::pread(descriptor_, &stored, 1, static_cast<off_t>(taken)), 1);
    EXPECT_EQ(stored, mark) << "after " << taken << " bytes";
    bytes_[taken] = mark;
  }
}

// A stream's buffer, a size that no block divides, and reads as large as
// a read-ahead block and larger, which the host serves straight.
INSTANTIATE_TEST_SUITE_P(
    ReadSizes, ReadAhead,
    ::testing::Values(4096U, 1000U, std::uint32_t{BlockCache::kReadAheadSize},
                      100000U));

}  // namespace
}  // namespace karvo::dos
