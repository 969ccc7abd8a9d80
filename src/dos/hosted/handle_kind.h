// What a handle of the DOS services is open on, found once, when the handle
// is taken, and the 44h/00h information word that follows from it.
#pragma once

#include <cstdint>

#include "dos/services.h"

namespace karvo::dos {

enum class HandleKind : std::uint8_t {
  kOther,  // a pipe, or what the host cannot tell
  kDiskFile,
  kCharacterDevice,
  kNullDevice
};

inline Answer information_word(HandleKind kind) {
  switch (kind) {
    case HandleKind::kCharacterDevice:
      return Answer::of(kCharacterDeviceBit);
    case HandleKind::kNullDevice:
      return Answer::of(kCharacterDeviceBit | kNullDeviceBit);
    default:
      return Answer::of(0);
  }
}

}  // namespace karvo::dos
