#include "dos/write_ring.h"

#include <new>
#include <system_error>
#include <utility>

namespace karvo::dos {

WriteRing::~WriteRing() {
  if (writer_state_ != Writer::kRunning) return;
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_.notify_one();
  writer_.join();
}

std::uint8_t* WriteRing::take_block() {
  std::unique_lock lock(mutex_);
  if (!pool_) {
    pool_.reset(new (std::nothrow) std::uint8_t[kBlockCount * kBlockSize]);
    if (!pool_) return nullptr;
    for (std::size_t block = 0; block < kBlockCount; ++block) {
      free_[block] = pool_.get() + block * kBlockSize;
    }
    free_count_ = kBlockCount;
  }
  returned_.wait(lock, [this] { return free_count_ > 0 || in_flight_ == 0; });
  if (free_count_ == 0) return nullptr;
  return free_[--free_count_];
}

// Only the program's thread waits for a free block, and it is the one
// giving this one back.
void WriteRing::give_back(std::uint8_t* block) {
  const std::lock_guard lock(mutex_);
  free_[free_count_++] = block;
}

void WriteRing::queue(Track& track, int descriptor, std::uint8_t* block,
                      std::size_t size) {
  const Job job{&track, descriptor, block, size};
  std::unique_lock lock(mutex_);
  ++track.queued_;
  ++in_flight_;
  if (!start_writer()) {
    lock.unlock();
    const auto outcome = write(job);
    lock.lock();
    finish(job, outcome);
    return;
  }
  jobs_[(first_job_ + job_count_) % kBlockCount] = job;
  ++job_count_;
  lock.unlock();
  work_.notify_one();
}

void WriteRing::wait_for(std::unique_lock<std::mutex>& lock,
                         const Track& track) {
  returned_.wait(lock, [&track] { return track.queued_ == 0; });
}

void WriteRing::drain(Track& track) {
  std::unique_lock lock(mutex_);
  wait_for(lock, track);
}

std::optional<Answer> WriteRing::take_failure(Track& track) {
  std::unique_lock lock(mutex_);
  wait_for(lock, track);
  track.failed_.store(false, std::memory_order_relaxed);
  return std::exchange(track.failure_, std::nullopt);
}

// Without a thread of its own, the ring writes each block as it is queued.
bool WriteRing::start_writer() {
  if (writer_state_ == Writer::kNone) {
    try {
      writer_ = std::thread([this] { run(); });
      writer_state_ = Writer::kRunning;
    } catch (const std::system_error&) {
      writer_state_ = Writer::kCannotStart;
    }
  }
  return writer_state_ == Writer::kRunning;
}

// A failed track is set only by the writer, and cleared only once the
// track has nothing in flight, so it cannot change under a job of its own.
std::optional<Answer> WriteRing::write(const Job& job) {
  if (job.track->failed()) return std::nullopt;
  return host_.write_all(job.descriptor, job.block, job.size);
}

// The track may be gone once this returns.
void WriteRing::finish(const Job& job, const std::optional<Answer>& outcome) {
  Track& track = *job.track;
  if (outcome && !track.failure_) {
    track.failure_ = outcome;
    track.failed_.store(true, std::memory_order_release);
  }
  --track.queued_;
  --in_flight_;
  free_[free_count_++] = job.block;
}

// The waiting side is woken after the lock is let go, so that it does not
// wake only to wait for the lock.
void WriteRing::run() {
  std::unique_lock lock(mutex_);
  while (true) {
    work_.wait(lock, [this] { return job_count_ > 0 || stopping_; });
    if (job_count_ == 0) return;
    const Job job = jobs_[first_job_];
    first_job_ = (first_job_ + 1) % kBlockCount;
    --job_count_;
    lock.unlock();
    const auto outcome = write(job);
    lock.lock();
    finish(job, outcome);
    lock.unlock();
    returned_.notify_one();
    lock.lock();
  }
}

}  // namespace karvo::dos
