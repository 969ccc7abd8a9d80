// The DOS services over a host's files: the part every host shares.
//
// The handle table is the program's own: DOS handles 0-2 are the host's
// standard handles as they were at start-up, 3 and 4 are reserved for the
// auxiliary and printer devices, and every open takes the lowest free
// handle from 5 on. A standard handle that was closed at start-up stays a
// closed handle.
//
// Disk files go through a block cache of their own, and the caches share
// one write ring and its writer thread; writes to the null device are taken
// without troubling the host; other devices and pipes pass straight
// through, so a console receives each write when it is made. A 0-byte write
// cuts a disk file at its position and leaves anything else alone.
//
// The rules both hosts keep are here too: an access code DOS lacks is
// refused before the host is asked; only a normal file is created, and
// nothing is created or cut when no handle would be left for it; only a
// disk file or a character device is written, so a pipe or a socket of a
// piece's name is let go before a byte reaches it; the process ends once
// everything the caches hold is written out.
//
// A host's services derive from this and give what only the host can: open
// and create by name, tell what an open file is, close, cut and seek it,
// find the file a name reaches, and end the process.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "dos/hosted/block_cache.h"
#include "dos/hosted/handle_kind.h"
#include "dos/hosted/host_io.h"
#include "dos/hosted/write_ring.h"
#include "dos/services.h"

namespace karvo::dos {

// What tells one file from another: the host's volume or device, and the
// file's number on it, as wide as the widest host has them. A host may be
// unable to tell the volume of a file (wine, for a standard handle
// inherited from its Unix parent and for every file on a file system
// without a device): the file's number alone tells then.
struct FileIdentity {
  std::optional<std::uint64_t> volume;
  std::array<std::uint8_t, 16> file{};

  bool is_same_file(const FileIdentity& other) const {
    return file == other.file &&
           (!volume || !other.volume || *volume == *other.volume);
  }
};

// The file a name reaches, as the identity check takes it: only a disk file
// holds bytes that two names of it would overwrite in turn; a device is
// shared by nature.
struct NamedFile {
  FileIdentity identity;
  bool disk_file = false;
};

// What the host tells of a file it has open, found once, when its handle is
// taken: the caches answer without the host, so they must know what the
// host would refuse.
struct OpenFileFacts {
  HandleKind kind = HandleKind::kOther;
  bool readable = false;
  bool writable = false;
  std::optional<FileIdentity> identity;
};

// What may be opened for writing or created: a disk file or a character
// device, never a pipe, a socket or what the host cannot tell.
inline bool may_be_written(HandleKind kind) {
  return kind != HandleKind::kOther;
}

// The access a 3Dh mode byte asks for; none for an access code DOS lacks.
struct Access {
  bool read = false;
  bool write = false;
};
std::optional<Access> access_of(std::uint8_t mode);

class HostedDos : public Services {
 public:
  HostedDos(const HostedDos&) = delete;
  HostedDos& operator=(const HostedDos&) = delete;

  Answer open(const char* name, std::uint8_t mode) final;
  Answer create(const char* name, std::uint16_t attribute) final;
  void end_process(std::uint8_t status) final;
  Answer close(Handle handle) override;
  // A disk file's bytes may stay in its read-ahead block.
  Answer read(Handle handle, void* buffer, std::uint32_t count,
              std::uint8_t** in_place = nullptr) override;
  // A disk file's room is in its write-behind block.
  Answer write(Handle handle, const void* buffer, std::uint32_t count,
               std::uint8_t** room = nullptr) override;
  Answer move_file_position(Handle handle, std::int64_t distance,
                            Origin origin) override;
  Answer device_information(Handle handle) override;
  SameFile same_file(const char* name, NameNumber number) override;
  SameFile same_file_of(Handle handle, NameNumber number) override;

 protected:
  explicit HostedDos(HostIo& host) : host_(host) {
    entries_[kAuxiliary].state = State::kReserved;
    entries_[kPrinter].state = State::kReserved;
  }
  ~HostedDos() override = default;

  // A standard handle open at start-up.
  void take_standard(Handle handle, HostFile file);
  // The lowest free handle for a file the host has opened with that
  // access; a file that may not be written, or a full table, has the file
  // closed again.
  Answer take_handle(HostFile file, Access access);
  // Whether one of the standard handles still holds the file.
  bool is_standard_file(HostFile file) const;
  // For the host's destructor, while its closing is still there: writes
  // everything out and closes the files opened, never the standard ones.
  void close_files();

 private:
  enum class State { kClosed, kOpen, kReserved };
  struct Entry {
    State state = State::kClosed;
    HostFile file{};
    OpenFileFacts facts;
    std::unique_ptr<BlockCache> cache;
  };

  // Opens an existing file or device with that access, and takes its
  // handle.
  virtual Answer open_file(const char* name, Access access) = 0;
  // Creates a normal file, or cuts the existing one, for writing, and takes
  // its handle; a handle is free for it.
  virtual Answer create_file(const char* name) = 0;
  [[noreturn]] virtual void exit_process(std::uint8_t status) = 0;
  virtual OpenFileFacts facts_of(HostFile file) = 0;
  // Readies a file opened for writing, once it is known to be one that may
  // be written; whether that went.
  virtual bool ready_for_writing(HostFile file) = 0;
  // Closes a file the host opened; whether that went.
  virtual bool close_file(HostFile file) = 0;
  // Lets a standard handle's file go as the host wants it let go, once no
  // entry holds it; whether that went.
  virtual bool release_standard(HostFile file) = 0;
  // Cuts a disk file at its position, once the cache has written it out.
  virtual Answer cut_at_position(HostFile file) = 0;
  // Moves the position, once the cache has handed over what it held; the
  // new position.
  virtual Answer seek(HostFile file, HandleKind kind, std::int64_t distance,
                      Origin origin) = 0;
  // The file a name reaches; none when it reaches none.
  virtual std::optional<NamedFile> file_of_name(const char* name) = 0;

  // For each disk file that numbered names or handles reached, the number
  // of the first that did: room for 256 of them, after which the services
  // cannot tell.
  class NumberedFiles {
   public:
    // The number of the first earlier name of the file, or kNoName when
    // there is none, and the file is held under this one.
    NameNumber first_of(const FileIdentity& identity, NameNumber number);

   private:
    struct Numbered {
      NameNumber number;
      FileIdentity identity;
    };
    static constexpr std::size_t kRoom = 256;
    std::array<Numbered, kRoom> files_{};
    std::size_t held_ = 0;
  };

  bool table_full() const { return free_handle() == entries_.size(); }
  // The open handles on that file, from the identities taken as they were
  // opened.
  HandleSet handles_on(const FileIdentity& identity) const;
  // Hands everything the caches hold to the host, and forgets what they
  // read ahead.
  void write_out_all();
  Entry* open_entry(Handle handle);
  // The lowest handle free for an open, or kHandleCount when none is.
  std::size_t free_handle() const;
  void attach(Entry& entry, HostFile file, const OpenFileFacts& facts);
  Answer cut(Entry& entry);

  HostIo& host_;
  // Declared before the entries, whose caches hold its blocks.
  WriteRing ring_{host_};
  std::array<Entry, kHandleCount> entries_{};
  // The files the numbered names reached when they were asked about, and
  // apart from them, the files that numbered handles were opened on: what a
  // name reaches can change between the two.
  NumberedFiles named_files_;
  NumberedFiles opened_files_;
};

}  // namespace karvo::dos
