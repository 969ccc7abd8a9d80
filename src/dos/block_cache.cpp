#include "dos/block_cache.h"

#include "dos/host_io.h"

#include <unistd.h>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace karvo::dos {
namespace {

// A write-behind block goes to the host on the writer's thread, which reads
// it on another core; filling it again through the cache would first take
// every line back from that core. Copies of whole sixty-four-byte runs to
// a sixteen-byte boundary are stored past the cache instead, thirty-two
// bytes at a time where the processor can: it is asked once, at the first
// such copy.
#if defined(__SSE2__)
constexpr std::size_t kNarrowStore = 16;
constexpr std::size_t kWideStore = 32;
constexpr std::size_t kStoreRun = 64;

void store_narrow(std::uint8_t* to, const std::uint8_t* from) {
  _mm_stream_si128(reinterpret_cast<__m128i*>(to),
                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
}

void stream_runs(std::uint8_t* to, const std::uint8_t* from, std::size_t size) {
  for (std::size_t at = 0; at < size; at += kStoreRun) {
    for (std::size_t unit = 0; unit < kStoreRun; unit += kNarrowStore) {
      store_narrow(to + at + unit, from + at + unit);
    }
  }
}

#if defined(__x86_64__) && defined(__GNUC__)
#define KARVO_WIDE_STORES 1

__attribute__((target("avx"))) void store_wide(std::uint8_t* to,
                                               const std::uint8_t* from) {
  _mm256_stream_si256(
      reinterpret_cast<__m256i*>(to),
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from)));
}

// A wide store must start on a boundary of its size: a run that starts
// between two has its first and last sixteen bytes stored narrow. size is
// a multiple of kStoreRun, and not 0.
__attribute__((target("avx"))) void stream_wide_runs(std::uint8_t* to,
                                                     const std::uint8_t* from,
                                                     std::size_t size) {
  std::size_t at = 0;
  if (reinterpret_cast<std::uintptr_t>(to) % kWideStore != 0) {
    store_narrow(to, from);
    at = kNarrowStore;
  }
  for (; at + kStoreRun <= size; at += kStoreRun) {
    store_wide(to + at, from + at);
    store_wide(to + at + kWideStore, from + at + kWideStore);
  }
  if (at + kWideStore <= size) {
    store_wide(to + at, from + at);
    at += kWideStore;
  }
  if (at < size) store_narrow(to + at, from + at);
}

bool has_wide_stores() {
  static const bool wide = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") != 0;
  }();
  return wide;
}
#endif
#endif

void copy_into_block(std::uint8_t* to, const void* from, std::size_t size) {
  // A write of nothing may come without a buffer.
  if (size == 0) return;
#if defined(__SSE2__)
  const auto* source = static_cast<const std::uint8_t*>(from);
  if (reinterpret_cast<std::uintptr_t>(to) % kNarrowStore == 0 &&
      size % kStoreRun == 0) {
#if defined(KARVO_WIDE_STORES)
    if (has_wide_stores()) {
      stream_wide_runs(to, source, size);
      return;
    }
#endif
    stream_runs(to, source, size);
    return;
  }
#endif
  std::memcpy(to, from, size);
}

// Stores past the cache are ordered with nothing else until fenced: the
// block must be whole before another thread or the host reads it.
void complete_block_stores() {
#if defined(__SSE2__)
  _mm_sfence();
#endif
}

}  // namespace

bool BlockCache::ensure_block() { return allocate(block_); }

void BlockCache::settle() {
  if (!submitted_) return;
  job_thread().wait(job_);
  submitted_ = false;
  if (job_.into != nullptr) {
    ahead_ = job_.outcome;
    job_.into = nullptr;
  } else if (job_.outcome && !deferred_) {
    deferred_ = job_.outcome;
  }
  job_.outcome.reset();
}

void BlockCache::read_ahead() {
  if (reader_ == nullptr) return;
  if (!allocate(in_flight_)) return;
  job_.descriptor = descriptor_;
  job_.into = in_flight_.get();
  job_.size = read_size();
  if (reader_->submit(job_)) {
    submitted_ = true;
  } else {
    job_.into = nullptr;
  }
}

Answer BlockCache::read(void* buffer, std::uint32_t count) {
  if (held_ > 0 || (submitted_ && !reading_ahead())) hand_over();
  if (read_next_ == read_end_) {
    if (reading_ahead() || ahead_) {
      settle();
      const Answer got = *std::exchange(ahead_, std::nullopt);
      if (!got.ok() || got.value == 0) return got;
      std::swap(block_, in_flight_);
      read_next_ = 0;
      read_end_ = static_cast<std::size_t>(got.value);
    } else {
      // Without a block, or for a read as large as one, the host reads
      // straight into the caller's buffer.
      const bool direct = !ensure_block() || count >= read_size();
      void* into = direct ? buffer : block_.get();
      const std::size_t wanted = direct ? count : read_size();
      const Answer got = read_some(descriptor_, into, wanted);
      if (!got.ok() || direct) return got;
      read_next_ = 0;
      read_end_ = static_cast<std::size_t>(got.value);
    }
    // A short block is the end of the file, or near it.
    if (read_end_ == read_size()) read_ahead();
  }
  const std::size_t taken =
      std::min<std::size_t>(count, read_end_ - read_next_);
  std::memcpy(buffer, block_.get() + read_next_, taken);
  read_next_ += taken;
  prefetch_next(taken);
  return Answer::of(static_cast<std::int64_t>(taken));
}

// The host's thread read the block, so its bytes lie in another processor's
// cache; the bytes of the next read of the same size are asked for now, to
// be near by the time it comes.
void BlockCache::prefetch_next(std::size_t size) const {
  constexpr std::size_t kCacheLine = 64;
  const std::size_t end = std::min(read_next_ + size, read_end_);
  for (std::size_t at = read_next_; at < end; at += kCacheLine) {
    __builtin_prefetch(block_.get() + at);
  }
}

Answer BlockCache::write(const void* buffer, std::uint32_t count) {
  settle_if_finished();
  if (deferred_) {
    const Answer owed = *deferred_;
    deferred_.reset();
    return owed;
  }
  drop_read_ahead();
  if (!ensure_block()) {
    settle();
    const auto failed =
        write_all(descriptor_, static_cast<const std::uint8_t*>(buffer), count);
    return failed ? *failed : Answer::of(count);
  }
  const std::size_t taken = std::min<std::size_t>(count, block_size_ - held_);
  copy_into_block(block_.get() + held_, buffer, taken);
  held_ += taken;
  if (held_ == block_size_) {
    complete_block_stores();
    settle();
    if (deferred_) {
      // The block before this one failed: the next call answers for both.
      held_ = 0;
    } else {
      job_.descriptor = descriptor_;
      job_.data = block_.get();
      job_.into = nullptr;
      job_.size = held_;
      if (allocate(in_flight_) && writer_.submit(job_)) {
        submitted_ = true;
        std::swap(block_, in_flight_);
        held_ = 0;
      } else {
        hand_over();
      }
    }
  }
  return Answer::of(static_cast<std::int64_t>(taken));
}

std::optional<Answer> BlockCache::write_out() {
  settle();
  if (deferred_) {
    const auto owed = deferred_;
    deferred_.reset();
    held_ = 0;
    return owed;
  }
  const std::size_t held = std::exchange(held_, 0);
  if (held == 0) return std::nullopt;
  complete_block_stores();
  return write_all(descriptor_, block_.get(), held);
}

void BlockCache::drop_read_ahead() {
  auto unread = static_cast<std::int64_t>(read_end_ - read_next_);
  if (reading_ahead()) settle();
  if (ahead_) {
    if (ahead_->ok()) unread += ahead_->value;
    ahead_.reset();
  }
  read_next_ = read_end_ = 0;
  if (unread > 0) ::lseek(descriptor_, -unread, SEEK_CUR);
}

}  // namespace karvo::dos
