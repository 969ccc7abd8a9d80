#!/usr/bin/env bash
# agreement.sh HOST KARVO_ROWS LINUX_KARVO PROGRAM [RUNNER...]
#
# The launcher of the table of runs (tests/rows.txt) for a host that takes
# words as Linux does: each row of HOST runs under the Linux build and
# under the host's build PROGRAM, which RUNNER runs (wine for windows,
# through scripts/wine_run.sh, and qemu-user for a Linux build of another
# processor), and each run is recorded for the row tests, which judge it
# against the other run or against the row's own outcome (KARVO_ROWS
# check). Both runs of a row are made in $base/work, so that a path into it
# is the same text for both, with the same input and arguments; the inputs
# live in a shared directory beside it, which both reach by an absolute
# Unix path (wine through its Z: drive) or a relative one. The Linux
# build's own tests say what the right outcome is; this one says that both
# builds give it, with each row's status checked as well, so that a row
# whose two runs fail the same wrong way does not pass. A row's cell may
# end with d=KIB, $base/work a tmpfs of KIB KiB for each run, or fsize=KIB,
# both runs under that file-size limit. The exit status is 2 when the
# script cannot run at all; run by itself, outside CTest, it judges every
# row at the end, a line each, and its status is 1 when a row failed.
set -uo pipefail

if [ $# -lt 4 ]; then
  echo "usage: agreement.sh HOST KARVO_ROWS LINUX_KARVO PROGRAM [RUNNER...]" >&2
  exit 2
fi
host=$1
here=$(cd "$(dirname "$0")" && pwd)
for file in "${@:2:3}"; do
  if [ ! -f "$file" ]; then
    echo "FAIL: $file does not exist; the Linux ones come from" \
      "'cmake --preset ci && cmake --build --preset ci'"
    exit 2
  fi
done
rows_tool=$(realpath "$2")
linux_karvo=$(realpath "$3")
host_program=$(realpath "$4")
runner=("${@:5}")
wine_run="$here/../scripts/wine_run.sh"

# shellcheck source=tests/tables.sh
source "$here/tables.sh"
base=$(records_directory "karvo-$host") ||
  { echo "FAIL: no records directory can be made"; exit 2; }
work=$base/work
# shellcheck disable=SC2317 # run by the trap
leave() {
  umount -l "$work" 2>/dev/null
  forget_records "$base"
}
trap leave EXIT
in="$base/in"
mkdir "$in" "$base/$host"
"$rows_tool" inputs "$in" "$here/../samples/sample.txt" || exit 2

# wine's server and services are started before the first row, so that no
# row runs with a cold server.
prepare_host() {
  [ "$host" != windows ] || bash "$wine_run" --prepare ||
    { echo "FAIL: wine cannot start"; exit 2; }
}
prepare_host

# host_run RECORD STDOUT WORDS: the host's program over a row, in the
# current directory, as run_on has it; for the NUL of Windows, through
# cmd's own line: the program by its Windows path, the arguments plain
# words.
host_run() {
  local record=$1 where=$2
  local -a arguments
  mapfile -d '' arguments < <(row_words "$3" "$in")
  if [ "$host" = windows ] && [ "$where" = nul ]; then
    run_on "$record" null "${runner[@]}" cmd /c \
      "Z:${host_program//\//\\} ${arguments[*]} > NUL"
  else
    run_on "$record" "$where" "${runner[@]}" "$host_program" "${arguments[@]}"
  fi
}

# run_row NAME LINUX CELL OPTIONS STDOUT WORDS PREPARE: the row's runs, each
# in a fresh $work, kept then as $base/SIDE/NAME; a row whose small disk
# cannot be mounted is recorded as skipped.
run_row() {
  local name=$1 linux=$2 cell=$3 options=$4 where=$5 words=$6 prepare=$7
  local side option disk="" size_limit="" refused
  local -a option_words
  read -r -a option_words <<<"$options"
  for option in "${option_words[@]}"; do
    case $option in
      d=*) disk=${option#d=} ;;
      fsize=*) size_limit=${option#fsize=} ;;
    esac
  done
  local -a sides=("$host")
  [ "$linux" = - ] || sides=(linux "$host")
  # No wine server is to start under the limit.
  [ -z "$size_limit" ] || prepare_host
  for side in "${sides[@]}"; do
    local record=$base/$side/$name
    mkdir "$work"
    if [ -n "$disk" ] && ! refused=$(mount_small_disk "$work" "$disk"); then
      rmdir "$work"
      echo "$refused" >"$base/$host/$name.skip"
      return
    fi
    (
      cd "$work" || exit 2
      prepare_row "$record" "$in" "$prepare"
      [ "$cell" = = ] || [ -e "$base/before/$name" ] ||
        cp -a "$work" "$base/before/$name"
      [ -z "$size_limit" ] || ulimit -f "$size_limit"
      if [ "$side" = linux ]; then
        linux_run "$record" "$where" "$words" "$in" "$linux_karvo"
      else
        host_run "$record" "$where" "$words"
      fi
    ) || exit 2
    if [ -n "$disk" ]; then
      # What the run left is copied out before the tmpfs goes.
      disk_free "$work" >"$record.free"
      cp -a "$work" "$record"
      umount "$work"
      rmdir "$work"
    else
      mv "$work" "$record"
    fi
  done
}

rows=$("$rows_tool" list "$here/rows.txt" "$host") || exit 2
count=0
while IFS='|' read -r name linux cell _ options where words _ prepare; do
  run_row "$name" "$linux" "$cell" "$options" "$where" "$words" "$prepare"
  count=$((count + 1))
done <<<"$rows"
echo "$host ran $count rows"
[ -n "${KARVO_ROWS_RECORDS:-}" ] ||
  judge_rows "$rows_tool" "$host" "$base" "$(dirname "$host_program")" || exit 1
