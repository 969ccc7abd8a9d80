// Print to the console: every message of the program goes through it, to
// standard output on handle 1. Standard output takes its buffering at the
// first print: line buffering with 134 bytes on a character device, full
// buffering with 4096 bytes otherwise, none when no memory can be had.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "textio/format.h"
#include "textio/runtime.h"

namespace karvo::textio {

// The count of characters the format produced (a line feed counts once,
// without the CR put before it), or -1 when a write-out of standard output
// failed during this print.
int32_t print(Runtime& runtime, const char* format,
              std::span<const Value> values);

template <FormatValue... Args>
int32_t print(Runtime& runtime, const char* format, const Args&... values) {
  const std::array<Value, sizeof...(Args)> list{Value(values)...};
  return print(runtime, format, std::span<const Value>(list));
}

}  // namespace karvo::textio
