/*
 * Answers DOS calls from memory and logs them for a test to examine. A name leads to a shared file
 * object, and an open handle holds that object with a position and access of its own, so linked
 * names and several handles see one content. Most services take one path: count the call, look for
 * a planned fault, run the body if there is none, then log the call with its answer. Close and
 * process end log theirs directly. Memory lent for a handle is overwritten at the next read,
 * write, move or close on it, so those calls must settle it before they use or lend it again.
 */
#include "fake_dos.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace karvo::testing {
namespace {

// The part before the last slash: "a/b/c" gives "a/b", while a name without a slash gives an empty
// string, which path_error takes as needing no directory.
std::string directory_of(const std::string& name) {
  const auto slash = name.rfind('/');
  return slash == std::string::npos ? std::string() : name.substr(0, slash);
}

Call call_of(Function function, dos::Handle handle = 0) {
  Call call;
  call.function = function;
  call.handle = handle;
  return call;
}

}  // namespace

FakeDos::FakeDos() : console_(std::make_shared<FakeFile>()) {
  console_->device = true;
  // The table is sized before any slot is assigned; the slots not filled below stay empty, which
  // is what marks a handle as closed.
  handles_.resize(dos::kHandleCount);
  auto device = [] {
    auto file = std::make_shared<FakeFile>();
    file->device = true;
    return file;
  };
  // Standard input and output share the one console object: reads consume its device_input and
  // writes append to its content. Standard error, below, gets a device of its own, so its text
  // does not turn up in the console output.
  handles_[dos::kStandardInput] =
      OpenFile{console_, 0, dos::kAccessReadOnly, {}};
  handles_[dos::kStandardOutput] =
      OpenFile{console_, 0, dos::kAccessWriteOnly, {}};
  handles_[dos::kStandardError] =
      OpenFile{device(), 0, dos::kAccessWriteOnly, {}};
  // Access 2 is DOS's read and write, so neither the check in read_into nor the one in write_from
  // refuses this handle.
  handles_[dos::kAuxiliary] = OpenFile{device(), 0, 2, {}};
  handles_[dos::kPrinter] = OpenFile{device(), 0, dos::kAccessWriteOnly, {}};
}

void FakeDos::add_file(const std::string& name, const std::string& content,
                       bool read_only) {
  auto file = std::make_shared<FakeFile>();
  file->content = content;
  file->read_only = read_only;
  // A name already present is given a new object. Handles open on the old one, and other names
  // linked to it, keep the old content.
  files_[name] = file;
}

void FakeDos::add_directory(const std::string& name) {
  auto file = std::make_shared<FakeFile>();
  file->directory = true;
  files_[name] = file;
}

void FakeDos::add_device(const std::string& name, const std::string& input) {
  auto file = std::make_shared<FakeFile>();
  file->device = true;
  file->device_input = input;
  files_[name] = file;
}

void FakeDos::add_null_device(const std::string& name) {
  add_device(name);
  files_[name]->null_device = true;
}

void FakeDos::link(const std::string& new_name, const std::string& existing) {
  // Both names hold the same object, so a write through one is seen through the other. The
  // existing name must be present, or at() throws.
  files_[new_name] = files_.at(existing);
}

void FakeDos::link_before_open(const std::string& new_name,
                               const std::string& existing) {
  links_before_open_.emplace_back(new_name, existing);
}

// Runs before the call is counted or checked for a fault, so a planned link is made even when the
// open or create then fails. The target name needs to exist only by this time, not when the link
// was planned.
void FakeDos::make_links_before_open(const std::string& name) {
  for (auto pending = links_before_open_.begin();
       pending != links_before_open_.end();) {
    if (pending->first == name) {
      link(pending->first, pending->second);
      // A planned link is made once and dropped. erase gives the next entry, so the loop must not
      // advance as well.
      pending = links_before_open_.erase(pending);
    } else {
      ++pending;
    }
  }
}

bool FakeDos::exists(const std::string& name) const {
  return files_.count(name) != 0;
}

const std::string& FakeDos::content(const std::string& name) const {
  return files_.at(name)->content;
}

FakeFile& FakeDos::file(const std::string& name) { return *files_.at(name); }

void FakeDos::close_standard_handle(dos::Handle handle) {
  handles_[handle].reset();
}

// Positioned at the end, as `>>` leaves it; `>` leaves an empty file.
void FakeDos::standard_handle_on(dos::Handle handle, const std::string& name) {
  const std::shared_ptr<FakeFile> file = files_.at(name);
  handles_[handle] = OpenFile{file,
                              static_cast<std::int64_t>(file->content.size()),
                              dos::kAccessWriteOnly,
                              {}};
  // Moving the console pointer makes console_output() read the file, and disk_used() start from
  // it. Standard input still holds the former console, so its input must be set before this call.
  if (handle == dos::kStandardOutput) console_ = file;
}

void FakeDos::set_device_information(dos::Handle handle, std::uint16_t word) {
  // The handle must be open. The word is kept with the open handle rather than the file, so it
  // goes when the handle is closed.
  handles_.at(handle)->information = word;
}

void FakeDos::fail_call(std::size_t n, dos::ErrorCode error,
                        bool from_then_on) {
  // An empty function marks a fault that is counted over all calls.
  faults_.push_back({std::nullopt, n, error, from_then_on});
}

void FakeDos::fail_function(Function function, std::size_t n,
                            dos::ErrorCode error, bool from_then_on) {
  faults_.push_back({function, n, error, from_then_on});
}

std::vector<Call> FakeDos::calls_of(Function function) const {
  std::vector<Call> found;
  for (const Call& call : calls_) {
    if (call.function == function) found.push_back(call);
  }
  return found;
}

std::vector<std::uint32_t> FakeDos::write_sizes(dos::Handle handle) const {
  std::vector<std::uint32_t> sizes;
  for (const Call& call : calls_) {
    if (call.function == Function::kWrite && call.handle == handle &&
        call.answer.ok()) {
      // The size asked for, even if fewer bytes were taken; writes that failed are left out.
      sizes.push_back(call.count);
    }
  }
  return sizes;
}

int FakeDos::open_handle_count() const {
  int count = 0;
  // Runs to the table's real size, since a forced handle number may have made it longer than
  // kHandleCount.
  for (std::size_t h = dos::kFirstFileHandle; h < handles_.size(); ++h) {
    if (handles_[h].has_value()) ++count;
  }
  return count;
}

dos::Answer FakeDos::record(Call call) {
  calls_.push_back(call);
  return call.answer;
}

// Must run exactly once for a call and before record(), because it advances the function's own
// count and takes the call's overall number from the log's length. With two calls logged, this one
// is number 3. Clearing the log therefore restarts the overall numbering but not the numbering by
// function. If several faults match, the one planned first gives the error.
std::optional<dos::ErrorCode> FakeDos::injected(Function function) {
  const std::size_t total = calls_.size() + 1;
  const std::size_t own = ++function_counts_[function];
  for (const Fault& fault : faults_) {
    const std::size_t n = fault.function ? own : total;
    if (fault.function && *fault.function != function) continue;
    if (n == fault.n || (fault.from_then_on && n > fault.n)) return fault.error;
  }
  return std::nullopt;
}

// For "out/a", the answer is file not found if "out" is a directory, and path not found if "out"
// is missing or is a plain file. create() also asks this for names that exist, and goes on unless
// the path is what is missing.
dos::ErrorCode FakeDos::path_error(const std::string& name) const {
  const std::string directory = directory_of(name);
  if (directory.empty()) return dos::kFileNotFound;
  const auto found = files_.find(directory);
  return found != files_.end() && found->second->directory ? dos::kFileNotFound
                                                           : dos::kPathNotFound;
}

FakeDos::OpenFile* FakeDos::open_file(dos::Handle handle) {
  if (handle >= handles_.size() || !handles_[handle]) return nullptr;
  return &*handles_[handle];
}

dos::Answer FakeDos::take_handle(std::shared_ptr<FakeFile> file,
                                 std::uint8_t access) {
  if (handle_limit_ && open_handle_count() >= *handle_limit_) {
    return dos::Answer::failure(dos::kTooManyOpenFiles);
  }
  // The limit is checked first, so a refused open leaves the forced number waiting for the next
  // one. The table grows to hold a number past its end: 25 makes a table of 20 slots 26 long. The
  // search below still stops at kHandleCount, so only a forced number lands beyond it.
  if (next_handle_) {
    const dos::Handle h = *next_handle_;
    next_handle_.reset();
    if (h >= handles_.size()) handles_.resize(h + 1U);
    handles_[h] = OpenFile{std::move(file), 0, access, {}};
    return dos::Answer::of(h);
  }
  for (std::size_t h = dos::kFirstFileHandle; h < dos::kHandleCount; ++h) {
    if (!handles_[h]) {
      handles_[h] = OpenFile{std::move(file), 0, access, {}};
      return dos::Answer::of(static_cast<std::int64_t>(h));
    }
  }
  return dos::Answer::failure(dos::kTooManyOpenFiles);
}

// Standard output redirected to a file takes room on the disk like any
// other file.
std::size_t FakeDos::disk_used() const {
  std::size_t used = console_->device ? 0 : console_->content.size();
  // Files are compared by object, not by name, so a 100-byte file with two names counts as 100.
  // Starting with the console's object keeps a file that standard output was redirected to from
  // being counted twice.
  std::vector<const FakeFile*> seen{console_.get()};
  for (const auto& [name, file] : files_) {
    if (file->device || file->directory) continue;
    if (std::find(seen.begin(), seen.end(), file.get()) != seen.end()) continue;
    seen.push_back(file.get());
    used += file->content.size();
  }
  return used;
}

// Every call is recorded with its answer; a fault planned for it answers
// before anything else is looked at.
template <typename Body>
dos::Answer FakeDos::answer(Call call, Body body) {
  // The fault check comes first even for a closed handle or a missing name, so a planned error
  // hides the one the body would give, and the body's effects do not happen.
  if (const auto error = injected(call.function)) {
    call.answer = dos::Answer::failure(*error);
  } else {
    call.answer = body(call);
  }
  return record(call);
}

// A call on a handle that is not open is answered as DOS answers it.
template <typename Body>
dos::Answer FakeDos::answer_on_handle(Call call, Body body) {
  return answer(call, [&](const Call& made) {
    OpenFile* open = open_file(made.handle);
    return open != nullptr ? body(made, *open)
                           : dos::Answer::failure(dos::kInvalidHandle);
  });
}

dos::Answer FakeDos::open(const char* name, std::uint8_t mode) {
  make_links_before_open(name);
  Call call = call_of(Function::kOpen);
  call.name = name;
  call.mode = mode;
  return answer(call, [&](const Call& made) {
    const auto found = files_.find(made.name);
    // Only the low three bits say how the file is accessed; the log keeps the whole mode byte.
    const std::uint8_t access = mode & 0x07;
    if (found == files_.end()) {
      return dos::Answer::failure(path_error(made.name));
    }
    if (found->second->directory ||
        (access != dos::kAccessReadOnly && found->second->read_only)) {
      return dos::Answer::failure(dos::kAccessDenied);
    }
    return take_handle(found->second, access);
  });
}

dos::Answer FakeDos::create(const char* name, std::uint16_t attribute) {
  make_links_before_open(name);
  Call call = call_of(Function::kCreate);
  call.name = name;
  call.mode = static_cast<std::uint8_t>(attribute);
  return answer(call, [&](const Call& made) {
    const auto found = files_.find(made.name);
    if (path_error(made.name) == dos::kPathNotFound) {
      return dos::Answer::failure(dos::kPathNotFound);
    }
    if (found != files_.end() &&
        (found->second->directory || found->second->read_only)) {
      return dos::Answer::failure(dos::kAccessDenied);
    }
    // take_handle tests this limit too, but only after the file has been emptied or its name
    // added. Testing it here leaves the file system untouched when the limit refuses the create.
    if (handle_limit_ && open_handle_count() >= *handle_limit_) {
      return dos::Answer::failure(dos::kTooManyOpenFiles);
    }
    std::shared_ptr<FakeFile> file;
    if (found != files_.end()) {
      file = found->second;
      // The object is emptied rather than replaced, so linked names and handles already open on it
      // see the empty file too. A device keeps the output gathered so far.
      if (!file->device) file->content.clear();
    } else {
      file = std::make_shared<FakeFile>();
      files_[made.name] = file;
    }
    return take_handle(file, dos::kAccessWriteOnly);
  });
}

// A refused close still releases the handle, as the program may not try
// again.
dos::Answer FakeDos::close(dos::Handle handle) {
  take_back_lent(handle);
  Call call = call_of(Function::kClose, handle);
  // Asked here rather than through answer(), which would skip the body on a fault and so leave the
  // handle open.
  const auto error = injected(Function::kClose);
  const bool was_open = open_file(handle) != nullptr;
  if (was_open) handles_[handle].reset();
  if (error) {
    call.answer = dos::Answer::failure(*error);
  } else {
    call.answer = was_open ? dos::Answer::of(0)
                           : dos::Answer::failure(dos::kInvalidHandle);
  }
  return record(call);
}

// Overwrites the memory without freeing it, so a pointer kept too long finds stop bytes instead of
// the old data. Line feed, carriage return and 0x1A take turns, so a scan for any one of them ends
// within three bytes.
void FakeDos::take_back_lent(dos::Handle handle) {
  for (Lent* lent : {&read_bytes_, &write_room_}) {
    const auto found = lent->find(handle);
    if (found == lent->end()) continue;
    std::vector<std::uint8_t>& bytes = found->second;
    for (std::size_t at = 0; at < bytes.size(); ++at) {
      constexpr std::uint8_t kStops[] = {0x0A, 0x0D, 0x1A};
      bytes[at] = kStops[at % 3];
    }
  }
}

std::uint8_t* FakeDos::lend(Lent& lent, dos::Handle handle,
                            std::uint32_t count) {
  const OpenFile* open = open_file(handle);
  if (!lends_ || open == nullptr || open->file->device) return nullptr;
  // The resize may move the memory, and comes before the fill so that new bytes are covered too.
  // If 512 bytes are then asked for and 100 arrive, byte 100 and all after it, through the reach,
  // are stops.
  lent[handle].resize(std::size_t{count} + dos::kInPlaceReach);
  take_back_lent(handle);
  return lent[handle].data();
}

// The same call as a read into the caller's buffer, made into the fake's
// memory.
dos::Answer FakeDos::read(dos::Handle handle, void* buffer, std::uint32_t count,
                          std::uint8_t** in_place) {
  take_back_lent(handle);
  std::uint8_t* const lent =
      in_place != nullptr ? lend(read_bytes_, handle, count) : nullptr;
  // Nothing is lent when lending is off, the handle is closed or it is on a device. The bytes then
  // go to the caller's buffer and *in_place stays as it was, which is how the caller can tell the
  // two apart.
  if (lent == nullptr) return read_into(handle, buffer, count);
  const dos::Answer got = read_into(handle, lent, count);
  if (got.ok()) {
    *in_place = lent;
  } else {
    take_back_lent(handle);
  }
  return got;
}

dos::Answer FakeDos::read_into(dos::Handle handle, void* buffer,
                               std::uint32_t count) {
  Call call = call_of(Function::kRead, handle);
  call.count = count;
  return answer_on_handle(call, [&](const Call&, OpenFile& open) {
    if (open.access == dos::kAccessWriteOnly) {
      return dos::Answer::failure(dos::kAccessDenied);
    }
    std::uint32_t wanted = count;
    // The limit shortens what is delivered, while the log keeps the count asked for.
    if (read_limit_) wanted = std::min(wanted, *read_limit_);
    FakeFile& file = *open.file;
    std::size_t got = 0;
    if (file.device) {
      if (!file.null_device) {
        // Device input is used up as it is read, and once it is gone reads give 0 bytes, as the
        // null device does from the start.
        got = std::min<std::size_t>(wanted, file.device_input.size());
        std::memcpy(buffer, file.device_input.data(), got);
        file.device_input.erase(0, got);
      }
    } else {
      const auto position = static_cast<std::size_t>(open.position);
      // A position at or past the end reads 0 bytes. Without this test the unsigned subtraction
      // would wrap: position 12 in a 10-byte file would seem to have a huge number of bytes left.
      if (position < file.content.size()) {
        got = std::min<std::size_t>(wanted, file.content.size() - position);
        std::memcpy(buffer, file.content.data() + position, got);
        open.position += static_cast<std::int64_t>(got);
      }
    }
    return dos::Answer::of(static_cast<std::int64_t>(got));
  });
}

// A 0-byte write cuts a file at its position, and leaves a device alone.
// The bytes are taken before what was lent is taken back: they may be in
// the room lent, whose bytes not taken stay the caller's.
dos::Answer FakeDos::write(dos::Handle handle, const void* buffer,
                           std::uint32_t count, std::uint8_t** room) {
  Call call = call_of(Function::kWrite, handle);
  call.count = count;
  // The log's copy is also what write_from stores, so the bytes outlive the overwriting of the
  // room they may lie in.
  call.data.assign(static_cast<const char*>(buffer), count);
  const auto* const from = static_cast<const std::uint8_t*>(buffer);
  std::vector<std::uint8_t>& lent = write_room_[handle];
  const bool from_room =
      from >= lent.data() && from < lent.data() + lent.size();
  // The copy must be made before take_back_lent fills the room. Bytes from the caller's own memory
  // are not touched by that, so nothing is kept for them.
  const std::vector<std::uint8_t> kept =
      from_room ? lent : std::vector<std::uint8_t>{};
  take_back_lent(handle);
  const dos::Answer answer = write_from(call);
  // After a partial write the caller still has to hand over the rest from the same room. If 200 of
  // 300 bytes were taken, bytes 200 to 299 must read as they did before the call.
  if (from_room && answer.ok() && answer.value > 0 && answer.value < count) {
    std::copy(kept.begin(), kept.end(), lent.begin());
  }
  // Room is lent only after a write of at least one byte that was taken whole, and it is as large
  // as that write plus the reach. Otherwise *room is left as it was.
  if (room != nullptr && answer.ok() && count > 0 && answer.value == count) {
    if (std::uint8_t* const lent_room = lend(write_room_, handle, count)) {
      *room = lent_room;
    }
  }
  return answer;
}

dos::Answer FakeDos::write_from(const Call& call) {
  const std::uint32_t count = call.count;
  return answer_on_handle(call, [&](const Call& made, OpenFile& open) {
    if (open.access == dos::kAccessReadOnly) {
      return dos::Answer::failure(dos::kAccessDenied);
    }
    FakeFile& file = *open.file;
    const auto position = static_cast<std::size_t>(open.position);
    if (count == 0) {
      if (!file.device && position < file.content.size()) {
        file.content.resize(position);
      }
      return dos::Answer::of(0);
    }
    std::size_t taken = count;
    if (write_limit_) taken = std::min<std::size_t>(taken, *write_limit_);
    if (file.device) {
      if (!file.null_device) file.content.append(made.data, 0, taken);
    } else {
      // The write limit has been applied already, so the disk can only shorten the write further.
      taken = room_for(file, position, taken);
      // Growing first keeps replace() within the string. After a move past the end, the gap up to
      // the position is filled with zero bytes.
      if (file.content.size() < position + taken) {
        file.content.resize(position + taken);
      }
      file.content.replace(position, taken, made.data, 0, taken);
      open.position += static_cast<std::int64_t>(taken);
    }
    return dos::Answer::of(static_cast<std::int64_t>(taken));
  });
}

// Of `wanted` bytes written at the position, those the disk has room for:
// only what grows the file takes room.
std::size_t FakeDos::room_for(const FakeFile& file, std::size_t position,
                              std::size_t wanted) const {
  if (!disk_capacity_) return wanted;
  const std::size_t end = position + wanted;
  const std::size_t growth =
      end > file.content.size() ? end - file.content.size() : 0;
  const std::size_t used = disk_used();
  // Files may already hold more than the capacity, which can be set after they are added; free is
  // then 0 instead of wrapping.
  const std::size_t free = *disk_capacity_ > used ? *disk_capacity_ - used : 0;
  // Bytes that overwrite existing ones need no room. Writing 5 bytes at position 8 of a 10-byte
  // file grows it by 3; with 1 byte free, 5 - (3 - 1) = 3 are taken: two overwritten and one new.
  return growth > free ? wanted - (growth - free) : wanted;
}

dos::Answer FakeDos::move_file_position(dos::Handle handle,
                                        std::int64_t distance,
                                        dos::Origin origin) {
  take_back_lent(handle);
  Call call = call_of(Function::kMoveFilePosition, handle);
  call.distance = distance;
  call.origin = origin;
  return answer_on_handle(call, [&](const Call&, OpenFile& open) {
    if (open.file->device) return dos::Answer::of(0);
    const std::int64_t target =
        origin == dos::Origin::kStart ? distance : open.position + distance;
    // A target before the start is refused and the position stays: from 20, a distance of -30
    // fails, while from 100 it gives 70. A target past the end is accepted.
    if (target < 0) return dos::Answer::failure(dos::kInvalidFunction);
    open.position = target;
    return dos::Answer::of(target);
  });
}

dos::Answer FakeDos::device_information(dos::Handle handle) {
  return answer_on_handle(
      call_of(Function::kDeviceInformation, handle),
      [&](const Call&, OpenFile& open) {
        // A word set by the test wins over what the file is, so a disk file can pose as a device
        // and the reverse.
        if (open.information) return dos::Answer::of(*open.information);
        if (!open.file->device) return dos::Answer::of(0);
        return dos::Answer::of(
            dos::kCharacterDeviceBit |
            (open.file->null_device ? dos::kNullDeviceBit : 0));
      });
}

dos::NameNumber FakeDos::first_of(NumberedFiles& files,
                                  const std::shared_ptr<FakeFile>& file,
                                  dos::NameNumber number) {
  // If a file is first reached as number 3 and then as 5, the first call stores 3 and answers
  // kNoName, and the second answers 3 without storing 5. The table holds the file itself, so its
  // address cannot pass to another file and give a false match.
  const auto earlier =
      std::find_if(files.begin(), files.end(),
                   [&](const auto& held) { return held.first == file; });
  if (earlier != files.end()) return earlier->second;
  files.emplace_back(file, number);
  return dos::kNoName;
}

dos::HandleSet FakeDos::handles_on(
    const std::shared_ptr<FakeFile>& file) const {
  dos::HandleSet handles = 0;
  for (std::size_t handle = 0; handle < handles_.size(); ++handle) {
    if (handles_[handle] && handles_[handle]->file == file) {
      handles |= dos::handle_bit(static_cast<dos::Handle>(handle));
    }
  }
  return handles;
}

dos::SameFile FakeDos::same_file(const char* name, dos::NameNumber number) {
  Call call = call_of(Function::kSameFile);
  call.name = name;
  call.number = number;
  dos::SameFile same;
  const dos::Answer answered = answer(call, [&](const Call& made) {
    const auto found = files_.find(made.name);
    if (found == files_.end()) return dos::Answer::of(0);
    // A device or directory still reports the handles open on it, but is not entered in the table
    // of names.
    same.handles = handles_on(found->second);
    const FakeFile& file = *found->second;
    if (!file.device && !file.directory && number != dos::kNoName) {
      same.earlier_name = first_of(named_files_, found->second, number);
    }
    return dos::Answer::of(same.handles);
  });
  // A planned fault skips the body, and the caller gets an empty result with no sign of the error;
  // only the log shows it.
  return answered.ok() ? same : dos::SameFile{};
}

dos::SameFile FakeDos::same_file_of(dos::Handle handle,
                                    dos::NameNumber number) {
  Call call = call_of(Function::kSameFileOf, handle);
  call.number = number;
  dos::SameFile same;
  const dos::Answer answered =
      answer_on_handle(call, [&](const Call&, OpenFile& open) {
        if (open.file->device || open.file->directory) {
          return dos::Answer::of(0);
        }
        // The handle's own bit is removed, since it is always on its own file and would make any
        // file look shared.
        same.handles = handles_on(open.file) & ~dos::handle_bit(handle);
        if (number != dos::kNoName) {
          same.earlier_name = first_of(opened_files_, open.file, number);
        }
        return dos::Answer::of(same.handles);
      });
  return answered.ok() ? same : dos::SameFile{};
}

// Returns to the caller, so a test can go on and check the status. It does not pass through
// injected(), so no planned fault applies to it, yet its log entry counts in the numbering of
// later calls.
void FakeDos::end_process(std::uint8_t status) {
  Call call = call_of(Function::kEndProcess);
  call.count = status;
  exit_status_ = status;
  record(call);
}

void* FakeAllocator::allocate(std::size_t size, textio::Purpose purpose) {
  const int kind = static_cast<int>(purpose);
  // Refused requests are counted too, and the count runs from construction. With refusal from 2,
  // the first request succeeds and the second and later ones get null; 0 means no refusal.
  const auto request = static_cast<std::size_t>(++requests_[kind]);
  if (refuse_from_[kind] != 0 && request >= refuse_from_[kind]) return nullptr;
  ++held_[kind];
  return std::malloc(size);
}

void FakeAllocator::release(void* memory, textio::Purpose purpose) {
  // The purpose must be the one given to allocate, or the two counts of held memory drift apart.
  --held_[static_cast<int>(purpose)];
  std::free(memory);
}

}  // namespace karvo::testing
