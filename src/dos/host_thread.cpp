#include "dos/host_thread.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <system_error>

#include "dos/host_io.h"

namespace karvo::dos {
namespace {

void relax() {
#if defined(__SSE2__)
  _mm_pause();
#endif
}

}  // namespace

// Out of line, so that a count of the program's work can leave it out.
template <typename Ready>
[[gnu::noinline]] bool HostThread::watch(Ready ready) const {
  constexpr unsigned kChecksPerClockRead = 64;
  if (ready()) return true;
  if (watch_.count() == 0) return false;
  const auto until = std::chrono::steady_clock::now() + watch_;
  for (unsigned checks = 1;; ++checks) {
    relax();
    if (ready()) return true;
    if (checks % kChecksPerClockRead == 0) {
      if (std::chrono::steady_clock::now() >= until) return false;
      // Until the system spreads the threads over its processors, the
      // other side may be waiting for this one's processor.
      std::this_thread::yield();
    }
  }
}

HostThread::~HostThread() {
  if (!started_) return;
  put(nullptr);
  thread_.join();
}

bool HostThread::submit(Job& job) {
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
  put(&job);
  return true;
}

void HostThread::put(Job* job) {
  const std::uint32_t count = submitted_.load(std::memory_order_relaxed);
  queue_[count % kQueueSize] = job;
  // Paired with the thread's flag and count: one of the two sees the other.
  submitted_.store(count + 1, std::memory_order_seq_cst);
  if (thread_asleep_.load(std::memory_order_seq_cst)) submitted_.notify_one();
}

void HostThread::wait(Job& job) {
  if (watch([&job] { return finished(job); })) return;
  owner_asleep_.store(true, std::memory_order_seq_cst);
  while (true) {
    const std::uint32_t seen = completed_.load(std::memory_order_seq_cst);
    if (finished(job)) break;
    completed_.wait(seen, std::memory_order_seq_cst);
  }
  owner_asleep_.store(false, std::memory_order_relaxed);
}

std::uint32_t HostThread::await_work(std::uint32_t taken) {
  std::uint32_t count = taken;
  const auto arrived = [&] {
    count = submitted_.load(std::memory_order_acquire);
    return count != taken;
  };
  if (watch(arrived)) return count;
  thread_asleep_.store(true, std::memory_order_seq_cst);
  while ((count = submitted_.load(std::memory_order_seq_cst)) == taken) {
    submitted_.wait(taken, std::memory_order_seq_cst);
  }
  thread_asleep_.store(false, std::memory_order_relaxed);
  return count;
}

void HostThread::run() {
  std::uint32_t taken = 0;
  while (true) {
    const std::uint32_t count = await_work(taken);
    for (; taken != count; ++taken) {
      Job* job = queue_[taken % kQueueSize];
      if (job == nullptr) return;
      job->outcome = job->into != nullptr
                         ? read_some(job->descriptor, job->into, job->size)
                         : write_all(job->descriptor, job->data, job->size);
      // The job is the owner's again from here; only the thread's own
      // count may be touched after it.
      job->done.store(true, std::memory_order_seq_cst);
      completed_.fetch_add(1, std::memory_order_seq_cst);
      if (owner_asleep_.load(std::memory_order_seq_cst)) {
        completed_.notify_one();
      }
    }
  }
}

}  // namespace karvo::dos
