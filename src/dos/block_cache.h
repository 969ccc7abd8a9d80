// The disk cache of one handle on a regular file, as a DOS disk cache has it:
// reads are served from a read-ahead block, writes gathered into a
// write-behind block that goes to the host when it is full or when the
// handle's owner asks (a seek, a 0-byte write, a read, the close, the end of
// the process). A full block goes to the host on a host thread while the
// next one fills; every one of those requests waits for it first. With a
// host thread for reads, a full read-ahead block asks it for the next block
// at once, which is then ready when the first is used up. A block is one
// direction at a time: what is held for writing is written out before
// anything is read, and what is read ahead is dropped before anything is
// written.
//
// The error of a deferred write cannot be answered by the write that caused
// it, so it is held and answered by the next write on the handle (a 0-byte
// one too), or by its close; a read or a seek in between holds it on. The
// error of a read made ahead is answered by the read that would have met
// it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>

#include "dos/host_thread.h"
#include "dos/services.h"

namespace karvo::dos {

class BlockCache {
 public:
  static constexpr std::size_t kBlockSize = 64 * 1024;
  // With a reader, reads take half a block at a time: one block is with
  // the reader while the other is used, and a run that only reads touches
  // no more memory than one block's worth.
  static constexpr std::size_t kReadAheadSize = kBlockSize / 2;

  // Without a reader, each block is read when it is wanted. Each block the
  // cache holds is block_size bytes.
  BlockCache(int descriptor, HostThread& writer, HostThread* reader = nullptr,
             std::size_t block_size = kBlockSize)
      : descriptor_(descriptor),
        writer_(writer),
        reader_(reader),
        block_size_(block_size) {}
  BlockCache(const BlockCache&) = delete;
  BlockCache& operator=(const BlockCache&) = delete;
  ~BlockCache() { settle(); }

  Answer read(void* buffer, std::uint32_t count);
  Answer write(const void* buffer, std::uint32_t count);
  // Hands everything held for writing to the host and waits for it.
  // Nothing when every byte went, else what the failure owes DOS: a write of
  // 0 bytes for a full disk, or an error. A held failure comes first.
  std::optional<Answer> write_out();
  // The same, holding a failure for the next write on the handle or its
  // close.
  void hand_over() { deferred_ = write_out(); }
  // Forgets what was read ahead, moving the host's position back to the
  // first byte not yet taken.
  void drop_read_ahead();

 private:
  bool ensure_block();
  void prefetch_next(std::size_t size) const;
  // The thread that has the job in flight.
  HostThread& job_thread() { return job_.into != nullptr ? *reader_ : writer_; }
  bool reading_ahead() const { return submitted_ && job_.into != nullptr; }
  // Waits for the block in flight: the failure of a write becomes the held
  // one, the answer of a read the one read ahead.
  void settle();
  // Takes the outcome of a block in flight that is already done.
  void settle_if_finished() {
    if (submitted_ && HostThread::finished(job_)) settle();
  }
  // Asks the reader for the block after the one in hand.
  void read_ahead();
  std::size_t read_size() const {
    return reader_ != nullptr ? std::min(kReadAheadSize, block_size_)
                              : block_size_;
  }
  bool allocate(std::unique_ptr<std::uint8_t[]>& block) const {
    if (!block) block.reset(new (std::nothrow) std::uint8_t[block_size_]);
    return block != nullptr;
  }

  int descriptor_;
  HostThread& writer_;
  HostThread* reader_;
  const std::size_t block_size_;
  std::unique_ptr<std::uint8_t[]> block_;
  // The block a host thread has, or the one read ahead.
  std::unique_ptr<std::uint8_t[]> in_flight_;
  HostThread::Job job_;
  bool submitted_ = false;  // job_ is in flight or its outcome not yet taken
  std::size_t read_next_ = 0;
  std::size_t read_end_ = 0;
  // The answer of the read made ahead into in_flight_, not yet taken.
  std::optional<Answer> ahead_;
  std::size_t held_ = 0;  // bytes of the write-behind block
  std::optional<Answer> deferred_;
};

}  // namespace karvo::dos
