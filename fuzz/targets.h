// The fuzz targets. Each takes one input, derives everything it does from
// those bytes alone, and stops the process through check() when the program
// and the target's model disagree; libFuzzer runs them from entry.cpp, and
// the regression test replays the corpus and every past finding through
// them in each build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace karvo::fuzz {

using Input = std::span<const std::uint8_t>;

// One function for each name of fuzz/targets.txt.
#define KARVO_EACH_FUZZ_TARGET(name) void name(Input input);
#include "fuzz_target_list.h"
#undef KARVO_EACH_FUZZ_TARGET

// Reports what broke and aborts, so that the fuzzer keeps the input.
void check(bool holds, const char* what);

// Reads the input from the front: fixed-size fields first, the rest last.
class Reader {
 public:
  explicit Reader(Input input) : input_(input) {}

  std::uint8_t byte() {
    if (next_ == input_.size()) return 0;
    return input_[next_++];
  }
  std::uint32_t word() {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= std::uint32_t{byte()} << (8 * i);
    return value;
  }
  Input take(std::size_t count) {
    count = count < input_.size() - next_ ? count : input_.size() - next_;
    const Input taken = input_.subspan(next_, count);
    next_ += count;
    return taken;
  }
  Input rest() { return take(input_.size() - next_); }

 private:
  Input input_;
  std::size_t next_ = 0;
};

}  // namespace karvo::fuzz
