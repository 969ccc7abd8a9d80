#!/usr/bin/env bash
# Builds karvo for each host and cuts the shipped sample into pieces of 100
# lines (or the size given) in a scratch directory, then shows what it made:
# on Linux, karvo.exe under wine and KARVO.COM in DOSBox. The Windows and
# DOS tools are installed when missing and this runs as root, as for the
# tests; where they cannot be, that host is skipped with a line.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
cd "$root"
source scripts/tools.sh
source scripts/dosbox.sh
size="${1:-100}"
status=0

# show HOST SCRATCH STATUS: what a run made.
show() {
  echo
  echo "$1: exit status $3; pieces in $2:"
  (cd "$2" && wc -l OUT* 2>/dev/null) || true
  echo
}

cmake --preset release >/dev/null
cmake --build --preset release --target karvo >/dev/null
scratch="$(mktemp -d)"
linux=0
(cd "$scratch" && "$root/build/release/karvo" "$root/samples/sample.txt" \
  "$size") || linux=$?
show Linux "$scratch" "$linux"
[ "$linux" = 0 ] || status=$linux

if provide_windows >/dev/null; then
  cmake --preset windows >/dev/null
  cmake --build build/windows --target karvo >/dev/null
  scratch="$(mktemp -d)"
  cp samples/sample.txt "$scratch/"
  windows=0
  (cd "$scratch" && bash "$root/scripts/wine_run.sh" \
    "$root/build/windows/karvo.exe" sample.txt "$size") || windows=$?
  show "Windows, under wine" "$scratch" "$windows"
  [ "$windows" = 0 ] || status=$windows
else
  echo "demo.sh: mingw-w64 and wine are missing and cannot be installed here (root and apt-get needed): the Windows run is skipped"
fi

if provide_dos >/dev/null; then
  cmake --preset dos >/dev/null
  cmake --build build/dos --target karvo >/dev/null
  scratch="$(mktemp -d)"
  mkdir "$scratch/c"
  cp build/dos/KARVO.COM "$scratch/c/"
  cp samples/sample.txt "$scratch/c/SAMPLE.TXT"
  # The console's bytes come back through a file, the status through
  # STATUS.BAT.
  status_batch "$scratch/c/STATUS.BAT"
  printf '@echo off\r\n>C:\\CONSOLE.LOG C:\\KARVO.COM SAMPLE.TXT %s\r\n' \
    "$size" >"$scratch/c/DEMO.BAT"
  printf 'call C:\\STATUS.BAT C:\\STATUS.LOG\r\n' >>"$scratch/c/DEMO.BAT"
  dosbox_run "$scratch" 300000 "mount c \"$scratch/c\"" 'c:' \
    'call DEMO.BAT' 'exit' || true
  cat "$scratch/c/CONSOLE.LOG" 2>/dev/null || true
  dos=$(tr -d '\r\n ' <"$scratch/c/STATUS.LOG" 2>/dev/null || echo none)
  show "DOS, in DOSBox" "$scratch/c" "$dos"
  [ "$dos" = 0 ] || status=1
else
  echo "demo.sh: clang-14, the 32-bit headers or DOSBox are missing and cannot be installed here (root and apt-get needed): the DOS run is skipped"
fi
exit "$status"
