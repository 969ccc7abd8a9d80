// Where Win32 and DOS differ, the answers are DOS's:
// - a directory is never opened as a file (access denied);
// - a file with the read-only attribute is refused for writing, and never
//   created over, by its attribute: Windows under some hosts (wine run by
//   the superuser) would open it;
// - a 0-byte write cuts a disk file at its position and leaves a device or
//   a pipe alone;
// - a full disk is a write of 0 bytes, not an error, and a pipe whose
//   writer has gone reads as its end;
// - only a disk file has a position: the null device stays at 0, and a
//   seek on anything else is refused.
// Windows names are case-insensitive, so a name that differs from a file's
// only in case reaches that file, and the identity check says so: the piece
// check refuses `karvo out3` with OUT3 present. Device names open their
// devices as DOS's do: CON as the input reads the console, NUL is the null
// device.
#include "dos/win32_dos.h"

#include "dos/windows_api.h"

#include <cstring>
#include <new>

namespace karvo::dos {
namespace {

constexpr ErrorCode kInvalidFunction = 1;
constexpr ErrorCode kInvalidAccessCode = 12;
constexpr ErrorCode kSharingViolation = 32;
constexpr ErrorCode kLockViolation = 33;
constexpr ErrorCode kFileExists = 80;
constexpr Handle kFirstFileHandle = 5;
constexpr std::uint8_t kAccessMask = 0x07;
constexpr std::uint8_t kAccessReadWrite = 2;
constexpr std::uint16_t kReadOnlyAttribute = 0x01;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE;

// The two questions Win32 has no call for are asked of ntdll, found at run
// time: which device a character handle is (the null device is one of its
// own), and what access a standard handle was opened with.
constexpr ULONG kDeviceInformationClass = 4;  // FileFsDeviceInformation
constexpr ULONG kNullDeviceType = 0x15;       // FILE_DEVICE_NULL
constexpr ULONG kBasicInformationClass = 0;   // ObjectBasicInformation
constexpr ACCESS_MASK kReadAccess = FILE_READ_DATA;
constexpr ACCESS_MASK kWriteAccess = FILE_WRITE_DATA | FILE_APPEND_DATA;

struct IoStatus {
  union {
    LONG status;
    void* pointer;
  };
  ULONG_PTR information;
};
struct DeviceInformation {
  ULONG type;
  ULONG characteristics;
};
struct BasicInformation {
  ULONG attributes;
  ACCESS_MASK granted_access;
  ULONG counts[12];
};
using QueryVolume = LONG(WINAPI*)(HANDLE, IoStatus*, void*, ULONG, ULONG);
using QueryObject = LONG(WINAPI*)(HANDLE, ULONG, void*, ULONG, ULONG*);

template <typename Function>
Function ntdll_function(const char* name) {
  const HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
  if (ntdll == nullptr) return nullptr;
  return reinterpret_cast<Function>(
      reinterpret_cast<void*>(::GetProcAddress(ntdll, name)));
}

bool is_null_device(HANDLE file) {
  static const auto query =
      ntdll_function<QueryVolume>("NtQueryVolumeInformationFile");
  if (query == nullptr) return false;
  IoStatus status{};
  DeviceInformation device{};
  return query(file, &status, &device, sizeof device,
               kDeviceInformationClass) >= 0 &&
         device.type == kNullDeviceType;
}

// Whether a standard handle may be read and written; both when Windows
// does not say.
void granted_access(HANDLE file, bool& readable, bool& writable) {
  readable = writable = true;
  static const auto query = ntdll_function<QueryObject>("NtQueryObject");
  BasicInformation basic{};
  if (query == nullptr ||
      query(file, kBasicInformationClass, &basic, sizeof basic, nullptr) < 0) {
    return;
  }
  readable = (basic.granted_access & kReadAccess) != 0;
  writable = (basic.granted_access & kWriteAccess) != 0;
}

// A closed standard handle comes as none, or as a value that is no handle.
bool is_usable(HANDLE file) {
  if (file == nullptr || file == INVALID_HANDLE_VALUE) return false;
  ::SetLastError(NO_ERROR);
  return ::GetFileType(file) != FILE_TYPE_UNKNOWN ||
         ::GetLastError() == NO_ERROR;
}

// The identity by the 128-bit identifier, or where the file system has
// none, by the volume's 32-bit serial number and the 64-bit index.
bool identity_of(HANDLE file, std::uint64_t& volume,
                 std::array<std::uint8_t, 16>& identifier) {
  FILE_ID_INFO id{};
  if (::GetFileInformationByHandleEx(file, FileIdInfo, &id, sizeof id)) {
    volume = id.VolumeSerialNumber;
    std::memcpy(identifier.data(), &id.FileId, identifier.size());
    return true;
  }
  BY_HANDLE_FILE_INFORMATION information{};
  if (!::GetFileInformationByHandle(file, &information)) return false;
  volume = information.dwVolumeSerialNumber;
  identifier = {};
  const DWORD index[] = {information.nFileIndexLow, information.nFileIndexHigh};
  std::memcpy(identifier.data(), index, sizeof index);
  return true;
}

constexpr DWORD kNoAttributes = INVALID_FILE_ATTRIBUTES;

bool is_directory(DWORD attributes) {
  return attributes != kNoAttributes &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool is_read_only_file(DWORD attributes) {
  return attributes != kNoAttributes && !is_directory(attributes) &&
         (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

ErrorCode open_error() { return dos_error_of(::GetLastError(), 31); }

}  // namespace

// A name Windows cannot take (a `*` in it, or none at all) reaches no file,
// as such a name does on POSIX; a write-protected medium is read-only.
ErrorCode dos_error_of(std::uint32_t win32_error, ErrorCode otherwise) {
  switch (win32_error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return kFileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:
      return kPathNotFound;
    case ERROR_TOO_MANY_OPEN_FILES:
      return kTooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_PRIVILEGE_NOT_HELD:
      return kAccessDenied;
    case ERROR_SHARING_VIOLATION:
      return kSharingViolation;
    case ERROR_LOCK_VIOLATION:
      return kLockViolation;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return kFileExists;
    default:
      return otherwise;
  }
}

const char* raw_command_line() { return ::GetCommandLineA(); }

std::string program_path() {
  std::string path(MAX_PATH, '\0');
  while (true) {
    const DWORD length = ::GetModuleFileNameA(nullptr, path.data(),
                                              static_cast<DWORD>(path.size()));
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

Win32Dos::Win32Dos(HostIo& host) : host_(host) {
  constexpr DWORD kStandard[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE,
                                 STD_ERROR_HANDLE};
  for (Handle handle = 0; handle <= kStandardError; ++handle) {
    const HANDLE file = ::GetStdHandle(kStandard[handle]);
    if (!is_usable(file)) continue;
    bool readable = false;
    bool writable = false;
    granted_access(file, readable, writable);
    attach(entries_[handle], file, readable, writable);
  }
  entries_[kAuxiliary].state = State::kReserved;
  entries_[kPrinter].state = State::kReserved;
}

Win32Dos::~Win32Dos() {
  write_out_all();
  for (std::size_t handle = kFirstFileHandle; handle < entries_.size();
       ++handle) {
    if (entries_[handle].state == State::kOpen) {
      ::CloseHandle(entries_[handle].file);
    }
  }
}

void Win32Dos::attach(Entry& entry, HostFile file, bool readable,
                      bool writable) {
  entry.state = State::kOpen;
  entry.file = file;
  entry.readable = readable;
  entry.writable = writable;
  entry.kind = HandleKind::kOther;
  entry.identified = false;
  entry.cache.reset();
  switch (::GetFileType(file)) {
    case FILE_TYPE_DISK: {
      entry.kind = HandleKind::kDiskFile;
      entry.identified =
          identity_of(file, entry.identity.volume, entry.identity.file);
      // Without memory for a cache the file passes straight through.
      entry.cache.reset(new (std::nothrow) BlockCache(file, host_, ring_));
      break;
    }
    case FILE_TYPE_CHAR:
      entry.kind = is_null_device(file) ? HandleKind::kNullDevice
                                        : HandleKind::kCharacterDevice;
      break;
    default:
      break;
  }
}

void Win32Dos::write_out_all() {
  for (Entry& entry : entries_) {
    if (entry.cache) {
      entry.cache->write_out();
      entry.cache->drop_read_ahead();
    }
  }
}

Win32Dos::Entry* Win32Dos::open_entry(Handle handle) {
  if (handle >= entries_.size() || entries_[handle].state != State::kOpen) {
    return nullptr;
  }
  return &entries_[handle];
}

std::size_t Win32Dos::free_handle() const {
  std::size_t handle = kFirstFileHandle;
  while (handle < entries_.size() && entries_[handle].state != State::kClosed) {
    ++handle;
  }
  return handle;
}

Answer Win32Dos::take_handle(HostFile file, bool readable, bool writable) {
  const std::size_t handle = free_handle();
  if (handle == entries_.size()) {
    ::CloseHandle(file);
    return Answer::failure(kTooManyOpenFiles);
  }
  attach(entries_[handle], file, readable, writable);
  return Answer::of(static_cast<std::int64_t>(handle));
}

Answer Win32Dos::open(const char* name, std::uint8_t mode) {
  DWORD access;
  switch (mode & kAccessMask) {
    case kAccessReadOnly:
      access = GENERIC_READ;
      break;
    case kAccessWriteOnly:
      access = GENERIC_WRITE;
      break;
    case kAccessReadWrite:
      access = GENERIC_READ | GENERIC_WRITE;
      break;
    default:
      return Answer::failure(kInvalidAccessCode);
  }
  const DWORD attributes = ::GetFileAttributesA(name);
  if (is_directory(attributes) ||
      (access != GENERIC_READ && is_read_only_file(attributes))) {
    return Answer::failure(kAccessDenied);
  }
  const HANDLE file =
      ::CreateFileA(name, access, kShareAll, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Answer::failure(open_error());
  return take_handle(file, access != GENERIC_WRITE, access != GENERIC_READ);
}

Answer Win32Dos::create(const char* name, std::uint16_t attribute) {
  // Nothing is created or cut when no handle would be left for it.
  if (free_handle() == entries_.size()) {
    return Answer::failure(kTooManyOpenFiles);
  }
  const DWORD attributes = ::GetFileAttributesA(name);
  if (is_directory(attributes) || is_read_only_file(attributes)) {
    return Answer::failure(kAccessDenied);
  }
  const DWORD made = (attribute & kReadOnlyAttribute) != 0
                         ? FILE_ATTRIBUTE_READONLY
                         : FILE_ATTRIBUTE_NORMAL;
  const HANDLE file = ::CreateFileA(name, GENERIC_WRITE, kShareAll, nullptr,
                                    CREATE_ALWAYS, made, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Answer::failure(open_error());
  return take_handle(file, false, true);
}

// Standard output and standard error are often the one console handle: a
// standard handle is closed with the last entry that holds it.
Answer Win32Dos::close(Handle handle) {
  Entry* entry = open_entry(handle);
  if (entry == nullptr) return Answer::failure(kInvalidHandle);
  bool written = true;
  if (entry->cache) {
    written = !entry->cache->write_out().has_value();
    entry->cache->drop_read_ahead();
  }
  const HostFile file = entry->file;
  *entry = Entry{};
  bool shared = false;
  for (Handle other = 0; other <= kStandardError; ++other) {
    shared = shared || (entries_[other].state == State::kOpen &&
                        entries_[other].file == file);
  }
  if (!shared && !::CloseHandle(file)) {
    return Answer::failure(kGeneralFailure);
  }
  return written ? Answer::of(0) : Answer::failure(kWriteFault);
}

Answer Win32Dos::read(Handle handle, void* buffer, std::uint32_t count) {
  Entry* entry = open_entry(handle);
  if (entry == nullptr) return Answer::failure(kInvalidHandle);
  if (!entry->readable) return Answer::failure(kAccessDenied);
  if (entry->cache) return entry->cache->read(buffer, count);
  return host_.read(entry->file, buffer, count);
}

Answer Win32Dos::write(Handle handle, const void* buffer, std::uint32_t count) {
  Entry* entry = open_entry(handle);
  if (entry == nullptr) return Answer::failure(kInvalidHandle);
  if (!entry->writable) return Answer::failure(kAccessDenied);
  if (count == 0) return cut(*entry);
  if (entry->kind == HandleKind::kNullDevice) return Answer::of(count);
  if (entry->cache) return entry->cache->write(buffer, count);
  return host_.write(entry->file, buffer, count);
}

Answer Win32Dos::cut(Entry& entry) {
  if (entry.kind != HandleKind::kDiskFile) return Answer::of(0);
  if (entry.cache) {
    if (const auto owed = entry.cache->write_out()) return *owed;
    entry.cache->drop_read_ahead();
  }
  if (!::SetEndOfFile(entry.file)) {
    return Answer::failure(dos_error_of(::GetLastError(), kWriteFault));
  }
  return Answer::of(0);
}

Answer Win32Dos::move_file_position(Handle handle, std::int64_t distance,
                                    Origin origin) {
  Entry* entry = open_entry(handle);
  if (entry == nullptr) return Answer::failure(kInvalidHandle);
  // The null device stays at position 0, as /dev/null does.
  if (entry->kind == HandleKind::kNullDevice) return Answer::of(0);
  if (entry->kind != HandleKind::kDiskFile) {
    return Answer::failure(kInvalidFunction);
  }
  if (entry->cache) {
    entry->cache->hand_over();
    entry->cache->drop_read_ahead();
  }
  LARGE_INTEGER moved{};
  moved.QuadPart = distance;
  LARGE_INTEGER position{};
  if (!::SetFilePointerEx(
          entry->file, moved, &position,
          origin == Origin::kStart ? FILE_BEGIN : FILE_CURRENT)) {
    return Answer::failure(kInvalidFunction);
  }
  return Answer::of(position.QuadPart);
}

// The kind of a handle is found once, when it is taken.
Answer Win32Dos::device_information(Handle handle) {
  const Entry* entry = open_entry(handle);
  if (entry == nullptr) return Answer::failure(kInvalidHandle);
  return information_word(entry->kind);
}

// A handle on no disk file (the console, a pipe) is no file a name
// reaches. A name is opened only when it reaches a file at all: the piece
// check asks for every name a piece may have, and most reach none.
Answer Win32Dos::same_file(Handle handle, const char* name) {
  const Entry* entry = open_entry(handle);
  if (entry == nullptr) return Answer::failure(kInvalidHandle);
  if (!entry->identified) return Answer::of(0);
  const DWORD attributes = ::GetFileAttributesA(name);
  if (attributes == kNoAttributes || is_directory(attributes)) {
    return Answer::of(0);
  }
  const HANDLE file =
      ::CreateFileA(name, 0, kShareAll | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Answer::of(0);
  Identity named;
  const bool known = identity_of(file, named.volume, named.file);
  ::CloseHandle(file);
  return Answer::of(known && named == entry->identity);
}

void Win32Dos::end_process(std::uint8_t status) {
  write_out_all();
  ::ExitProcess(status);
}

}  // namespace karvo::dos
