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
//   seek on anything else is refused;
// - names come in UTF-8 and reach Windows through its wide calls, so a name
//   is never fitted to a code page, which would make it another file's;
// - a file is never created at the end of a symbolic link that reaches no
//   file: such a name is refused, as its file could be another piece's.
// Windows names are case-insensitive, so a name that differs from a file's
// only in case reaches that file, and the identity check says so: the piece
// check refuses `karvo out3` with OUT3 present. Device names open their
// devices as DOS's do: CON as the input reads the console, NUL is the null
// device.
#include "dos/win32/win32_dos.h"

#include "dos/win32/windows_api.h"

#include <cstring>

#include "dos/win32/wide_name.h"

namespace karvo::dos {
namespace {

constexpr ErrorCode kSharingViolation = 32;
constexpr ErrorCode kLockViolation = 33;
constexpr ErrorCode kFileExists = 80;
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

// Whether a handle may be read and written; both when Windows does not
// say. The standard handles come already open, with access nobody here
// chose.
void granted_access(HANDLE file, OpenFileFacts& facts) {
  facts.readable = facts.writable = true;
  static const auto query = ntdll_function<QueryObject>("NtQueryObject");
  BasicInformation basic{};
  if (query == nullptr ||
      query(file, kBasicInformationClass, &basic, sizeof basic, nullptr) < 0) {
    return;
  }
  facts.readable = (basic.granted_access & kReadAccess) != 0;
  facts.writable = (basic.granted_access & kWriteAccess) != 0;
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
// (The 64-bit index alone is not unique on every file system.)
std::optional<FileIdentity> identity_of(HANDLE file) {
  FileIdentity identity;
  FILE_ID_INFO id{};
  if (::GetFileInformationByHandleEx(file, FileIdInfo, &id, sizeof id)) {
    // Wine answers 0 where it cannot tell the volume.
    if (id.VolumeSerialNumber != 0) identity.volume = id.VolumeSerialNumber;
    static_assert(sizeof id.FileId == sizeof identity.file);
    std::memcpy(identity.file.data(), &id.FileId, identity.file.size());
    return identity;
  }
  BY_HANDLE_FILE_INFORMATION information{};
  if (!::GetFileInformationByHandle(file, &information)) return std::nullopt;
  identity.volume = information.dwVolumeSerialNumber;
  const DWORD index[] = {information.nFileIndexLow, information.nFileIndexHigh};
  std::memcpy(identity.file.data(), index, sizeof index);
  return identity;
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

ErrorCode open_error() {
  return dos_error_of(::GetLastError(), kGeneralFailure);
}

// The name as Windows takes it; none for bytes that are no UTF-8, which
// name no file.
std::optional<std::wstring> wide_name(const char* name) {
  const std::optional<std::u16string> units = utf16_of(name);
  if (!units) return std::nullopt;
  return std::wstring(units->begin(), units->end());
}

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

Win32Dos::Win32Dos(HostIo& host) : HostedDos(host) {
  constexpr DWORD kStandard[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE,
                                 STD_ERROR_HANDLE};
  for (Handle handle = 0; handle <= kStandardError; ++handle) {
    const HANDLE file = ::GetStdHandle(kStandard[handle]);
    if (is_usable(file)) take_standard(handle, file);
  }
}

Win32Dos::~Win32Dos() { close_files(); }

OpenFileFacts Win32Dos::facts_of(HostFile file) {
  OpenFileFacts facts;
  granted_access(file, facts);
  switch (::GetFileType(file)) {
    case FILE_TYPE_DISK:
      facts.kind = HandleKind::kDiskFile;
      facts.identity = identity_of(file);
      break;
    case FILE_TYPE_CHAR:
      facts.kind = is_null_device(file) ? HandleKind::kNullDevice
                                        : HandleKind::kCharacterDevice;
      break;
    default:
      break;
  }
  return facts;
}

Answer Win32Dos::open_file(const char* name, Access access) {
  const std::optional<std::wstring> wide = wide_name(name);
  if (!wide) return Answer::failure(kFileNotFound);
  const DWORD attributes = ::GetFileAttributesW(wide->c_str());
  if (is_directory(attributes) ||
      (access.write && is_read_only_file(attributes))) {
    return Answer::failure(kAccessDenied);
  }
  const DWORD rights =
      (access.read ? GENERIC_READ : 0) | (access.write ? GENERIC_WRITE : 0);
  const HANDLE file =
      ::CreateFileW(wide->c_str(), rights, kShareAll, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Answer::failure(open_error());
  return take_handle(file, access);
}

Answer Win32Dos::create_file(const char* name) {
  const std::optional<std::wstring> wide = wide_name(name);
  if (!wide) return Answer::failure(kFileNotFound);
  const DWORD attributes = ::GetFileAttributesW(wide->c_str());
  if (is_directory(attributes) || is_read_only_file(attributes)) {
    return Answer::failure(kAccessDenied);
  }
  // A name that reaches no file is made where it stands: a symbolic link
  // that reaches none yet would have the file made at its end, which may be
  // another piece's name. Windows gives a link's own attributes, so an
  // existing name is only cut, which fails for a link that reaches no file.
  const DWORD disposition =
      attributes == kNoAttributes ? CREATE_NEW : TRUNCATE_EXISTING;
  const HANDLE file =
      ::CreateFileW(wide->c_str(), GENERIC_WRITE, kShareAll, nullptr,
                    disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Answer::failure(open_error());
  return take_handle(file, Access{false, true});
}

// A handle waits for its writes as it is opened.
bool Win32Dos::ready_for_writing(HostFile) { return true; }

bool Win32Dos::close_file(HostFile file) { return ::CloseHandle(file) != 0; }

// Standard output and standard error are often the one console handle: it
// is closed with the last entry that holds it.
bool Win32Dos::release_standard(HostFile file) {
  return is_standard_file(file) || ::CloseHandle(file) != 0;
}

Answer Win32Dos::cut_at_position(HostFile file) {
  if (!::SetEndOfFile(file)) {
    return Answer::failure(dos_error_of(::GetLastError(), kWriteFault));
  }
  return Answer::of(0);
}

// The null device stays at position 0, as /dev/null does; a pipe or the
// console has no position.
Answer Win32Dos::seek(HostFile file, HandleKind kind, std::int64_t distance,
                      Origin origin) {
  if (kind == HandleKind::kNullDevice) return Answer::of(0);
  if (kind != HandleKind::kDiskFile) return Answer::failure(kInvalidFunction);
  LARGE_INTEGER moved{};
  moved.QuadPart = distance;
  LARGE_INTEGER position{};
  if (!::SetFilePointerEx(
          file, moved, &position,
          origin == Origin::kStart ? FILE_BEGIN : FILE_CURRENT)) {
    return Answer::failure(kInvalidFunction);
  }
  return Answer::of(position.QuadPart);
}

// A name is opened only when it reaches a file at all: the piece check asks
// for every name a piece may have, and most reach none.
std::optional<NamedFile> Win32Dos::file_of_name(const char* name) {
  const std::optional<std::wstring> wide = wide_name(name);
  if (!wide) return std::nullopt;
  const DWORD attributes = ::GetFileAttributesW(wide->c_str());
  if (attributes == kNoAttributes || is_directory(attributes)) {
    return std::nullopt;
  }
  const HANDLE file =
      ::CreateFileW(wide->c_str(), 0, kShareAll | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  const std::optional<FileIdentity> identity = identity_of(file);
  const bool disk_file = ::GetFileType(file) == FILE_TYPE_DISK;
  ::CloseHandle(file);
  if (!identity) return std::nullopt;
  return NamedFile{*identity, disk_file};
}

void Win32Dos::exit_process(std::uint8_t status) { ::ExitProcess(status); }

}  // namespace karvo::dos
