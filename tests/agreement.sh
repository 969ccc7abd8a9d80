#!/usr/bin/env bash
# agreement.sh LINUX_KARVO KARVO_EXE [all|small-disks|others]
#
# The Windows launcher of the table of runs (tests/rows.txt): each row of
# Windows runs under the Linux build and under the Windows build (wine), and
# is checked against the other run or against its own outcome by
# tests/tables.sh. Both runs of a row are made in $base/work, so that a
# path into it is the same text for both, with the same input and
# arguments; the inputs live in a shared directory beside it, which both
# reach by an absolute Unix path (wine through its Z: drive) or a relative
# one. The Linux build's own tests say what the right outcome is; this one
# says that both builds give it, with each row's status checked as well, so
# that a row whose two runs fail the same wrong way does not pass. A row's
# cell may end with d=KIB, $base/work a tmpfs of KIB KiB for each run, or
# fsize=KIB, both runs under that file-size limit.
#
# The last argument chooses the rows: every one (all, without it), only
# those on a small disk, which take root, or the others; CTest runs the two
# as tests of their own, so that the small disks' skip shows in its summary.
# One line per row; the exit status is 1 when a row fails, 2 when the
# script cannot run at all, 77 when a row was skipped and none failed.
set -uo pipefail

if [ $# -lt 2 ] || [ $# -gt 3 ] ||
  [[ ! ${3:-all} =~ ^(all|small-disks|others)$ ]]; then
  echo "usage: agreement.sh LINUX_KARVO KARVO_EXE [all|small-disks|others]" >&2
  exit 2
fi
chosen=${3:-all}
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
set_banner "$linux_karvo"
windows_title=$(host_title "$(dirname "$exe")")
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
  posix_build_note "$base/windows/$row.out" "$windows_title"
}

# run_row ROW LINUX CELL OPTIONS STDOUT WORDS PREPARE: the row's runs, each
# in a fresh $base/work, kept then as $base/SIDE/ROW; false, and a skip
# line, where its small disk cannot be mounted.
run_row() {
  local row=$1 linux=$2 cell=$3 options=$4 where=$5 words=$6 prepare=$7
  local side option disk="" size_limit=""
  local -a option_words
  read -r -a option_words <<<"$options"
  for option in "${option_words[@]}"; do
    case $option in
      d=*) disk=${option#d=} ;;
      fsize=*) size_limit=${option#fsize=} ;;
      *) echo "FAIL: $row: Windows has no option $option"; exit 2 ;;
    esac
  done
  local -a sides=(windows)
  [ "$linux" = - ] || sides=(linux windows)
  # No wine server is to start under the limit.
  if [ -n "$size_limit" ]; then
    bash "$wine_run" --prepare || { echo "FAIL: wine cannot start"; exit 2; }
  fi
  for side in "${sides[@]}"; do
    mkdir "$base/work"
    if [ -n "$disk" ] && ! mount_small_disk "$base/work" "$disk"; then
      rmdir "$base/work"
      skip "$row" "$small_disk_refused"
      return 1
    fi
    (
      cd "$base/work" || exit 2
      prepare_row "$side" "$row" "$prepare"
      [ "$cell" = = ] || [ -e "$base/before/$row" ] ||
        cp -a "$base/work" "$base/before/$row"
      row_arguments "$words"
      [ -z "$size_limit" ] || ulimit -f "$size_limit"
      if [ "$side" = linux ]; then
        linux_run "$row" "$where" "${arguments[@]}"
      else
        windows_run "$row" "$where" "${arguments[@]}"
      fi
    ) || exit 2
    if [ -n "$disk" ]; then
      # What the run left is copied out before the tmpfs goes.
      disk_free "$base/work" >"$base/$side/$row.free"
      cp -a "$base/work" "$base/$side/$row"
      umount "$base/work"
      rmdir "$base/work"
    else
      mv "$base/work" "$base/$side/$row"
    fi
  done
}

while IFS='|' read -r name linux cell _ options where words _ prepare; do
  on_small_disk=no
  [[ " $options " != *" d="* ]] || on_small_disk=yes
  case $chosen:$on_small_disk in
    small-disks:no | others:yes) continue ;;
  esac
  run_row "$name" "$linux" "$cell" "$options" "$where" "$words" \
    "$prepare" || continue
  check_row "$name" "$name" windows "$cell" "$linux"
done < <(table_rows windows)

[ "$failed" = 1 ] || [ "$skipped" = 0 ] || exit 77
exit "$failed"
