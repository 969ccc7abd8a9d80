// The DOS services the text streams and the exit sequence rest on: one call
// per DOS function, with the answer DOS gives (a value, or an error code).
//
// Handles are DOS handles 0..19; 0-4 are standard input, output, error,
// auxiliary and printer. Nothing above this layer sees a host descriptor.
#pragma once

#include <cstdint>

namespace karvo::dos {

using Handle = std::uint16_t;
using ErrorCode = std::uint16_t;

// DOS error codes the system answers with.
inline constexpr ErrorCode kInvalidFunction = 1;
inline constexpr ErrorCode kFileNotFound = 2;
inline constexpr ErrorCode kPathNotFound = 3;
inline constexpr ErrorCode kTooManyOpenFiles = 4;
inline constexpr ErrorCode kAccessDenied = 5;
inline constexpr ErrorCode kInvalidHandle = 6;
inline constexpr ErrorCode kInvalidAccessCode = 12;
inline constexpr ErrorCode kWriteFault = 29;
inline constexpr ErrorCode kReadFault = 30;
inline constexpr ErrorCode kGeneralFailure = 31;

inline constexpr Handle kStandardInput = 0;
inline constexpr Handle kStandardOutput = 1;
inline constexpr Handle kStandardError = 2;
inline constexpr Handle kAuxiliary = 3;
inline constexpr Handle kPrinter = 4;
// Every open takes the lowest free handle from here on.
inline constexpr Handle kFirstFileHandle = 5;
inline constexpr int kHandleCount = 20;

// 3Dh mode byte: access code in the low bits; sharing mode 0 and
// inheritance are the zero bits.
inline constexpr std::uint8_t kAccessReadOnly = 0;
inline constexpr std::uint8_t kAccessWriteOnly = 1;
inline constexpr std::uint8_t kAccessReadWrite = 2;
inline constexpr std::uint8_t kAccessMask = 0x07;

inline constexpr std::uint16_t kNormalFileAttribute = 0;

// 44h/00h information word.
inline constexpr std::uint16_t kNullDeviceBit = 0x0004;
inline constexpr std::uint16_t kCharacterDeviceBit = 0x0080;

// What may be loaded past the bytes a read leaves in place, and stored and
// loaded past the room a write lends.
inline constexpr std::uint32_t kInPlaceReach = 1024;

enum class Origin : std::uint8_t { kStart = 0, kCurrent = 1 };

// A set of handles: bit h stands for handle h.
using HandleSet = std::uint32_t;
static_assert(kHandleCount <= 32, "a HandleSet holds every handle");
inline constexpr HandleSet handle_bit(Handle handle) {
  return HandleSet{1} << handle;
}

// A name's number in the identity check, which its caller gives: kNoName
// for a name held against no other name, only against the open handles.
using NameNumber = std::int32_t;
inline constexpr NameNumber kNoName = -1;

// What the identity check tells of the very file a name reaches: the
// handles open on it, and the number of the first name asked about before
// that reached the same disk file.
struct SameFile {
  HandleSet handles = 0;
  // kNoName when no numbered name did, or when the services cannot tell.
  NameNumber earlier_name = kNoName;
};

// A DOS answer: error 0 and a value (handle, count, position or
// information word), or a DOS error code.
struct Answer {
  std::int64_t value = 0;
  ErrorCode error = 0;

  [[nodiscard]] bool ok() const { return error == 0; }
  static Answer of(std::int64_t v) { return {v, 0}; }
  static Answer failure(ErrorCode code) { return {0, code}; }
};

class Services {
 public:
  virtual ~Services() = default;

  // 3Dh: open an existing file or device.
  virtual Answer open(const char* name, std::uint8_t mode) = 0;
  // 3Ch: create a file of length 0, or cut an existing one to 0.
  virtual Answer create(const char* name, std::uint16_t attribute) = 0;
  // 3Eh
  virtual Answer close(Handle handle) = 0;
  // 3Fh: 0 bytes at the end of a file. Given in_place, services that hold
  // the file's bytes themselves may leave them where they are rather than
  // copy them into buffer, with the same answer and every other effect the
  // same: *in_place then points to them, they are followed by kInPlaceReach
  // bytes that may be loaded but mean nothing, and they stay there, to be
  // read and never stored into, until the next call on the handle. Services
  // that do not leave *in_place as it is.
  virtual Answer read(Handle handle, void* buffer, std::uint32_t count,
                      std::uint8_t** in_place = nullptr) = 0;
  // 40h: may take fewer bytes than asked, 0 on a full disk; a count of 0
  // cuts a file at its current position. Given room, services that gather
  // the file's bytes themselves may, once they took every byte, point *room
  // to where the caller may store the bytes of its next write on the handle:
  // count bytes, followed by kInPlaceReach bytes that may be stored into and
  // loaded but mean nothing, the caller's until its next call on the handle
  // (a write from there that takes only some of its bytes leaves the others
  // the caller's). A write from there takes its bytes without a copy; the
  // answer and every other effect are the same. Services that do not leave
  // *room as it is.
  virtual Answer write(Handle handle, const void* buffer, std::uint32_t count,
                       std::uint8_t** room = nullptr) = 0;
  // 42h: the new position.
  virtual Answer move_file_position(Handle handle, std::int64_t distance,
                                    Origin origin) = 0;
  // 44h/00h
  virtual Answer device_information(Handle handle) = 0;
  // The identity check of a name: the file's identity is taken once and held
  // against every open handle's and against the disk files that the earlier
  // numbered names reached. A name that reaches no file, and a handle on no
  // file a name can reach (a pipe, say, where the host cannot tell), are in
  // no set.
  virtual SameFile same_file(const char* name, NameNumber number) = 0;
  // The identity check of a file just opened for writing, before anything
  // cuts or writes it: the other handles open on its disk file, and the
  // number of the first earlier numbered handle that was on that file; the
  // file is then held under its own number. A device, and a file the
  // services cannot tell, are in no set.
  virtual SameFile same_file_of(Handle handle, NameNumber number) = 0;
  // 4Ch: the real services never return; a fake records the status.
  virtual void end_process(std::uint8_t status) = 0;
};

}  // namespace karvo::dos
