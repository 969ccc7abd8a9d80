// The DOS services on DOS itself, over int 21h. DOS keeps the handle table,
// numbers the handles, refuses a read-only file and answers every error
// code; nothing here keeps a table of its own, caches or buffers anything.
//
// The identity of a file is the file DOS opens by a name: the name's
// canonical form (60h) in the 8.3 normal form (dos_name.h). DOS gives back
// no name for a handle, so the identity is taken when a file is opened for
// reading, and only that handle can be told from another file by name; its
// last part is the name of the directory entry find first (4Eh) finds,
// which is what open matches, however the name was spelt. A name asked
// about later is compared in its normal form, without a search: the
// program asks about its pieces' names, plain 8.3 names that are their
// entries' own (a search for each of 256 names took as long again as the
// rest of a short run on FreeDOS). A name with a wildcard, which open
// refuses and find first would match to any file, reaches none. A handle
// the program did not open for reading (a redirected standard output above
// all) is on no file a name reaches. Two names in one directory are two
// directory entries, so two files to DOS: no name is ever told to be the
// file of an earlier one.
//
// Find first writes its answer to the disk transfer area, which is set to
// a record of the search's own before each search: the default one, at
// PSP:80h, holds the command tail.
//
// A disk file opened for writing by name is read back once it is closed:
// its size must be the bytes it was given. An emulator's host may take
// every write and lose some of them at the close without a word (DOSBox on
// a full host disk), and the shortfall is then the close's failure. That
// costs an open, a move to the end and a close a file; a character device
// is not read back.
#pragma once

#include "dos/int21/dos_name.h"
#include "dos/services.h"

namespace karvo::dos {

class Int21Dos final : public Services {
 public:
  Answer open(const char* name, std::uint8_t mode) override;
  Answer create(const char* name, std::uint16_t attribute) override;
  Answer close(Handle handle) override;
  // Reads every byte into buffer.
  Answer read(Handle handle, void* buffer, std::uint32_t count,
              std::uint8_t** in_place = nullptr) override;
  // Lends no room.
  Answer write(Handle handle, const void* buffer, std::uint32_t count,
               std::uint8_t** room = nullptr) override;
  Answer move_file_position(Handle handle, std::int64_t distance,
                            Origin origin) override;
  Answer device_information(Handle handle) override;
  SameFile same_file(const char* name, NameNumber number) override;
  // DOS has no links, and no other program runs beside this one: what a
  // name reached at the piece check it still reaches when it is opened.
  SameFile same_file_of(Handle, NameNumber) override { return {}; }
  [[noreturn]] void end_process(std::uint8_t status) override;

 private:
  static constexpr int kNoHandle = -1;

  // The file opened for writing last, while it is open: its name as it was
  // opened, the bytes written to it since, and whether that is its size
  // (created, or cut where those bytes end).
  struct WrittenFile {
    int handle = kNoHandle;
    bool disk_file = false;
    bool size_known = false;
    std::uint32_t size = 0;
    CanonicalName name{};
  };
  void begin_written(const Answer& opened, const char* name, bool created);
  // Whether the file, closed, holds the bytes it was given.
  bool holds_what_was_written() const;

  WrittenFile written_{};

  // The handle opened for reading last, and the identity of its file.
  int named_handle_ = kNoHandle;
  CanonicalName named_{};
};

}  // namespace karvo::dos
