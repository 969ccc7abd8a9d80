/*
 * Reports a failed condition on standard error, then aborts so that the fuzzer records a crash.
 */
#include <cstdio>
#include <cstdlib>

#include "targets.h"

namespace karvo::fuzz {

void check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "karvo fuzz target: %s\n", what);
  std::abort();
}

}  // namespace karvo::fuzz
