// The write-behind blocks of every cached handle, and the one thread that
// hands them to the host. The blocks are made once, at the first need, and
// kept for the run, since blocks this large are mapped afresh, and their
// pages faulted in again, each time they are allocated. A cache fills a
// block of its own in the program's thread and queues it when it is full;
// the writer writes the queued blocks and gives each back to the pool. The
// writer sleeps while nothing is queued. The program's thread, when it must
// wait for a free block or for a handle's blocks to be written, writes a
// queued block itself while there is one it may take, and sleeps only when
// there is none.
//
// The writer is started only where the process has a second processor to
// run it on: on one, the thread's wake-ups and the kernel's copy of a block
// filled by another thread cost more than it gives back, and the program's
// thread writes each block as soon as it is queued.
//
// The blocks of one handle are written one at a time, in the order they
// were queued, whoever writes them. The failure of a block is kept in its
// handle's track until the handle takes it, and every block the handle has
// queued behind it is dropped, never written: what reaches the file is
// always a prefix of what was written to the handle.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "dos/hosted/host_io.h"

namespace karvo::dos {

class WriteRing {
 public:
  // A standard output redirected to a file holds a block while it fills,
  // a piece another, and two are in flight; with three, a run whose
  // console goes to a file waited for blocks a tenth of its time, while a
  // fifth changed nothing. A block is one host write (HostIo::kLargestWrite);
  // blocks of 128 KiB wake the writer twice as often and were no faster.
  static constexpr std::size_t kBlockCount = 4;
  static constexpr std::size_t kBlockSize = 256 * 1024;
  // Each block is followed by the reach of the room a write lends in it.
  static constexpr std::size_t kBlockStride = kBlockSize + kInPlaceReach;

  // One handle's blocks in the ring.
  class Track {
   public:
    // Whether a block failed, without waiting for the ones in flight.
    bool failed() const { return failed_.load(std::memory_order_acquire); }

   private:
    friend class WriteRing;
    std::size_t queued_ = 0;  // queued or being written
    bool writing_ = false;    // one of them is being written
    std::optional<Answer> failure_;
    std::atomic<bool> failed_{false};
  };

  explicit WriteRing(HostIo& host) : host_(host) {}
  WriteRing(const WriteRing&) = delete;
  WriteRing& operator=(const WriteRing&) = delete;
  ~WriteRing();

  // A free block, once one comes back when none is. None when the pool
  // cannot be made, or when the caches hold every block and none is in
  // flight to come back.
  std::uint8_t* take_block();
  void give_back(std::uint8_t* block);
  // The block is the ring's from here on.
  void queue(Track& track, HostFile file, std::uint8_t* block,
             std::size_t size);
  // Returns once every block of the track is written or dropped.
  void drain(Track& track);
  // Drains the track and takes its failure: nothing when every byte went,
  // else what the failure owes DOS.
  std::optional<Answer> take_failure(Track& track);
  // Ends the writer once it has nothing left to write, and starts none
  // again: the program's thread writes what is queued after it. The end
  // of a process calls it, since a process that ends while a thread of its
  // own is still starting up or waking does not end cleanly on every host.
  void stop_writer();

 private:
  struct Job {
    Track* track = nullptr;
    HostFile file{};
    std::uint8_t* block = nullptr;
    std::size_t size = 0;
  };

  void run();
  // Called with the lock held, at the first block queued.
  void start_writer();
  // What the program's thread sleeps for, if it does.
  enum class Awaiting { kNothing, kBlock, kDrain };

  // Called with the lock held: writes queued blocks until done() is true,
  // and sleeps when there is none to take.
  template <typename Done>
  void help_until(std::unique_lock<std::mutex>& lock, Awaiting awaiting,
                  Done done);
  // Takes from the queue the first job whose track has none being written.
  std::optional<Job> take_job();
  // Called with the lock held, which it lets go while the host writes.
  void write(std::unique_lock<std::mutex>& lock, const Job& job);

  HostIo& host_;
  std::mutex mutex_;
  std::condition_variable work_;      // the writer waits here
  std::condition_variable returned_;  // the program's thread waits here
  std::unique_ptr<std::uint8_t[]> pool_;
  std::array<std::uint8_t*, kBlockCount> free_{};
  std::size_t free_count_ = 0;
  // Each queued job has a block, so the queue never holds more than all.
  std::array<Job, kBlockCount> jobs_{};
  std::size_t job_count_ = 0;
  std::size_t in_flight_ = 0;  // queued or being written
  Awaiting awaiting_ = Awaiting::kNothing;
  bool stopping_ = false;
  // Without a thread, the program's thread writes every block itself.
  enum class Writer {
    kNone,
    kRunning,
    kNotWanted,
    kCannotStart,
    kStopped
  } writer_state_ = Writer::kNone;
  std::thread writer_;
};

}  // namespace karvo::dos
