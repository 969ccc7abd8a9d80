#!/usr/bin/env bash
# Builds warning-free and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
cmake --workflow --preset test
# The whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer.
cmake --workflow --preset sanitize
# And under ThreadSanitizer, which watches the writer thread and the
# program's thread meet.
cmake --workflow --preset tsan
# Each fuzz target for a bounded time, where clang has libFuzzer.
bash scripts/fuzz.sh
# The manual page renders cleanly, and the Debian package installs a karvo
# that cuts the sample.
bash scripts/check_package.sh
