#include "dos/block_cache.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace karvo::dos {
namespace {

// A full disk is a write of 0 bytes to DOS, not an error.
Answer write_error(int error) {
  if (error == ENOSPC || error == EDQUOT) return Answer::of(0);
  return Answer::failure(error == EBADF ? kAccessDenied : kWriteFault);
}

}  // namespace

bool BlockCache::ensure_block() {
  if (!block_) block_.reset(new (std::nothrow) std::uint8_t[kBlockSize]);
  return block_ != nullptr;
}

Answer BlockCache::read(void* buffer, std::uint32_t count) {
  if (held_ > 0) hand_over();
  if (read_next_ == read_end_) {
    // Without a block, or for a read as large as one, the host reads
    // straight into the caller's buffer.
    const bool direct = !ensure_block() || count >= kBlockSize;
    void* into = direct ? buffer : block_.get();
    const std::size_t wanted = direct ? count : kBlockSize;
    ssize_t got;
    do {
      got = ::read(descriptor_, into, wanted);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
      return Answer::failure(errno == EBADF ? kAccessDenied : kReadFault);
    }
    if (direct) return Answer::of(got);
    read_next_ = 0;
    read_end_ = static_cast<std::size_t>(got);
  }
  const std::size_t taken =
      std::min<std::size_t>(count, read_end_ - read_next_);
  std::memcpy(buffer, block_.get() + read_next_, taken);
  read_next_ += taken;
  return Answer::of(static_cast<std::int64_t>(taken));
}

Answer BlockCache::write(const void* buffer, std::uint32_t count) {
  if (deferred_) {
    const Answer owed = *deferred_;
    deferred_.reset();
    return owed;
  }
  drop_read_ahead();
  if (!ensure_block()) {
    ssize_t put;
    do {
      put = ::write(descriptor_, buffer, count);
    } while (put < 0 && errno == EINTR);
    if (put < 0) return write_error(errno);
    return Answer::of(put);
  }
  const std::size_t taken = std::min<std::size_t>(count, kBlockSize - held_);
  std::memcpy(block_.get() + held_, buffer, taken);
  held_ += taken;
  if (held_ == kBlockSize) deferred_ = write_out();
  return Answer::of(static_cast<std::int64_t>(taken));
}

std::optional<Answer> BlockCache::write_out() {
  if (deferred_) {
    const auto owed = deferred_;
    deferred_.reset();
    return owed;
  }
  std::size_t done = 0;
  while (done < held_) {
    const ssize_t put = ::write(descriptor_, block_.get() + done, held_ - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      held_ = 0;
      return put < 0 ? write_error(errno) : Answer::of(0);
    }
    done += static_cast<std::size_t>(put);
  }
  held_ = 0;
  return std::nullopt;
}

void BlockCache::drop_read_ahead() {
  if (read_next_ == read_end_) return;
  ::lseek(descriptor_, -unread(), SEEK_CUR);
  read_next_ = read_end_ = 0;
}

}  // namespace karvo::dos
