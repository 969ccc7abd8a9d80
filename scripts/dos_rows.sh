# The rows of the table of runs on a DOS host: what its two launchers,
# scripts/dos_test.sh (DOSBox) and scripts/freedos_test.sh (FreeDOS), share.
# Sourced after tests/tables.sh.
#
# A drive C: is a directory on this side, made by dos_drive, that the
# launcher hands to its DOS and whose batch C:\RUN.BAT it has run. Each run
# has a directory of its own, its current directory: C:\Rnn, nn the run's
# number (@ in the table), or the root of another drive. Its standard output
# goes to C:\CAP\Rnn.TXT (or NUL, or CON), its exit status to C:\CAP\Rnn.ST.
# Names are 8.3 and upper-case, and captures are never named like a device
# (CON.TXT is the console). DOS has no standard error to capture.
#
# DOSBox's shell has no %ERRORLEVEL%: there a chain of IF ERRORLEVEL lines
# writes the status (STATUS.BAT, status_batch of scripts/dosbox.sh). FreeCOM
# has it, and echoes it: under TCG each line of a batch costs FreeCOM about
# 5 ms, and the chain 1.7 s a run.
# shellcheck shell=bash
# shellcheck disable=SC2154 # karvo is the launcher's, arguments row_arguments'

# begin_rows HOST BUILD LINUX_KARVO FILE...: a launcher's start. KARVO.COM,
# karvo.elf and every FILE of the DOS build BUILD and the Linux karvo must
# be there, and the symbols hole_sizes reads, or the launcher cannot run
# (status 2); then dos_host (dosbox or freedos), build and linux_karvo, the
# banner of BUILD's version, the scratch directory $base (left at exit when
# KEEP is set) with $base/HOST, the inputs in $in and the sizes of
# hole_size.
begin_rows() {
  local linux=$3 file
  dos_host=$1
  build=$(realpath "$2")
  shift 3
  for file in "$build/KARVO.COM" "$build/karvo.elf" "${@/#/$build/}" \
    "$linux"; do
    if [ ! -f "$file" ]; then
      echo "FAIL: $file does not exist; 'cmake --workflow --preset dos'" \
        "and the ci build make them"
      exit 2
    fi
  done
  # shellcheck disable=SC2034 # read by linux_run
  linux_karvo=$(realpath "$linux")
  set_banner "$linux_karvo"
  # shellcheck disable=SC2034 # read by take_run
  dos_title=$(host_title "$build")
  make_scratch "karvo-$dos_host"
  mkdir "$base/$dos_host"
  in="$base/in"
  mkdir "$in"
  make_inputs "$in"
  hole_sizes "$build"
}

count=0
entries=()
declare -A run_drive run_dir unmade

# dos_drive DIR SHELL: DIR, made drive C: with C:\CAP and the start of
# RUN.BAT, is the drive of the runs added next ($c, its batch $batch);
# SHELL, dosbox or freecom, is the shell that runs the batch.
dos_drive() {
  c=$1 dos_shell=$2
  batch=$c/RUN.BAT
  mkdir -p "$c/CAP"
  printf '@echo off\r\n' >"$batch"
  [ "$dos_shell" = freecom ] || status_batch "$c/STATUS.BAT"
}

# use_drive DIR: the drive DIR that dos_drive made before is the drive of
# the runs added next.
use_drive() {
  c=$1 batch=$1/RUN.BAT
}

# hole_sizes BUILD: the sizes of memory the table's rows name, in
# paragraphs from the PSP, from the linker's symbols of the DOS build BUILD:
# {image} up to the end of the program's image, {data} up to the end of its
# zeroed data, {least} that and the least room past it that the start-up
# asks for (the word karvo_room_past_data of KARVO.COM). A symbol missing
# ends the launcher with status 2.
declare -A hole_size
hole_sizes() {
  local symbols name room
  local -A address
  symbols=$(nm "$1/karvo.elf") ||
    { echo "FAIL: nm cannot read $1/karvo.elf"; exit 2; }
  for name in karvo_image_end karvo_data_end karvo_room_past_data; do
    address[$name]=$(awk -v name="$name" '$3 == name { print $1 }' \
      <<<"$symbols")
    if [ -z "${address[$name]}" ]; then
      echo "FAIL: $1/karvo.elf has no symbol $name"
      exit 2
    fi
  done
  room=$(od -An -tu2 -j $((16#${address[karvo_room_past_data]} - 256)) -N2 \
    "$1/KARVO.COM")
  hole_size[image]=$(((16#${address[karvo_image_end]} + 15) / 16))
  hole_size[data]=$(((16#${address[karvo_data_end]} + 15) / 16))
  hole_size[least]=$(((16#${address[karvo_data_end]} + room + 15) / 16))
}

# add_run PROGRAM STDOUT PREPARE TAIL [DRIVE DIR]: the next run on drive C:,
# its number in $row (Rnn), its directory made and prepared, and its lines
# added to the batch. The directory is C:\Rnn, or with DRIVE the root of
# that drive, whose files are in DIR. PROGRAM is empty for KARVO.COM, whose
# path the launcher gives in $karvo; a probe on C:\ that runs in its place;
# or, with arguments, a test program on C:\ that runs KARVO.COM itself,
# given its arguments, the path of KARVO.COM and the tail. A size of
# hole_sizes in PROGRAM ({data}, {least-1}) is its number.
add_run() {
  local program=$1 where=$2 prepare=$3 tail=$4 drive=${5:-} name arguments
  local out size
  if [[ $program =~ \{(image|data|least)([+-][0-9]+)?\} ]]; then
    size=$((hole_size[${BASH_REMATCH[1]}] + ${BASH_REMATCH[2]:-0}))
    program=${program/"${BASH_REMATCH[0]}"/$size}
  fi
  count=$((count + 1))
  row=$(printf 'R%02d' "$count")
  run_drive[$row]=$c run_dir[$row]=${6:-$c/$row}
  mkdir -p "${run_dir[$row]}"
  (cd "${run_dir[$row]}" && prepare_row "$dos_host" "$row" "$prepare")
  case $where in
    file) out="C:\\CAP\\$row.TXT" ;;
    nul) out=NUL ;;
    con) out=CON ;;
    *) echo "FAIL: standard output '$where' is none that DOS has"; exit 2 ;;
  esac
  read -r name arguments <<<"$program"
  if [ -z "$name" ]; then
    program=$karvo
  elif [ -z "$arguments" ]; then
    program="C:\\$name.COM"
  else
    program="C:\\$name.COM $arguments $karvo"
  fi
  tail=${tail//@/${row#R}}
  {
    if [ "$drive" ]; then
      printf '%s:\r\ncd \\\r\n' "$drive"
    else
      printf 'cd \\%s\r\n' "$row"
    fi
    # The redirection first: the shell takes one after an open quote for
    # part of the tail.
    printf '>%s %s%s\r\n' "$out" "$program" "${tail:+ $tail}"
    if [ "$dos_shell" = freecom ]; then
      printf 'echo %%ERRORLEVEL%% >C:\\CAP\\%s.ST\r\n' "$row"
    else
      printf 'call C:\\STATUS.BAT C:\\CAP\\%s.ST\r\n' "$row"
    fi
    [ -z "$drive" ] || printf 'C:\r\n'
  } >>"$batch"
}

# add_row NAME LINUX CELL PROGRAM STDOUT WORDS TAIL PREPARE [DRIVE DIR]: a
# row of table_rows added as the next run, for check_rows; a row with an
# outcome of its own keeps its directory as PREPARE made it.
add_row() {
  add_run "$4" "$5" "$8" "$7" "${@:9}"
  [ "$3" = = ] || cp -a "${run_dir[$row]}" "$base/before/$row"
  entries+=("$1|$2|$3|$5|$6|$row|$8")
}

# fail_runs REASON [DRIVE]: every run added (on drive C: DRIVE) fails with
# REASON instead of its checks.
fail_runs() {
  local row
  for row in "${!run_drive[@]}"; do
    [ -n "${2:-}" ] && [ "${run_drive[$row]}" != "$2" ] ||
      unmade[$row]=$1
  done
}

# take_run ROW: the outcome of run ROW moved from its drive to where
# check_row looks for it; a directory that is a disk of its own is copied,
# and DIR.free beside the run's directory DIR, the room left on its disk,
# taken along.
take_run() {
  local row=$1 capture=${run_drive[$1]}/CAP/$1 dir=${run_dir[$1]}
  local record="$base/$dos_host/$1"
  if mountpoint -q "$dir"; then
    cp -a "$dir" "$record"
  else
    mv "$dir" "$record"
  fi
  [ ! -f "$dir.free" ] || mv "$dir.free" "$record.free"
  mv "$capture.ST" "$record.status" 2>/dev/null
  if [ -f "$capture.TXT" ]; then
    mv "$capture.TXT" "$record.out"
    posix_build_note "$record.out" "$dos_title"
  fi
}

# check_rows: the report of each row added, its outcome taken from its
# drive and the Linux run made where it has one, in $base/linux/ROW; a run
# that `unmade` holds a reason for (by its number) fails with that reason.
check_rows() {
  local entry name linux cell where words row prepare
  for entry in "${entries[@]}"; do
    IFS='|' read -r name linux cell where words row prepare <<<"$entry"
    if [ "${unmade[$row]:-}" ]; then
      # shellcheck disable=SC2034 # read by report
      problems=("${unmade[$row]}")
      report "$name"
      continue
    fi
    take_run "$row"
    if [ "$linux" != - ]; then
      mkdir "$base/linux/$row"
      (
        cd "$base/linux/$row" || exit 2
        prepare_row linux "$row" "$prepare"
        row_arguments "$words"
        linux_run "$row" "$where" "${arguments[@]}"
      ) || exit 2
    fi
    check_row "$name" "$row" "$dos_host" "$cell" "$linux" "${row#R}"
  done
}
