/*
 * Answers the DOS file calls from a table of entries, each pairing a host file with the facts
 * found when it was attached and, for a disk file, a cache. A read or write finds its entry, is
 * refused if the facts rule it out, and then goes to the cache or straight to the host. Calls that
 * depend on the host's own file position, such as a seek, a cut or a close, first have the cache
 * write what it holds and give back what it read ahead.
 */
#include "dos/hosted/hosted_dos.h"

#include <new>
#include <span>

namespace karvo::dos {

std::optional<Access> access_of(std::uint8_t mode) {
  switch (mode & kAccessMask) {
    case kAccessReadOnly:
      return Access{true, false};
    case kAccessWriteOnly:
      return Access{false, true};
    case kAccessReadWrite:
      return Access{true, true};
    default:
      return std::nullopt;
  }
}

Answer HostedDos::open(const char* name, std::uint8_t mode) {
  const std::optional<Access> access = access_of(mode);
  if (!access) return Answer::failure(kInvalidAccessCode);
  return open_file(name, *access);
}

// The program creates only normal files; a host is never asked for another
// kind.
Answer HostedDos::create(const char* name, std::uint16_t attribute) {
  if (attribute != kNormalFileAttribute) return Answer::failure(kAccessDenied);
  // This has to come before create_file, which cuts an existing file: a refusal after it would
  // come when the contents were already gone.
  if (table_full()) return Answer::failure(kTooManyOpenFiles);
  return create_file(name);
}

// No writer thread is left running when the process ends.
void HostedDos::end_process(std::uint8_t status) {
  // The caches queue their last blocks on the ring, so they are emptied while its writer can still
  // take them.
  write_out_all();
  ring_.stop_writer();
  exit_process(status);
}

void HostedDos::attach(Entry& entry, HostFile file,
                       const OpenFileFacts& facts) {
  entry.state = State::kOpen;
  entry.file = file;
  entry.facts = facts;
  // Without memory for a cache the file passes straight through.
  entry.cache.reset(entry.facts.kind == HandleKind::kDiskFile
                        ? new (std::nothrow) BlockCache(file, host_, ring_)
                        : nullptr);
}

void HostedDos::take_standard(Handle handle, HostFile file) {
  attach(entries_[handle], file, facts_of(file));
}

Answer HostedDos::take_handle(HostFile file, Access access) {
  const OpenFileFacts facts = facts_of(file);
  // The file belongs to this method from the call on: each refusal closes it, and the caller must
  // not close it again. The kind is tested first, so ready_for_writing never sees a pipe.
  if (access.write &&
      (!may_be_written(facts.kind) || !ready_for_writing(file))) {
    close_file(file);
    return Answer::failure(kAccessDenied);
  }
  const std::size_t handle = free_handle();
  // An open can get here with a full table, since only create looks for a free handle beforehand.
  if (handle == entries_.size()) {
    close_file(file);
    return Answer::failure(kTooManyOpenFiles);
  }
  attach(entries_[handle], file, facts);
  return Answer::of(static_cast<std::int64_t>(handle));
}

bool HostedDos::is_standard_file(HostFile file) const {
  for (Handle handle = kStandardInput; handle <= kStandardError; ++handle) {
    // A closed entry still has a default HostFile, which could compare equal to a real one, so the
    // state is tested as well.
    if (entries_[handle].state == State::kOpen &&
        entries_[handle].file == file) {
      return true;
    }
  }
  return false;
}

void HostedDos::write_out_all() {
  for (Entry& entry : entries_) {
    if (entry.cache) {
      entry.cache->write_out();
      entry.cache->drop_read_ahead();
    }
  }
}

// The entries stay marked open, so this may run only once, as the last use of the table. Writing
// out first leaves the caches nothing to write to a closed file when they are destroyed later.
void HostedDos::close_files() {
  write_out_all();
  for (std::size_t handle = kFirstFileHandle; handle < entries_.size();
       ++handle) {
    if (entries_[handle].state == State::kOpen) {
      close_file(entries_[handle].file);
    }
  }
}

// The reserved handles 3 and 4 get a null pointer just as closed ones and numbers past the table
// do, so callers answer all three with kInvalidHandle.
HostedDos::Entry* HostedDos::open_entry(Handle handle) {
  if (handle >= entries_.size() || entries_[handle].state != State::kOpen) {
    return nullptr;
  }
  return &entries_[handle];
}

std::size_t HostedDos::free_handle() const {
  std::size_t handle = kFirstFileHandle;
  while (handle < entries_.size() && entries_[handle].state != State::kClosed) {
    ++handle;
  }
  return handle;
}

Answer HostedDos::close(Handle handle) {
  Entry* entry = open_entry(handle);
  if (entry == nullptr) return Answer::failure(kInvalidHandle);
  bool written = true;
  if (entry->cache) {
    // This is the last call that can answer for a write made behind, so its failure is remembered
    // while the handle is let go all the same.
    written = !entry->cache->write_out().has_value();
    entry->cache->drop_read_ahead();
  }
  // Copied out because the reset that follows clears the entry. With the entry cleared first,
  // is_standard_file tells whether another standard handle still holds the file, as when 1 and 2
  // share one.
  const HostFile file = entry->file;
  *entry = Entry{};
  const bool released =
      handle <= kStandardError ? release_standard(file) : close_file(file);
  if (!released) return Answer::failure(kGeneralFailure);
  // A full disk becomes a write fault here as well, since a close has no byte count in which to
  // show it.
  return written ? Answer::of(0) : Answer::failure(kWriteFault);
}

Answer HostedDos::read(Handle handle, void* buffer, std::uint32_t count,
                       std::uint8_t** in_place) {
  Entry* entry = open_entry(handle);
  if (entry == nullptr) return Answer::failure(kInvalidHandle);
  if (!entry->facts.readable) return Answer::failure(kAccessDenied);
  if (entry->cache) return entry->cache->read(buffer, count, in_place);
  return host_.read(entry->file, buffer, count);
}

Answer HostedDos::write(Handle handle, const void* buffer, std::uint32_t count,
                        std::uint8_t** room) {
  Entry* entry = open_entry(handle);
  if (entry == nullptr) return Answer::failure(kInvalidHandle);
  if (!entry->facts.writable) return Answer::failure(kAccessDenied);
  // Tested after the access, so a read-only handle cannot cut its file, and before the cache,
  // which would take 0 bytes as an ordinary write.
  if (count == 0) return cut(*entry);
  if (entry->facts.kind == HandleKind::kNullDevice) return Answer::of(count);
  if (entry->cache) return entry->cache->write(buffer, count, room);
  return host_.write(entry->file, buffer, count);
}

Answer HostedDos::cut(Entry& entry) {
  if (entry.facts.kind != HandleKind::kDiskFile) return Answer::of(0);
  if (entry.cache) {
    // The cut falls at the host's position, which lags behind by the bytes held: with 100 bytes
    // gathered from position 0, cutting first would cut at 0 and not at 100. An owed failure is
    // answered instead of cutting.
    if (const auto owed = entry.cache->write_out()) return *owed;
    entry.cache->drop_read_ahead();
  }
  return cut_at_position(entry.file);
}

Answer HostedDos::move_file_position(Handle handle, std::int64_t distance,
                                     Origin origin) {
  Entry* entry = open_entry(handle);
  if (entry == nullptr) return Answer::failure(kInvalidHandle);
  if (entry->cache) {
    // A relative seek counts from the host's position. After 10 bytes taken from a read-ahead of
    // 65536, the host stands 65526 bytes too far on until drop_read_ahead moves it back. A write
    // failure found here stays held for the next write or the close.
    entry->cache->hand_over();
    entry->cache->drop_read_ahead();
  }
  return seek(entry->file, entry->facts.kind, distance, origin);
}

// The kind of a handle is found once, when it is taken.
Answer HostedDos::device_information(Handle handle) {
  const Entry* entry = open_entry(handle);
  if (entry == nullptr) return Answer::failure(kInvalidHandle);
  return information_word(entry->facts.kind);
}

HandleSet HostedDos::handles_on(const FileIdentity& identity) const {
  HandleSet handles = 0;
  for (std::size_t handle = 0; handle < entries_.size(); ++handle) {
    const Entry& entry = entries_[handle];
    if (entry.state == State::kOpen && entry.facts.identity &&
        entry.facts.identity->is_same_file(identity)) {
      handles |= handle_bit(static_cast<Handle>(handle));
    }
  }
  return handles;
}

// A file already held is not entered again, so its second and third names both get the number of
// the first.
NameNumber HostedDos::NumberedFiles::first_of(const FileIdentity& identity,
                                              NameNumber number) {
  for (const Numbered& held : std::span(files_).first(held_)) {
    if (held.identity.is_same_file(identity)) return held.number;
  }
  if (held_ < files_.size()) files_[held_++] = {number, identity};
  return kNoName;
}

// One identity for the name, held against the handles' identities taken
// when they were opened, and against the disk files earlier names reached.
SameFile HostedDos::same_file(const char* name, NameNumber number) {
  const std::optional<NamedFile> named = file_of_name(name);
  if (!named) return {};
  SameFile same{handles_on(named->identity)};
  // A device still reports its open handles but is never entered in the list. With kNoName the
  // question is about handles alone, and nothing is recorded.
  if (named->disk_file && number != kNoName) {
    same.earlier_name = named_files_.first_of(named->identity, number);
  }
  return same;
}

// The identity the handle's file had when it was opened, which is the file
// that will be written, whatever its name reaches by now.
SameFile HostedDos::same_file_of(Handle handle, NameNumber number) {
  const Entry* entry = open_entry(handle);
  if (entry == nullptr || entry->facts.kind != HandleKind::kDiskFile ||
      !entry->facts.identity) {
    return {};
  }
  const FileIdentity& identity = *entry->facts.identity;
  // The handle's own entry matches its own identity, so its bit is taken out to leave just the
  // other handles on the file.
  SameFile same{handles_on(identity) & ~handle_bit(handle)};
  if (number != kNoName) {
    same.earlier_name = opened_files_.first_of(identity, number);
  }
  return same;
}

}  // namespace karvo::dos
