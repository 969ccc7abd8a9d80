#!/usr/bin/env bash
# agreement.sh LINUX_KARVO KARVO_EXE VERSION
#
# VERSION is the one the banner shows (the build's KARVO_VERSION_SHORT).
# The Windows launcher of the table of runs (tests/rows.txt): each row of
# Windows runs under the Linux build and under the Windows build (wine), and
# is checked against the other run or against its own outcome by
# tests/tables.sh. Both runs of a row are made in $base/work, so that a
# path into it is the same text for both, with the same input and
# arguments; the inputs live in a shared directory beside it, which both
# reach by an absolute Unix path (wine through its Z: drive) or a relative
# one. The Linux build's own tests say what the right outcome is; this one
# says that both builds give it, with each row's status checked as well, so
# that a row whose two runs fail the same wrong way does not pass. Then a
# full disk and a file-size limit, where both must stop at the same place.
# One line per row; the exit status is 1 when a row fails, 2 when the
# script cannot run at all.
set -uo pipefail

if [ $# -ne 3 ]; then
  echo "usage: agreement.sh LINUX_KARVO KARVO_EXE VERSION" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
wine_run="$here/../scripts/wine_run.sh"
for program in "$1" "$2"; do
  if [ ! -f "$program" ]; then
    echo "FAIL: $program does not exist; the Linux one comes from" \
      "'cmake --preset ci && cmake --build --preset ci --target karvo'"
    exit 2
  fi
done
linux_karvo=$(realpath "$1")
exe=$(realpath "$2")

# shellcheck source=tests/tables.sh
source "$here/tables.sh"
set_banner "$3"
make_scratch karvo-agree
in="$base/in"
mkdir "$in" "$base/windows"
make_inputs "$in"

# wine's server and services are started before the first row, so that no
# row runs with a cold server.
bash "$wine_run" --prepare || { echo "FAIL: wine cannot start"; exit 2; }

# windows_run ROW STDOUT ARGUMENT...: karvo.exe over a row, in the current
# directory, as run_on has it; for the NUL of Windows, through cmd's own
# line: the program by its Windows path, the arguments plain words.
windows_run() {
  local row=$1 where=$2
  shift 2
  if [ "$where" = nul ]; then
    run_on windows "$row" null bash "$wine_run" cmd /c \
      "Z:${exe//\//\\} $* > NUL"
  else
    run_on windows "$row" "$where" bash "$wine_run" "$exe" "$@"
  fi || return
  posix_build_note "$base/windows/$row.out"
}

# run_row ROW LINUX CELL STDOUT WORDS PREPARE: the row's runs, each in a
# fresh $base/work, kept then as $base/SIDE/ROW.
run_row() {
  local row=$1 linux=$2 cell=$3 where=$4 words=$5 prepare=$6 side
  local -a sides=(windows)
  [ "$linux" = - ] || sides=(linux windows)
  for side in "${sides[@]}"; do
    mkdir "$base/work"
    (
      cd "$base/work" || exit 2
      prepare_row "$side" "$row" "$prepare"
      [ "$cell" = = ] || [ -e "$base/before/$row" ] ||
        cp -a "$base/work" "$base/before/$row"
      row_arguments "$words"
      if [ "$side" = linux ]; then
        linux_run "$row" "$where" "${arguments[@]}"
      else
        windows_run "$row" "$where" "${arguments[@]}"
      fi
    ) || exit 2
    mv "$base/work" "$base/$side/$row"
  done
}

# full_run SIDE ROW ARGUMENT...: the side's run in the current directory.
full_run() {
  local side=$1 row=$2
  shift 2
  if [ "$side" = linux ]; then
    linux_run "$row" file "$@"
  else
    windows_run "$row" file "$@"
  fi
}

while IFS='|' read -r name linux cell _ where words _ prepare; do
  run_row "$name" "$linux" "$cell" "$where" "$words" "$prepare"
  check_row "$name" "$name" windows "$cell" "$linux"
done < <(table_rows windows)

# A full disk: the row's directory a small tmpfs, the input outside it and
# larger than fits. What a run left is copied out before the tmpfs goes.
mkdir "$base/work"
if ! mount_small_disk "$base/work"; then
  echo "ok full_disk # skipped: $small_disk_refused"
else
  umount "$base/work"
  for side in linux windows; do
    mount_small_disk "$base/work" || exit 2
    (cd "$base/work" && full_run "$side" full_disk "$in/too_big" 5000)
    cp -a "$base/work" "$base/$side/full_disk"
    umount "$base/work"
  done
  check_row full_disk full_disk windows = 3
fi
rmdir "$base/work"

# A file-size limit: ulimit -f 2 (2048 bytes), a write error on both, the
# piece a prefix. The wine server is made sure of first, so that none
# starts under the limit.
bash "$wine_run" --prepare || { echo "FAIL: wine cannot start"; exit 2; }
for side in linux windows; do
  mkdir "$base/work"
  (cd "$base/work" && ulimit -f 2 &&
    full_run "$side" file_size_limit "$in/x20" 10)
  mv "$base/work" "$base/$side/file_size_limit"
done
check_row file_size_limit file_size_limit windows = 3

exit "$failed"
