// The DOS services on DOS itself, over int 21h. DOS keeps the handle table,
// numbers the handles, refuses a read-only file and answers every error
// code; nothing here keeps a table of its own, caches or buffers anything.
//
// The identity of files is their canonical name (60h): DOS gives back no
// name for a handle, so the name is taken when a file is opened for
// reading, and only that handle can be told from another file by name. A
// handle the program did not open this way (a redirected standard output
// above all) is on no file a name reaches. Two names in one directory are
// two directory entries, so two files to DOS: no name is ever told to be the
// file of an earlier one.
#pragma once

#include <array>

#include "dos/services.h"

namespace karvo::dos {

// The longest canonical name 60h gives, with its terminating zero byte.
inline constexpr std::size_t kCanonicalNameSize = 128;
using CanonicalName = std::array<char, kCanonicalNameSize>;

class Int21Dos final : public Services {
 public:
  Answer open(const char* name, std::uint8_t mode) override;
  Answer create(const char* name, std::uint16_t attribute) override;
  Answer close(Handle handle) override;
  Answer read(Handle handle, void* buffer, std::uint32_t count) override;
  Answer write(Handle handle, const void* buffer, std::uint32_t count) override;
  Answer move_file_position(Handle handle, std::int64_t distance,
                            Origin origin) override;
  Answer device_information(Handle handle) override;
  SameFile same_file(const char* name) override;
  [[noreturn]] void end_process(std::uint8_t status) override;

 private:
  static constexpr int kNoHandle = -1;

  // The handle opened for reading last, and the canonical name it was
  // opened by.
  int named_handle_ = kNoHandle;
  CanonicalName named_{};
};

// 60h: the canonical name of a name, or an error code.
Answer canonical_name(const char* name, CanonicalName& canonical);

}  // namespace karvo::dos
