#include "dos/hosted/write_ring.h"

#include <algorithm>
#include <new>
#include <system_error>
#include <utility>

namespace karvo::dos {

WriteRing::~WriteRing() { stop_writer(); }

void WriteRing::stop_writer() {
  if (writer_state_ != Writer::kRunning) return;
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_.notify_one();
  writer_.join();
  writer_state_ = Writer::kStopped;
}

std::uint8_t* WriteRing::take_block() {
  std::unique_lock lock(mutex_);
  if (!pool_) {
    pool_.reset(new (std::nothrow) std::uint8_t[kBlockCount * kBlockStride]);
    if (!pool_) return nullptr;
    for (std::size_t block = 0; block < kBlockCount; ++block) {
      free_[block] = pool_.get() + block * kBlockStride;
    }
    free_count_ = kBlockCount;
  }
  help_until(lock, Awaiting::kBlock,
             [this] { return free_count_ > 0 || in_flight_ == 0; });
  if (free_count_ == 0) return nullptr;
  return free_[--free_count_];
}

void WriteRing::give_back(std::uint8_t* block) {
  const std::lock_guard lock(mutex_);
  free_[free_count_++] = block;
}

// Without a writer the block is written at once, while it is still in the
// program's processor's cache, and comes back to the pool as the next one
// taken.
void WriteRing::queue(Track& track, HostFile file, std::uint8_t* block,
                      std::size_t size) {
  std::unique_lock lock(mutex_);
  jobs_[job_count_++] = Job{&track, file, block, size};
  ++track.queued_;
  ++in_flight_;
  if (writer_state_ == Writer::kNone) start_writer();
  if (writer_state_ != Writer::kRunning) {
    help_until(lock, Awaiting::kNothing, [this] { return job_count_ == 0; });
    return;
  }
  lock.unlock();
  work_.notify_one();
}

void WriteRing::start_writer() {
  if (!host_.has_second_processor()) {
    writer_state_ = Writer::kNotWanted;
    return;
  }
  try {
    writer_ = std::thread([this] { run(); });
    writer_state_ = Writer::kRunning;
  } catch (const std::system_error&) {
    writer_state_ = Writer::kCannotStart;
  }
}

void WriteRing::drain(Track& track) {
  std::unique_lock lock(mutex_);
  help_until(lock, Awaiting::kDrain, [&track] { return track.queued_ == 0; });
}

std::optional<Answer> WriteRing::take_failure(Track& track) {
  std::unique_lock lock(mutex_);
  help_until(lock, Awaiting::kDrain, [&track] { return track.queued_ == 0; });
  track.failed_.store(false, std::memory_order_relaxed);
  return std::exchange(track.failure_, std::nullopt);
}

// A block written by the program's thread may leave the writer a block of
// the same handle to take.
template <typename Done>
void WriteRing::help_until(std::unique_lock<std::mutex>& lock,
                           Awaiting awaiting, Done done) {
  while (!done()) {
    if (const auto job = take_job()) {
      write(lock, *job);
      work_.notify_one();
    } else {
      awaiting_ = awaiting;
      returned_.wait(lock);
      awaiting_ = Awaiting::kNothing;
    }
  }
}

std::optional<WriteRing::Job> WriteRing::take_job() {
  const auto end = jobs_.begin() + static_cast<std::ptrdiff_t>(job_count_);
  const auto found = std::find_if(
      jobs_.begin(), end, [](const Job& job) { return !job.track->writing_; });
  if (found == end) return std::nullopt;
  const Job job = *found;
  std::move(found + 1, end, found);
  --job_count_;
  job.track->writing_ = true;
  return job;
}

// A failed track is set only here, and cleared only once the track has
// nothing in flight, so it cannot change under a block of its own: the
// blocks behind a failed one are dropped. The track may be gone once the
// block is given back.
void WriteRing::write(std::unique_lock<std::mutex>& lock, const Job& job) {
  Track& track = *job.track;
  lock.unlock();
  std::optional<Answer> outcome;
  if (!track.failed()) {
    outcome = host_.write_all(job.file, job.block, job.size);
  }
  lock.lock();
  if (outcome && !track.failure_) {
    track.failure_ = outcome;
    track.failed_.store(true, std::memory_order_release);
  }
  track.writing_ = false;
  --track.queued_;
  --in_flight_;
  free_[free_count_++] = job.block;
}

// The waiting side is woken after the lock is let go, so that it does not
// wake only to wait for the lock. A program's thread that waits for a free
// block is woken once two are free, so that it sleeps half as often, or
// once nothing more is queued for the writer, which would sleep too.
void WriteRing::run() {
  std::unique_lock lock(mutex_);
  while (true) {
    std::optional<Job> job;
    work_.wait(lock, [&] { return (job = take_job()) || stopping_; });
    if (!job) return;
    write(lock, *job);
    const bool wake = awaiting_ == Awaiting::kDrain ||
                      (awaiting_ == Awaiting::kBlock &&
                       (free_count_ >= 2 || job_count_ == 0));
    if (!wake) continue;
    lock.unlock();
    returned_.notify_one();
    lock.lock();
  }
}

}  // namespace karvo::dos
