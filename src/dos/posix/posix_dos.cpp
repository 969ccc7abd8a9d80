// Where Linux and DOS differ, the answers are DOS's:
// - a directory is never opened as a file (access denied);
// - a regular file without its owner's write permission is DOS's read-only
//   file: opening it for writing, or creating over it, is refused with access
//   denied even for the superuser;
// - a 0-byte write cuts a file at its current position and leaves a device
//   or a pipe alone;
// - a full disk is a write of 0 bytes, not an error;
// - a call interrupted by a signal is made again, and a write to a closed
//   pipe or past the file-size limit is an error (SIGPIPE and SIGXFSZ are
//   ignored), not the end of the process;
// - a FIFO, a socket or a directory of a name to be written is refused,
//   and never waited for, as it is opened without blocking and made
//   blocking once it is known to be a file or a device;
// - a file is never created at the end of a symbolic link that reaches no
//   file: such a name is refused, as its file could be another piece's.
#include "dos/posix/posix_dos.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace karvo::dos {
namespace {

constexpr mode_t kCreateMode = 0666;  // less the umask, as the host applies it
// Linux's null device, whatever name reaches it: character device 1:3.
constexpr unsigned kMemoryDevicesMajor = 1;
constexpr unsigned kNullDeviceMinor = 3;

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
  if (error == ENOENT && !directory_of_exists(name)) return kPathNotFound;
  return dos_error_of(error, kGeneralFailure);
}

bool is_read_only_file(const struct stat& status) {
  return S_ISREG(status.st_mode) && (status.st_mode & S_IWUSR) == 0;
}

HandleKind kind_of(const struct stat& status) {
  if (S_ISREG(status.st_mode)) return HandleKind::kDiskFile;
  if (!S_ISCHR(status.st_mode)) return HandleKind::kOther;
  const bool null = major(status.st_rdev) == kMemoryDevicesMajor &&
                    minor(status.st_rdev) == kNullDeviceMinor;
  return null ? HandleKind::kNullDevice : HandleKind::kCharacterDevice;
}

int open_retrying(const char* name, int flags, mode_t mode = 0) {
  int descriptor;
  do {
    descriptor = ::open(name, flags | O_CLOEXEC | O_NOCTTY, mode);
  } while (descriptor < 0 && errno == EINTR);
  return descriptor;
}

// A standard descriptor that is closed, or that the program closes, is held
// on an anonymous inode, so the host never gives its number to a later open,
// and no name reaches it: /dev/stdin, /dev/fd/0 and /proc/self/fd/0 reopen
// what the descriptor holds, and an eventfd cannot be reopened.
void hold_closed(int descriptor) {
  const int placeholder = ::eventfd(0, EFD_CLOEXEC);
  if (placeholder < 0 || placeholder == descriptor) return;
  ::dup3(placeholder, descriptor, O_CLOEXEC);
  ::close(placeholder);
}

FileIdentity identity_of(const struct stat& status) {
  FileIdentity identity;
  identity.volume = static_cast<std::uint64_t>(status.st_dev);
  const auto inode = static_cast<std::uint64_t>(status.st_ino);
  std::memcpy(identity.file.data(), &inode, sizeof inode);
  return identity;
}

}  // namespace

// A descriptor that is not open for the call, or a file that cannot take
// it (ftruncate of what is no regular file), is refused access.
ErrorCode dos_error_of(int error, ErrorCode otherwise) {
  switch (error) {
    case ENOENT:
      return kFileNotFound;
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
    case EBADF:
    case EINVAL:
      return kAccessDenied;
    default:
      return otherwise;
  }
}

PosixDos::PosixDos(HostIo& host) : HostedDos(host) {
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
  for (int descriptor = 0; descriptor <= kStandardError; ++descriptor) {
    if (::fcntl(descriptor, F_GETFD) != -1) {
      take_standard(static_cast<Handle>(descriptor), descriptor);
    } else {
      hold_closed(descriptor);
    }
  }
}

PosixDos::~PosixDos() { close_files(); }

OpenFileFacts PosixDos::facts_of(HostFile file) {
  OpenFileFacts facts;
  const int flags = ::fcntl(file, F_GETFL);
  const int access = flags < 0 ? O_RDWR : flags & O_ACCMODE;
  facts.readable = access != O_WRONLY;
  facts.writable = access != O_RDONLY;
  struct stat status {};
  if (::fstat(file, &status) != 0) return facts;
  facts.identity = identity_of(status);
  facts.kind = kind_of(status);
  return facts;
}

// A file to be written is opened without blocking, so that a FIFO never
// waits for its reader, and made blocking once it is known to be kept.
bool PosixDos::ready_for_writing(HostFile file) {
  return ::fcntl(file, F_SETFL, 0) == 0;
}

Answer PosixDos::open_file(const char* name, Access access) {
  const int flags = !access.write  ? O_RDONLY
                    : !access.read ? O_WRONLY | O_NONBLOCK
                                   : O_RDWR | O_NONBLOCK;
  const int descriptor = open_retrying(name, flags);
  if (descriptor < 0) return Answer::failure(open_error(errno, name));
  struct stat status {};
  if (::fstat(descriptor, &status) != 0 || S_ISDIR(status.st_mode) ||
      (access.write && is_read_only_file(status))) {
    ::close(descriptor);
    return Answer::failure(kAccessDenied);
  }
  return take_handle(descriptor, access);
}

Answer PosixDos::create_file(const char* name) {
  // Refused before the open, which would cut a read-only file for the
  // superuser, and give a FIFO without a reader an error of its own.
  struct stat status {};
  const bool exists = ::stat(name, &status) == 0;
  if (exists &&
      (!may_be_written(kind_of(status)) || is_read_only_file(status))) {
    return Answer::failure(kAccessDenied);
  }
  // A name that reaches no file is made where it stands: a symbolic link
  // that reaches none yet would have the file made at its end, which may be
  // another piece's name.
  const int descriptor = open_retrying(
      name, O_WRONLY | O_CREAT | O_NONBLOCK | (exists ? O_TRUNC : O_EXCL),
      kCreateMode);
  if (descriptor < 0) return Answer::failure(open_error(errno, name));
  return take_handle(descriptor, Access{false, true});
}

// The descriptor is gone even when close reports EINTR: never retried.
bool PosixDos::close_file(HostFile file) {
  return ::close(file) == 0 || errno == EINTR;
}

bool PosixDos::release_standard(HostFile file) {
  hold_closed(file);
  return true;
}

Answer PosixDos::cut_at_position(HostFile file) {
  const off_t position = ::lseek(file, 0, SEEK_CUR);
  int cut;
  do {
    cut = position < 0 ? -1 : ::ftruncate(file, position);
  } while (cut != 0 && errno == EINTR);
  if (cut != 0) return Answer::failure(dos_error_of(errno, kWriteFault));
  return Answer::of(0);
}

// The host decides which files have a position: a pipe or a terminal has
// none, the null device stays at 0.
Answer PosixDos::seek(HostFile file, HandleKind, std::int64_t distance,
                      Origin origin) {
  const int whence = origin == Origin::kStart ? SEEK_SET : SEEK_CUR;
  const off_t position = ::lseek(file, distance, whence);
  if (position < 0) return Answer::failure(kInvalidFunction);
  return Answer::of(position);
}

std::optional<NamedFile> PosixDos::file_of_name(const char* name) {
  struct stat named {};
  if (::stat(name, &named) != 0) return std::nullopt;
  return NamedFile{identity_of(named), kind_of(named) == HandleKind::kDiskFile};
}

void PosixDos::exit_process(std::uint8_t status) { ::_exit(status); }

}  // namespace karvo::dos
