// Hands the host's writes to a thread of their own, so that a full
// write-behind block goes to the disk while the program fills the next one.
// Each job is one block for one descriptor; its owner waits for it before
// it touches that block or that descriptor again.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

#include "dos/services.h"

namespace karvo::dos {

class BackgroundWriter {
 public:
  // The owner sets the first three before it submits the job and reads the
  // outcome once done says so; the writer touches the job only in between.
  struct Job {
    int descriptor = -1;
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::atomic<bool> done{true};
    std::optional<Answer> outcome;
  };

  BackgroundWriter() = default;
  BackgroundWriter(const BackgroundWriter&) = delete;
  BackgroundWriter& operator=(const BackgroundWriter&) = delete;
  ~BackgroundWriter();

  // False when no thread can be had: the caller then writes itself.
  bool submit(Job& job);
  // Returns once the job is done; at once for one that is not in flight.
  void wait(Job& job);
  // Whether the job is done, without waiting for it.
  static bool finished(const Job& job) {
    return job.done.load(std::memory_order_acquire);
  }

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable finished_;
  // Each handle has at most one job in flight.
  std::array<Job*, kHandleCount> queue_{};
  std::size_t first_ = 0;
  std::size_t queued_ = 0;
  std::thread thread_;
  bool started_ = false;
  bool failed_to_start_ = false;
  bool stopping_ = false;
};

}  // namespace karvo::dos
