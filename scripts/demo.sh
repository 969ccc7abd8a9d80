#!/usr/bin/env bash
# Builds karvo and cuts the shipped sample into pieces of 100 lines in a
# scratch directory, then shows what it made.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
cd "$root"
cmake --preset release >/dev/null
cmake --build --preset release --target karvo >/dev/null
scratch="$(mktemp -d)"
cd "$scratch"
status=0
"$root/build/release/karvo" "$root/samples/sample.txt" "${1:-100}" || status=$?
echo
echo "exit status $status; pieces in $scratch:"
wc -l OUT* 2>/dev/null || true
exit "$status"
