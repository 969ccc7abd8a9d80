#include "dos/background_writer.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <chrono>
#include <system_error>

#include "dos/host_io.h"

namespace karvo::dos {
namespace {

// How long a side watches for the other before it sleeps: longer than the
// usual gap between a block filled and a block written, far shorter than
// anything a person would notice on an idle program.
constexpr std::chrono::microseconds kWatch{50};

void relax() {
#if defined(__SSE2__)
  _mm_pause();
#endif
}

// Whether ready() came true within the watch.
template <typename Ready>
bool watch(Ready ready) {
  constexpr unsigned kChecksPerClockRead = 64;
  const auto until = std::chrono::steady_clock::now() + kWatch;
  for (unsigned checks = 1;; ++checks) {
    if (ready()) return true;
    relax();
    if (checks % kChecksPerClockRead == 0 &&
        std::chrono::steady_clock::now() >= until) {
      return ready();
    }
  }
}

}  // namespace

BackgroundWriter::~BackgroundWriter() {
  if (!started_) return;
  put(nullptr);
  thread_.join();
}

bool BackgroundWriter::submit(Job& job) {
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

void BackgroundWriter::put(Job* job) {
  const std::uint32_t count = submitted_.load(std::memory_order_relaxed);
  queue_[count % kQueueSize] = job;
  // Paired with the writer's flag and count: one of the two sees the other.
  submitted_.store(count + 1, std::memory_order_seq_cst);
  if (writer_asleep_.load(std::memory_order_seq_cst)) submitted_.notify_one();
}

void BackgroundWriter::wait(Job& job) {
  if (watch([&job] { return finished(job); })) return;
  owner_asleep_.store(true, std::memory_order_seq_cst);
  while (true) {
    const std::uint32_t seen = completed_.load(std::memory_order_seq_cst);
    if (finished(job)) break;
    completed_.wait(seen, std::memory_order_seq_cst);
  }
  owner_asleep_.store(false, std::memory_order_relaxed);
}

std::uint32_t BackgroundWriter::await_work(std::uint32_t taken) {
  std::uint32_t count = taken;
  const auto arrived = [&] {
    count = submitted_.load(std::memory_order_acquire);
    return count != taken;
  };
  if (watch(arrived)) return count;
  writer_asleep_.store(true, std::memory_order_seq_cst);
  while ((count = submitted_.load(std::memory_order_seq_cst)) == taken) {
    submitted_.wait(taken, std::memory_order_seq_cst);
  }
  writer_asleep_.store(false, std::memory_order_relaxed);
  return count;
}

void BackgroundWriter::run() {
  std::uint32_t taken = 0;
  while (true) {
    const std::uint32_t count = await_work(taken);
    for (; taken != count; ++taken) {
      Job* job = queue_[taken % kQueueSize];
      if (job == nullptr) return;
      job->outcome = write_all(job->descriptor, job->data, job->size);
      // The job is the owner's again from here; only the writer's own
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
