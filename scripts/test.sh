#!/usr/bin/env bash
# Builds warning-free and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
cmake --workflow --preset test
# The whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer,
# with assertions on.
cmake --workflow --preset sanitize
# And under ThreadSanitizer, which watches the writer thread and the
# program's thread meet.
cmake --workflow --preset tsan
# And with the portable steps of the chunk copy, which this processor would
# not run otherwise.
cmake --workflow --preset portable
# Each fuzz target for a bounded time, where clang has libFuzzer.
bash scripts/fuzz.sh
# The manual page renders cleanly, and the Debian package installs a karvo
# that cuts the sample.
bash scripts/check_package.sh
