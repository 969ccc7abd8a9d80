// The block cache answers the failure of a block written on the writer's
// thread: the next write on the handle answers it once it is known, and the
// write-out at close answers it however early it came back.
#include "dos/block_cache.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "dos/background_writer.h"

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

  BackgroundWriter writer;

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
// comes. Every wake-up must arrive, and the blocks in their order.
TEST(SlowDescriptor, EveryBlockArrivesInOrderAcrossLongWaits) {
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
    BackgroundWriter writer;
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

}  // namespace
}  // namespace karvo::dos
