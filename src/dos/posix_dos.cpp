// Where Linux and DOS differ, the answers are DOS's:
// - a directory is never opened as a file (access denied);
// - a regular file without its owner's write permission is DOS's read-only
//   file: opening it for writing, or creating over it, is refused with access
//   denied even for the superuser;
// - a 0-byte write cuts a file at its current position and leaves a device
//   or a pipe alone;
// - a full disk is a write of 0 bytes, not an error;
// - a call interrupted by a signal is made again, and a write to a closed
//   pipe is an error (SIGPIPE is ignored), not the end of the process.
#include "dos/posix_dos.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <new>

namespace karvo::dos {
namespace {

constexpr ErrorCode kInvalidFunction = 1;
constexpr ErrorCode kInvalidAccessCode = 12;
constexpr Handle kFirstFileHandle = 5;
constexpr std::uint8_t kAccessMask = 0x07;
constexpr std::uint8_t kAccessReadWrite = 2;
constexpr mode_t kCreateMode = 0666;  // less the umask, as the host applies it
constexpr mode_t kReadOnlyCreateMode = 0444;
constexpr std::uint16_t kReadOnlyAttribute = 0x01;
const char* const kNullDevice = "/dev/null";

// ENOENT means "path not found" when a directory on the way is missing.
bool directory_of_exists(const char* name) {
  const char* slash = std::strrchr(name, '/');
  if (slash == nullptr) return true;
  const auto length = static_cast<std::size_t>(slash - name);
  if (length >= PATH_MAX) return false;
  char directory[PATH_MAX];
  std::memcpy(directory, name, length);
  directory[length] = '\0';
  struct stat status {};
  return ::stat(length == 0 ? "/" : directory, &status) == 0 &&
         S_ISDIR(status.st_mode);
}

ErrorCode open_error(int error, const char* name) {
  switch (error) {
    case ENOENT:
      return directory_of_exists(name) ? kFileNotFound : kPathNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY:
      return kAccessDenied;
    default:
      return kGeneralFailure;
  }
}

bool is_read_only_file(const struct stat& status) {
  return S_ISREG(status.st_mode) && (status.st_mode & S_IWUSR) == 0;
}

int open_retrying(const char* name, int flags, mode_t mode = 0) {
  int descriptor;
  do {
    descriptor = ::open(name, flags | O_CLOEXEC | O_NOCTTY, mode);
  } while (descriptor < 0 && errno == EINTR);
  return descriptor;
}

// A standard descriptor that is closed, or that the program closes, is held
// on the null device so the host never gives its number to a later open.
void hold_on_null_device(int descriptor) {
  const int null = open_retrying(kNullDevice, O_RDWR);
  if (null < 0) return;
  if (null != descriptor) {
    ::dup2(null, descriptor);
    ::close(null);
  }
}

}  // namespace

PosixDos::PosixDos(HostIo& host) : host_(host) {
  ::signal(SIGPIPE, SIG_IGN);
  for (int descriptor = 0; descriptor <= kStandardError; ++descriptor) {
    if (::fcntl(descriptor, F_GETFD) != -1) {
      attach(entries_[static_cast<std::size_t>(descriptor)], descriptor);
    } else {
      hold_on_null_device(descriptor);
    }
  }
  entries_[kAuxiliary].descriptor = kReserved;
  entries_[kPrinter].descriptor = kReserved;
}

PosixDos::~PosixDos() {
  write_out_all();
  for (std::size_t handle = kFirstFileHandle; handle < entries_.size();
       ++handle) {
    if (entries_[handle].descriptor >= 0) ::close(entries_[handle].descriptor);
  }
}

void PosixDos::attach(Entry& entry, int descriptor) {
  entry.descriptor = descriptor;
  entry.kind = HandleKind::kOther;
  entry.cache.reset();
  // The cache answers without the host, so it must know what the host would
  // refuse.
  const int flags = ::fcntl(descriptor, F_GETFL);
  const int access = flags < 0 ? O_RDWR : flags & O_ACCMODE;
  entry.readable = access != O_WRONLY;
  entry.writable = access != O_RDONLY;
  struct stat status {};
  if (::fstat(descriptor, &status) != 0) return;
  entry.identified = true;
  entry.device = status.st_dev;
  entry.inode = status.st_ino;
  if (S_ISREG(status.st_mode)) {
    entry.kind = HandleKind::kDiskFile;
    // Without memory for a cache the file passes straight through.
    entry.cache.reset(new (std::nothrow) BlockCache(descriptor, host_, ring_));
  } else if (S_ISCHR(status.st_mode)) {
    const bool null = major(status.st_rdev) == 1 && minor(status.st_rdev) == 3;
    entry.kind = null ? HandleKind::kNullDevice : HandleKind::kCharacterDevice;
  }
}

void PosixDos::write_out_all() {
  for (Entry& entry : entries_) {
    if (entry.cache) {
      entry.cache->write_out();
      entry.cache->drop_read_ahead();
    }
  }
}

int PosixDos::descriptor_of(Handle handle) const {
  if (handle >= entries_.size()) return kClosed;
  return entries_[handle].descriptor;
}

std::size_t PosixDos::free_handle() const {
  std::size_t handle = kFirstFileHandle;
  while (handle < entries_.size() && entries_[handle].descriptor != kClosed) {
    ++handle;
  }
  return handle;
}

Answer PosixDos::take_handle(int descriptor) {
  const std::size_t handle = free_handle();
  if (handle == entries_.size()) {
    ::close(descriptor);
    return Answer::failure(kTooManyOpenFiles);
  }
  attach(entries_[handle], descriptor);
  return Answer::of(static_cast<std::int64_t>(handle));
}

Answer PosixDos::open(const char* name, std::uint8_t mode) {
  int flags;
  switch (mode & kAccessMask) {
    case kAccessReadOnly:
      flags = O_RDONLY;
      break;
    case kAccessWriteOnly:
      flags = O_WRONLY;
      break;
    case kAccessReadWrite:
      flags = O_RDWR;
      break;
    default:
      return Answer::failure(kInvalidAccessCode);
  }
  const int descriptor = open_retrying(name, flags);
  if (descriptor < 0) return Answer::failure(open_error(errno, name));
  struct stat status {};
  if (::fstat(descriptor, &status) != 0 || S_ISDIR(status.st_mode) ||
      (flags != O_RDONLY && is_read_only_file(status))) {
    ::close(descriptor);
    return Answer::failure(kAccessDenied);
  }
  return take_handle(descriptor);
}

Answer PosixDos::create(const char* name, std::uint16_t attribute) {
  // Nothing is created or cut when no handle would be left for it.
  if (free_handle() == entries_.size()) {
    return Answer::failure(kTooManyOpenFiles);
  }
  struct stat status {};
  if (::stat(name, &status) == 0 &&
      (S_ISDIR(status.st_mode) || is_read_only_file(status))) {
    return Answer::failure(kAccessDenied);
  }
  const mode_t mode =
      (attribute & kReadOnlyAttribute) != 0 ? kReadOnlyCreateMode : kCreateMode;
  const int descriptor =
      open_retrying(name, O_WRONLY | O_CREAT | O_TRUNC, mode);
  if (descriptor < 0) return Answer::failure(open_error(errno, name));
  return take_handle(descriptor);
}

Answer PosixDos::close(Handle handle) {
  const int descriptor = descriptor_of(handle);
  if (descriptor < 0) return Answer::failure(kInvalidHandle);
  Entry& entry = entries_[handle];
  bool written = true;
  if (entry.cache) {
    written = !entry.cache->write_out().has_value();
    entry.cache->drop_read_ahead();
  }
  entry = Entry{};
  if (handle <= kStandardError) {
    hold_on_null_device(descriptor);
  } else if (::close(descriptor) != 0 && errno != EINTR) {
    // The descriptor is gone even when close reports EINTR: never retried.
    return Answer::failure(kGeneralFailure);
  }
  return written ? Answer::of(0) : Answer::failure(kWriteFault);
}

Answer PosixDos::read(Handle handle, void* buffer, std::uint32_t count) {
  const int descriptor = descriptor_of(handle);
  if (descriptor < 0) return Answer::failure(kInvalidHandle);
  Entry& entry = entries_[handle];
  if (!entry.readable) return Answer::failure(kAccessDenied);
  if (entry.cache) return entry.cache->read(buffer, count);
  return host_.read(descriptor, buffer, count);
}

Answer PosixDos::write(Handle handle, const void* buffer, std::uint32_t count) {
  const int descriptor = descriptor_of(handle);
  if (descriptor < 0) return Answer::failure(kInvalidHandle);
  Entry& entry = entries_[handle];
  if (!entry.writable) return Answer::failure(kAccessDenied);
  if (count == 0) return cut(entry);
  if (entry.kind == HandleKind::kNullDevice) return Answer::of(count);
  if (entry.cache) return entry.cache->write(buffer, count);
  return host_.write(descriptor, buffer, count);
}

// A 0-byte write cuts a regular file at its position and leaves anything
// else alone.
Answer PosixDos::cut(Entry& entry) {
  if (entry.kind != HandleKind::kDiskFile) return Answer::of(0);
  if (entry.cache) {
    if (const auto owed = entry.cache->write_out()) return *owed;
    entry.cache->drop_read_ahead();
  }
  const off_t position = ::lseek(entry.descriptor, 0, SEEK_CUR);
  int cut;
  do {
    cut = position < 0 ? -1 : ::ftruncate(entry.descriptor, position);
  } while (cut != 0 && errno == EINTR);
  if (cut != 0) {
    return Answer::failure(errno == EBADF || errno == EINVAL ? kAccessDenied
                                                             : kWriteFault);
  }
  return Answer::of(0);
}

Answer PosixDos::move_file_position(Handle handle, std::int64_t distance,
                                    Origin origin) {
  const int descriptor = descriptor_of(handle);
  if (descriptor < 0) return Answer::failure(kInvalidHandle);
  Entry& entry = entries_[handle];
  if (entry.cache) {
    entry.cache->hand_over();
    entry.cache->drop_read_ahead();
  }
  const int whence = origin == Origin::kStart ? SEEK_SET : SEEK_CUR;
  const off_t position = ::lseek(descriptor, distance, whence);
  if (position < 0) return Answer::failure(kInvalidFunction);
  return Answer::of(position);
}

// The kind of a handle is found once, when it is taken.
Answer PosixDos::device_information(Handle handle) {
  if (descriptor_of(handle) < 0) return Answer::failure(kInvalidHandle);
  return information_word(entries_[handle].kind);
}

Answer PosixDos::same_file(Handle handle, const char* name) {
  if (descriptor_of(handle) < 0) return Answer::failure(kInvalidHandle);
  const Entry& entry = entries_[handle];
  if (!entry.identified) return Answer::failure(kInvalidHandle);
  struct stat named {};
  if (::stat(name, &named) != 0) return Answer::of(0);
  return Answer::of(entry.device == named.st_dev &&
                    entry.inode == named.st_ino);
}

void PosixDos::end_process(std::uint8_t status) {
  write_out_all();
  ::_exit(status);
}

}  // namespace karvo::dos
