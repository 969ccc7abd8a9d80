// A thread of its own for the host's reads and writes, so that a full
// write-behind block goes to the disk, and the next read-ahead block comes
// from it, while the program works on the one in hand. Each job is one
// block for one descriptor; its owner waits for it before it touches that
// block or that descriptor again.
//
// The program's thread is the only one that submits and waits. A block
// takes about as long to fill as to write, so each side waits for the other
// once a block, mostly for a few microseconds: a waiting side watches for a
// short while before it sleeps, and the other side wakes it only when it
// sleeps, which spares most blocks the cost of a sleep and a wake-up on both
// threads. Where the two would share one processor, watching only delays
// the other, and a side sleeps at once.
#pragma once

#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <thread>

#include "dos/services.h"

namespace karvo::dos {

class HostThread {
 public:
  // The owner sets the first four before it submits the job and reads the
  // outcome once done says so; the thread touches the job only in between.
  struct Job {
    int descriptor = -1;
    const std::uint8_t* data = nullptr;  // the bytes of a write
    std::uint8_t* into = nullptr;        // where a read goes: set for a read
    std::size_t size = 0;
    std::atomic<bool> done{true};
    // A read's answer; for a write, what its failure owes DOS, nothing
    // when every byte went.
    std::optional<Answer> outcome;
  };

  static constexpr std::chrono::microseconds kWatch{50};

  explicit HostThread(std::chrono::microseconds watch = kWatch)
      : watch_(watch) {}
  HostThread(const HostThread&) = delete;
  HostThread& operator=(const HostThread&) = delete;
  ~HostThread();

  // False when no thread can be had: the caller then does the job itself.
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
  // The count of jobs submitted once it passes the thread's own.
  std::uint32_t await_work(std::uint32_t taken);
  // Whether ready() came true within the watch.
  template <typename Ready>
  bool watch(Ready ready) const;

  const std::chrono::microseconds watch_;
  std::array<Job*, kQueueSize> queue_{};
  // Counts of jobs submitted and of jobs done. Each is waited on by one side
  // while it sleeps, and that side says so first in its flag.
  std::atomic<std::uint32_t> submitted_{0};
  std::atomic<std::uint32_t> completed_{0};
  std::atomic<bool> thread_asleep_{false};
  std::atomic<bool> owner_asleep_{false};
  std::thread thread_;
  bool started_ = false;
  bool failed_to_start_ = false;
};

}  // namespace karvo::dos
