#include "dos/hosted/block_cache.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace karvo::dos {

BlockCache::~BlockCache() {
  if (written_behind_) ring_.drain(track_);
  if (block_ != nullptr) ring_.give_back(block_);
}

// The block starts as bytes that stop nothing, so that what is loaded past
// the bytes read was written before.
Answer BlockCache::read(void* buffer, std::uint32_t count,
                        std::uint8_t** in_place) {
  if (held_ > 0 || written_behind_) hand_over();
  if (read_next_ == read_end_) {
    if (!read_block_) {
      read_block_.reset(new (std::nothrow)
                            std::uint8_t[kReadAheadSize + kInPlaceReach]);
      if (read_block_) {
        std::memset(read_block_.get(), 0xFF, kReadAheadSize + kInPlaceReach);
      }
    }
    // Without a block, or for a read as large as one, the host reads
    // straight into the caller's buffer.
    const bool direct = !read_block_ || count >= kReadAheadSize;
    const Answer got =
        direct ? host_.read(file_, buffer, count)
               : host_.read(file_, read_block_.get(), kReadAheadSize);
    if (!got.ok() || direct) return got;
    read_next_ = 0;
    read_end_ = static_cast<std::size_t>(got.value);
  }
  const std::size_t taken =
      std::min<std::size_t>(count, read_end_ - read_next_);
  if (in_place != nullptr) {
    *in_place = read_block_.get() + read_next_;
  } else {
    std::memcpy(buffer, read_block_.get() + read_next_, taken);
  }
  read_next_ += taken;
  return Answer::of(static_cast<std::int64_t>(taken));
}

// The failure is looked for once the block is in hand: a cache that waited
// for a block to come back then sees the failure of the write that gave it.
Answer BlockCache::write(const void* buffer, std::uint32_t count,
                         std::uint8_t** room) {
  drop_read_ahead();
  if (block_ == nullptr) block_ = ring_.take_block();
  if (track_.failed()) return *write_out();
  if (block_ == nullptr) {
    // Without a block the bytes pass straight through, after those held.
    if (const auto failure = write_out()) return *failure;
    return host_.write(file_, buffer, count);
  }
  const std::size_t taken =
      std::min<std::size_t>(count, WriteRing::kBlockSize - held_);
  if (buffer != block_ + held_) std::memcpy(block_ + held_, buffer, taken);
  held_ += taken;
  if (held_ == WriteRing::kBlockSize) {
    ring_.queue(track_, file_, block_, held_);
    block_ = nullptr;
    held_ = 0;
    written_behind_ = true;
  } else if (room != nullptr && taken == count &&
             WriteRing::kBlockSize - held_ >= count) {
    *room = block_ + held_;
  }
  return Answer::of(static_cast<std::int64_t>(taken));
}

std::optional<Answer> BlockCache::write_out() {
  hand_over();
  return ring_.take_failure(track_);
}

// Bytes held behind a failed block are dropped by the ring with it.
void BlockCache::hand_over() {
  if (held_ > 0) {
    ring_.queue(track_, file_, block_, held_);
    block_ = nullptr;
    held_ = 0;
    written_behind_ = true;
  }
  if (written_behind_) ring_.drain(track_);
  written_behind_ = false;
}

void BlockCache::drop_read_ahead() {
  const std::size_t unread = read_end_ - read_next_;
  read_next_ = read_end_ = 0;
  if (unread > 0) host_.move_back(file_, unread);
}

}  // namespace karvo::dos
