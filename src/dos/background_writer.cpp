#include "dos/background_writer.h"

#include <system_error>

#include "dos/host_io.h"

namespace karvo::dos {

BackgroundWriter::~BackgroundWriter() {
  if (!started_) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  work_.notify_one();
  thread_.join();
}

bool BackgroundWriter::submit(Job& job) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!started_) {
    if (failed_to_start_) return false;
    try {
      thread_ = std::thread([this] { run(); });
      started_ = true;
    } catch (const std::system_error&) {
      failed_to_start_ = true;
      return false;
    }
  }
  job.outcome.reset();
  job.done.store(false, std::memory_order_relaxed);
  queue_[(first_ + queued_++) % queue_.size()] = &job;
  lock.unlock();
  work_.notify_one();
  return true;
}

void BackgroundWriter::wait(Job& job) {
  std::unique_lock<std::mutex> lock(mutex_);
  finished_.wait(lock, [&job] { return finished(job); });
}

void BackgroundWriter::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    work_.wait(lock, [this] { return stopping_ || queued_ > 0; });
    if (queued_ == 0) return;
    Job* job = queue_[first_];
    first_ = (first_ + 1) % queue_.size();
    --queued_;
    lock.unlock();
    const std::optional<Answer> outcome =
        write_all(job->descriptor, job->data, job->size);
    lock.lock();
    job->outcome = outcome;
    job->done.store(true, std::memory_order_release);
    finished_.notify_all();
  }
}

}  // namespace karvo::dos
