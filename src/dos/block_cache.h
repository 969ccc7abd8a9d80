// The disk cache of one handle on a regular file, as a DOS disk cache has it:
// reads are served from a read-ahead block, writes gathered into a
// write-behind block that goes to the host when it is full or when the
// handle's owner asks (a seek, a 0-byte write, a read, the close, the end of
// the process). A full block goes to the host on the background writer's
// thread while the next one fills; every one of those requests waits for it
// first. A block is one direction at a time: what is held for writing is
// written out before anything is read, and a read-ahead block is dropped
// before anything is written.
//
// The error of a deferred write cannot be answered by the write that caused
// it, so it is held and answered by the next call on the handle, or by its
// close.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "dos/background_writer.h"
#include "dos/services.h"

namespace karvo::dos {

class BlockCache {
 public:
  static constexpr std::size_t kBlockSize = 64 * 1024;

  BlockCache(int descriptor, BackgroundWriter& writer)
      : descriptor_(descriptor), writer_(writer) {}
  BlockCache(const BlockCache&) = delete;
  BlockCache& operator=(const BlockCache&) = delete;
  ~BlockCache() { settle(); }

  Answer read(void* buffer, std::uint32_t count);
  Answer write(const void* buffer, std::uint32_t count);
  // Hands everything held for writing to the host and waits for it.
  // Nothing when every byte went, else what the failure owes DOS: a write of
  // 0 bytes for a full disk, or an error. A held failure comes first.
  std::optional<Answer> write_out();
  // The same, holding a failure for the next call on the handle.
  void hand_over() { deferred_ = write_out(); }
  // Forgets the read-ahead block, moving the host's position back to the
  // first byte not yet taken.
  void drop_read_ahead();

  // Bytes read ahead and not yet taken: the host's position less these is
  // the DOS position.
  std::int64_t unread() const {
    return static_cast<std::int64_t>(read_end_ - read_next_);
  }

 private:
  bool ensure_block();
  // Waits for the block in flight; its failure becomes the held one.
  void settle();
  // Takes the outcome of a block in flight that is already written.
  void settle_if_finished() {
    if (submitted_ && BackgroundWriter::finished(job_)) settle();
  }

  int descriptor_;
  BackgroundWriter& writer_;
  std::unique_ptr<std::uint8_t[]> block_;
  std::unique_ptr<std::uint8_t[]> in_flight_;  // the block the writer has
  BackgroundWriter::Job job_;
  bool submitted_ = false;  // job_ is in flight or its outcome not yet taken
  std::size_t read_next_ = 0;
  std::size_t read_end_ = 0;
  std::size_t held_ = 0;  // bytes of the write-behind block
  std::optional<Answer> deferred_;
};

}  // namespace karvo::dos
