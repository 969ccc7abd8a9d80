// The disk cache of one handle on a regular file, as a DOS disk cache has it:
// reads are served from a read-ahead block, writes gathered into a
// write-behind block of the write ring, which writes it on its own thread
// once it is full, while the cache fills the next one. The handle's owner
// may ask for everything held to be written (a seek, a 0-byte write, a
// read, the close, the end of the process), and then waits for it. A block
// is one direction at a time: what is held for writing is written out
// before anything is read, and what is read ahead is dropped before
// anything is written.
//
// The failure of a write made behind cannot be answered by the write that
// caused it, so it is answered by the next write on the handle (a 0-byte
// one too), or by its close; a read or a seek in between leaves it held.
// The bytes taken after the failed block are dropped with it: the file
// keeps a prefix of what was written to the handle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "dos/hosted/host_io.h"
#include "dos/hosted/write_ring.h"
#include "dos/services.h"

namespace karvo::dos {

class BlockCache {
 public:
  static constexpr std::size_t kReadAheadSize = 64 * 1024;

  BlockCache(HostFile file, HostIo& host, WriteRing& ring)
      : file_(file), host_(host), ring_(ring) {}
  BlockCache(const BlockCache&) = delete;
  BlockCache& operator=(const BlockCache&) = delete;
  ~BlockCache();

  // Given in_place, the bytes taken from the read-ahead block stay there and
  // *in_place points to them (services.h); a read straight from the host
  // fills buffer all the same.
  Answer read(void* buffer, std::uint32_t count,
              std::uint8_t** in_place = nullptr);
  // Given room, the room for as many bytes again in the block, while it has
  // it (services.h); bytes written from where the block is filled to are
  // not copied.
  Answer write(const void* buffer, std::uint32_t count,
               std::uint8_t** room = nullptr);
  // Hands everything held for writing to the host and waits for it.
  // Nothing when every byte went, else what the failure owes DOS: a write of
  // 0 bytes for a full disk, or an error.
  std::optional<Answer> write_out();
  // The same, holding a failure for the next write on the handle or its
  // close.
  void hand_over();
  // Forgets what was read ahead, moving the host's position back to the
  // first byte not yet taken.
  void drop_read_ahead();

 private:
  HostFile file_;
  HostIo& host_;
  WriteRing& ring_;
  WriteRing::Track track_;
  std::uint8_t* block_ = nullptr;  // the write-behind block, from the ring
  std::size_t held_ = 0;
  bool written_behind_ = false;  // blocks queued since the last hand-over
  std::unique_ptr<std::uint8_t[]> read_block_;
  std::size_t read_next_ = 0;
  std::size_t read_end_ = 0;
};

}  // namespace karvo::dos
