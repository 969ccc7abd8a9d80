// Hands the host's writes to a thread of their own, so that a full
// write-behind block goes to the disk while the program fills the next one.
// Each job is one block for one descriptor; its owner waits for it before
// it touches that block or that descriptor again.
//
// The program's thread is the only one that submits and waits. A block
// takes about as long to fill as to write, so each side waits for the other
// once a block, mostly for a few microseconds: a waiting side watches for a
// short while before it sleeps, and the other side wakes it only when it
// sleeps, which spares most blocks the cost of a sleep and a wake-up on both
// threads.
#pragma once

#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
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
  // Each handle has at most one job in flight, and the stop has its own
  // slot; a power of two keeps the slot of a count right as it wraps.
  static constexpr std::size_t kQueueSize =
      std::bit_ceil(std::size_t{kHandleCount} + 1);

  void put(Job* job);
  void run();
  // The count of jobs submitted once it passes the writer's own.
  std::uint32_t await_work(std::uint32_t taken);

  std::array<Job*, kQueueSize> queue_{};
  // Counts of jobs submitted and of jobs done. Each is waited on by one side
  // while it sleeps, and that side says so first in its flag.
  std::atomic<std::uint32_t> submitted_{0};
  std::atomic<std::uint32_t> completed_{0};
  std::atomic<bool> writer_asleep_{false};
  std::atomic<bool> owner_asleep_{false};
  std::thread thread_;
  bool started_ = false;
  bool failed_to_start_ = false;
};

}  // namespace karvo::dos
