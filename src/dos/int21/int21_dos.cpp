#include "dos/int21/int21_dos.h"

#include <cstring>

#include "dos/int21/dos_name.h"
#include "dos/int21/int21.h"

namespace karvo::dos {
namespace {

// A count DOS takes in one call.
constexpr std::uint32_t kLargestCount = 0xFFFF;

Answer answer(bool carry, std::int64_t value, const Registers& r) {
  return carry ? Answer::failure(r.ax) : Answer::of(value);
}

Answer call(Registers r) {
  const bool carry = call_dos(r);
  return answer(carry, r.ax, r);
}

std::uint16_t count_of(std::uint32_t count) {
  return static_cast<std::uint16_t>(count < kLargestCount ? count
                                                          : kLargestCount);
}

// 4Eh's answer, in the disk transfer area: the search's state, the
// attribute, time, date and size, then the entry's name.
struct FoundEntry {
  std::uint8_t before_name[30];
  char name[13];
};

// Read-only, hidden and system files, which open takes as well.
constexpr std::uint16_t kAnyFile = 0x07;

// The canonical name in the normal form; false when the name reaches no
// one file.
bool normal_canonical_name(const char* name, CanonicalName& normal) {
  Registers r{function(0x60)};
  r.si = offset_of(name);
  r.di = offset_of(normal.data());
  if (call_dos(r)) return false;
  to_normal_form(normal);
  return !has_wildcard(normal);
}

// The identity of the file a name reaches, its last part the name of the
// directory entry DOS found for it.
bool identity_of(const char* name, CanonicalName& identity) {
  if (!normal_canonical_name(name, identity)) return false;
  // DOS keeps the transfer area's address after the search: it stays the
  // program's own.
  static FoundEntry found;
  Registers r{function(0x1A), 0, 0, offset_of(&found)};
  call_dos(r);
  r = {function(0x4E), 0, kAnyFile, offset_of(name)};
  return !call_dos(r) && replace_last_part(identity, found.name);
}

}  // namespace

Answer Int21Dos::open(const char* name, std::uint8_t mode) {
  const Answer opened = call({function(0x3D, mode), 0, 0, offset_of(name)});
  if (opened.ok() && (mode & kAccessMask) == kAccessReadOnly) {
    named_handle_ =
        identity_of(name, named_) ? static_cast<int>(opened.value) : kNoHandle;
  } else {
    begin_written(opened, name, false);
  }
  return opened;
}

Answer Int21Dos::create(const char* name, std::uint16_t attribute) {
  const Answer created = call({function(0x3C), 0, attribute, offset_of(name)});
  begin_written(created, name, true);
  return created;
}

// A name too long to keep is not read back.
void Int21Dos::begin_written(const Answer& opened, const char* name,
                             bool created) {
  if (!opened.ok()) return;
  const std::size_t length = std::strlen(name);
  if (length >= written_.name.size()) return;
  written_.handle = static_cast<int>(opened.value);
  written_.disk_file = false;
  written_.size_known = created;
  written_.size = 0;
  std::memcpy(written_.name.data(), name, length + 1);
}

bool Int21Dos::holds_what_was_written() const {
  const Answer reopened = call(
      {function(0x3D, kAccessReadOnly), 0, 0, offset_of(written_.name.data())});
  if (!reopened.ok()) return false;
  const auto handle = static_cast<std::uint16_t>(reopened.value);
  Registers r{function(0x42, 2), handle};
  const bool carry = call_dos(r);
  const std::uint32_t size = std::uint32_t{r.dx} << 16 | r.ax;
  const bool closed = call({function(0x3E), handle}).ok();
  return !carry && closed && size == written_.size;
}

Answer Int21Dos::close(Handle handle) {
  if (handle == named_handle_) named_handle_ = kNoHandle;
  const Answer closed = call({function(0x3E), handle});
  if (handle != written_.handle) return closed;
  written_.handle = kNoHandle;
  if (!closed.ok() || !written_.disk_file || !written_.size_known) {
    return closed;
  }
  return holds_what_was_written() ? closed : Answer::failure(kWriteFault);
}

Answer Int21Dos::read(Handle handle, void* buffer, std::uint32_t count,
                      std::uint8_t**) {
  return call({function(0x3F), handle, count_of(count), offset_of(buffer)});
}

// A write of 0 bytes cuts the file at its position, which is where the
// writes since the open have put it: the program moves the position of a
// file it writes only to where it stands.
Answer Int21Dos::write(Handle handle, const void* buffer, std::uint32_t count,
                       std::uint8_t**) {
  const Answer written =
      call({function(0x40), handle, count_of(count), offset_of(buffer)});
  if (handle == written_.handle && written.ok()) {
    written_.size_known |= count == 0;
    written_.size += static_cast<std::uint32_t>(written.value);
  }
  return written;
}

Answer Int21Dos::move_file_position(Handle handle, std::int64_t distance,
                                    Origin origin) {
  const auto low = static_cast<std::uint32_t>(distance);
  Registers r{function(0x42, static_cast<std::uint8_t>(origin)), handle,
              static_cast<std::uint16_t>(low >> 16),
              static_cast<std::uint16_t>(low)};
  const bool carry = call_dos(r);
  return answer(carry, std::uint32_t{r.dx} << 16 | r.ax, r);
}

Answer Int21Dos::device_information(Handle handle) {
  Registers r{function(0x44, 0x00), handle};
  const bool carry = call_dos(r);
  if (handle == written_.handle && !carry) {
    written_.disk_file = (r.dx & kCharacterDeviceBit) == 0;
  }
  return answer(carry, r.dx, r);
}

SameFile Int21Dos::same_file(const char* name, NameNumber) {
  if (named_handle_ == kNoHandle) return {};
  CanonicalName normal{};
  if (!normal_canonical_name(name, normal) ||
      std::strcmp(normal.data(), named_.data()) != 0) {
    return {};
  }
  return {handle_bit(static_cast<Handle>(named_handle_))};
}

void Int21Dos::end_process(std::uint8_t status) { end_with(status); }

}  // namespace karvo::dos
