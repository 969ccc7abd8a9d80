#!/usr/bin/env bash
# Builds warning-free and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

source scripts/tools.sh

# The wine prefix is made in the background while the Linux builds run.
windows=yes
provide_windows || windows=no
if [ "$windows" = yes ]; then
  bash scripts/wine_run.sh --prepare &
  preparing=$!
else
  echo "test.sh: mingw-w64 and wine are missing and cannot be installed here (root and apt-get needed): the Windows build is skipped"
fi

# The rows of a host that cannot run here are skipped, each test with the
# reason (tests/launch_rows.sh).
dos=yes
provide_dos || dos=no
if [ "$dos" = no ]; then
  reason="clang-14, the 32-bit headers or DOSBox are missing and cannot be installed here (root and apt-get needed)"
  echo "test.sh: $reason: the DOS build is skipped"
  export KARVO_NO_DOSBOX="$reason" KARVO_NO_FREEDOS="$reason"
elif ! provide_freedos; then
  export KARVO_NO_FREEDOS="qemu, mtools or dosfstools are missing and cannot be installed here (root and apt-get needed)"
  echo "test.sh: $KARVO_NO_FREEDOS: the FreeDOS rows are skipped"
fi

# karvo for arm64 and for the big-endian s390x, cross-built and tested
# under qemu-user.
cross=()
for architecture in arm64 s390x; do
  if "provide_$architecture"; then
    cross+=("$architecture")
  else
    echo "test.sh: the $architecture cross compiler or qemu-user is missing and cannot be installed here (root and apt-get needed): the $architecture build is skipped"
  fi
done

# Every tracked C++ file as .clang-format has it.
if ! provide format_tool "clang-format is" clang-format; then
  echo "test.sh: clang-format is missing and cannot be installed here (root and apt-get needed): the format check is skipped"
elif ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "test.sh: not a git checkout, so no list of tracked files: the format check is skipped"
else
  git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror
fi

# Every shell script as shellcheck would have it, with the files each
# sources.
if ! provide shellcheck_tool "shellcheck is" shellcheck; then
  echo "test.sh: shellcheck is missing and cannot be installed here (root and apt-get needed): the shell scripts are not checked"
else
  shellcheck -x scripts/*.sh tests/*.sh bench/*.sh
fi

# KARVO.COM within its size budget first: its rows of the table of runs,
# in DOSBox and, from the FreeDOS package, on FreeDOS under qemu (skipped in
# a line where the boot floppy is missing), are tests of the Linux build's,
# each row against that build's run of it (rows.dosbox.NAME,
# rows.freedos.NAME).
if [ "$dos" = yes ]; then cmake --workflow --preset dos; fi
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
# Each fuzz target for a bounded time, where clang has libFuzzer, which
# keeps one processor busy: the arm64 and s390x builds and their tests run
# beside it, each one's output shown once it is done.
crossing=()
for architecture in "${cross[@]}"; do
  cmake --workflow --preset "$architecture" >"build/$architecture.log" 2>&1 &
  crossing+=("$!")
done
fuzzed=0
bash scripts/fuzz.sh || fuzzed=$?
for at in "${!crossing[@]}"; do
  crossed=0
  wait "${crossing[$at]}" || crossed=$?
  cat "build/${cross[$at]}.log"
  [ "$crossed" -eq 0 ] ||
    { echo "test.sh: the ${cross[$at]} build or its tests failed"; exit 1; }
done
[ "$fuzzed" -eq 0 ] || exit "$fuzzed"
# karvo.exe and its tests under wine, and its agreement with the Linux
# build of the first workflow. Then the manual page renders cleanly, the
# Debian package is lintian-clean and installs a karvo that cuts the sample,
# the Windows ZIP archive holds the program and its manual, and the FreeDOS
# package is laid out as FreeDOS installs it.
if [ "$dos" = yes ]; then export KARVO_DOS_BUILD=build/dos; fi
if [ "$windows" = yes ]; then
  wait "$preparing"
  cmake --workflow --preset windows
  bash scripts/check_package.sh build/windows
else
  bash scripts/check_package.sh
fi
