// The program writes every chunk with its length, zero bytes included; the
// tests write their texts up to the first zero byte.
#pragma once

#include <cstdint>
#include <cstring>

#include "textio/runtime.h"

namespace karvo::testing {

inline int32_t write_string(textio::Runtime& runtime, const char* text,
                            textio::Stream& stream) {
  return runtime.write_text(text, std::strlen(text), stream);
}

}  // namespace karvo::testing
