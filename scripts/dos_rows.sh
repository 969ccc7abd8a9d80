#!/usr/bin/env bash
# dos_rows.sh dosbox|freedos KARVO_ROWS DOS_BUILD LINUX_KARVO
#
# The DOS launcher of the table of runs (tests/rows.txt), for DOSBox and for
# FreeDOS: each row of the host runs KARVO.COM (or the probe or test program
# the row names), and the Linux karvo where the row has a Linux run, and
# each run is recorded for the row tests, which judge it against the other
# run or against the row's own outcome (KARVO_ROWS check).
#
# DOSBox runs the DOS build's KARVO.COM and its probes, headless, all rows
# batched into one launch (a launch costs about 0.7 s, a run a few
# milliseconds); DOSBox always exits 0, and each run's status comes back
# through a chain of IF ERRORLEVEL lines (STATUS.BAT, status_batch of
# scripts/dosbox.sh), written to a file. A row with d=KIB has the root of a
# drive of its own (D:, then E: ...) for its directory, a tmpfs of KIB KiB
# that the run fills (a FAT image, or mount -freesize, would not give a true
# one).
#
# FreeDOS (kernel 2040, FreeCOM 0.82 pl 3) boots under qemu, headless, and
# runs the FreeDOS package's KARVO.COM, which the package cpack makes in
# DOS_BUILD unpacks onto drive C: of every boot. A boot costs about a second
# and a run under TCG 8 to 15 times its time in DOSBox, so the large and
# random rows stay in DOSBox, and the rows share boots: one for the rows on
# C:, one for each row with a drive B:, which needs a disk of its own, and
# one for each boot=NAME the rows give. FreeCOM has %ERRORLEVEL%, and
# echoes it: under TCG each line of a batch costs it about 5 ms, and the
# chain 1.7 s a run. Each row's record tells the critical-error prompts of
# its boot. Skipped in one line when qemu, mtools, mkfs.fat, groff or the
# boot floppy is missing: scripts/test.sh provides the tools and says so
# itself, this line is for a run of this script on its own.
#
# A drive C: is a directory on this side that the launcher hands to its DOS
# and whose batch C:\RUN.BAT it has run. Each run has a directory of its
# own, its current directory: C:\Rnn, nn the run's number (@ in the table),
# or the root of another drive. Its standard output goes to C:\CAP\Rnn.TXT
# (or NUL, or CON), its exit status to C:\CAP\Rnn.ST. Names are 8.3 and
# upper-case, and captures are never named like a device (CON.TXT is the
# console). DOS has no standard error to capture. The exit status is 2
# when the script cannot run at all; run by itself, outside CTest, it
# judges every row at the end, a line each, and its status is 1 when a row
# failed.
set -uo pipefail

if [ $# -ne 4 ] || [[ ! $1 =~ ^(dosbox|freedos)$ ]]; then
  echo "usage: dos_rows.sh dosbox|freedos KARVO_ROWS DOS_BUILD LINUX_KARVO" >&2
  exit 2
fi
host=$1
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/tables.sh
source "$here/../tests/tables.sh"
if [ "$host" = dosbox ]; then
  # shellcheck source=scripts/dosbox.sh
  source "$here/dosbox.sh"
  programs=(KARVO KSMALL KNOHEAP KSTACK KPEAKS KHOLE)
else
  # shellcheck source=scripts/tools.sh
  source "$here/tools.sh"
  # shellcheck source=scripts/freedos.sh
  source "$here/freedos.sh"
  if ! freedos_tools; then
    echo "dos_rows.sh: qemu, mtools, mkfs.fat or groff is missing: the FreeDOS rows are skipped"
    exit 0
  fi
  image=$(find_freedos_image)
  case $? in
    1) echo "dos_rows.sh: $image: the FreeDOS rows are skipped"; exit 0 ;;
    2) echo "FAIL: $image"; exit 2 ;;
  esac
  programs=(KARVO KHOLE KHANDLE)
fi
build=$(realpath "$3")
files=("$2" "$4")
for program in "${programs[@]}"; do files+=("$build/$program.COM"); done
for file in "${files[@]}"; do
  if [ ! -f "$file" ]; then
    echo "FAIL: $file does not exist; 'cmake --workflow --preset dos'" \
      "and the ci build make them"
    exit 2
  fi
done
rows_tool=$(realpath "$2")
linux_karvo=$(realpath "$4")
rows=$("$rows_tool" list "$here/../tests/rows.txt" "$host" --build "$build") ||
  exit 2

base=$(records_directory "karvo-$host") ||
  { echo "FAIL: no records directory can be made"; exit 2; }
disks=()
# shellcheck disable=SC2317 # run by the trap
leave() {
  local disk
  for disk in "${disks[@]}"; do umount -l "$disk" 2>/dev/null; done
  forget_records "$base"
}
trap leave EXIT
in="$base/in"
records="$base/$host"
mkdir "$in" "$records"
"$rows_tool" inputs "$in" "$here/../samples/sample.txt" || exit 2

count=0
names=()
declare -A run_number run_drive run_dir

# dos_drive DIR: DIR, made drive C: with C:\CAP and the start of RUN.BAT,
# is the drive of the runs added next ($c, its batch $batch).
dos_drive() {
  c=$1 batch=$1/RUN.BAT
  mkdir -p "$c/CAP"
  printf '@echo off\r\n' >"$batch"
  [ "$host" = freedos ] || status_batch "$c/STATUS.BAT"
}

# add_row NAME LINUX CELL PROGRAM STDOUT WORDS TAIL PREPARE WHERE [DRIVE
# DIR]: the row's run, the next on drive C:, its directory made and
# prepared, and its lines added to the batch; WHERE tells the row's record
# where the launch's own records of it are. The directory is C:\Rnn, or
# with DRIVE the root of that drive, whose files are in DIR. PROGRAM is
# empty for KARVO.COM ($karvo); a probe on C:\ that runs in its place; or,
# with arguments, a test program on C:\ that runs KARVO.COM itself, given
# its arguments, the path of KARVO.COM and the tail. A row with an outcome
# of its own keeps its directory as PREPARE made it.
add_row() {
  local name=$1 program=$4 where=$5 tail=$7 prepare=$8 drive=${10:-}
  local run out program_name arguments
  count=$((count + 1))
  run=$(printf 'R%02d' "$count")
  names+=("$name")
  run_number[$name]=$run run_drive[$name]=$c run_dir[$name]=${11:-$c/$run}
  echo "${run#R}" >"$records/$name.number"
  echo "run $run of $batch; $9" >"$records/$name.where"
  mkdir -p "${run_dir[$name]}"
  (cd "${run_dir[$name]}" && prepare_row "$records/$name" "$in" "$prepare")
  [ "$3" = = ] || cp -a "${run_dir[$name]}" "$base/before/$name"
  case $where in
    file) out="C:\\CAP\\$run.TXT" ;;
    nul) out=NUL ;;
    con) out=CON ;;
    *) echo "FAIL: standard output '$where' is none that DOS has"; exit 2 ;;
  esac
  read -r program_name arguments <<<"$program"
  if [ -z "$program_name" ]; then
    program=$karvo
  elif [ -z "$arguments" ]; then
    program="C:\\$program_name.COM"
  else
    program="C:\\$program_name.COM $arguments $karvo"
  fi
  tail=${tail//@/${run#R}}
  {
    if [ "$drive" ]; then
      printf '%s:\r\ncd \\\r\n' "$drive"
    else
      printf 'cd \\%s\r\n' "$run"
    fi
    # The redirection first: the shell takes one after an open quote for
    # part of the tail.
    printf '>%s %s%s\r\n' "$out" "$program" "${tail:+ $tail}"
    if [ "$host" = freedos ]; then
      printf 'echo %%ERRORLEVEL%% >C:\\CAP\\%s.ST\r\n' "$run"
    else
      printf 'call C:\\STATUS.BAT C:\\CAP\\%s.ST\r\n' "$run"
    fi
    [ -z "$drive" ] || printf 'C:\r\n'
  } >>"$batch"
}

# fail_runs REASON [DRIVE]: every run added (on drive C: DRIVE) is recorded
# as never made, for REASON.
fail_runs() {
  local name
  for name in "${names[@]}"; do
    [ -n "${2:-}" ] && [ "${run_drive[$name]}" != "$2" ] ||
      echo "$1" >"$records/$name.fail"
  done
}

# take_runs: each run's outcome moved from its drive into its record, a
# directory that is a disk of its own copied, with DIR.free beside the
# run's directory DIR, the room left on its disk; and the Linux run made
# where the row has one.
take_runs() {
  local name run capture dir
  for name in "${names[@]}"; do
    run=${run_number[$name]} dir=${run_dir[$name]}
    capture=${run_drive[$name]}/CAP/$run
    if mountpoint -q "$dir"; then
      cp -a "$dir" "$records/$name"
    else
      mv "$dir" "$records/$name"
    fi
    [ ! -f "$dir.free" ] || mv "$dir.free" "$records/$name.free"
    mv "$capture.ST" "$records/$name.status" 2>/dev/null
    [ ! -f "$capture.TXT" ] || mv "$capture.TXT" "$records/$name.out"
  done
  while IFS='|' read -r name linux _ _ _ where words _ prepare; do
    [ "$linux" != - ] || continue
    mkdir "$base/linux/$name"
    (
      cd "$base/linux/$name" || exit 2
      prepare_row "$base/linux/$name" "$in" "$prepare"
      linux_run "$base/linux/$name" "$where" "$words" "$in" "$linux_karvo"
    ) || exit 2
  done <<<"$rows"
}

# dosbox_rows: every row in one launch of DOSBox.
dosbox_rows() {
  local c="$base/c" batch program name linux cell options where words tail
  local prepare option letter disk refused status started
  local karvo='C:\KARVO.COM'
  local -a mounts letters=(D E F G H I J K L M N O P Q R S T U V W X Y) drive
  mkdir "$c"
  for program in "${programs[@]}"; do cp "$build/$program.COM" "$c/"; done
  dos_drive "$c"
  mounts=("mount c \"$c\"")
  while IFS='|' read -r name linux cell program options where words tail \
    prepare; do
    drive=()
    for option in $options; do
      case $option in
        d=*)
          letter=${letters[${#disks[@]}]}
          disk="$base/$letter"
          mkdir "$disk"
          if ! refused=$(mount_small_disk "$disk" "${option#d=}"); then
            echo "$refused" >"$records/$name.skip"
            continue 2
          fi
          disks+=("$disk")
          mounts+=("mount ${letter,,} \"$disk\"")
          drive=("$letter" "$disk") ;;
      esac
    done
    add_row "$name" "$linux" "$cell" "$program" "$where" "$words" "$tail" \
      "$prepare" "DOSBox's log $base/dosbox.log" "${drive[@]}"
  done <<<"$rows"
  printf 'exit\r\n' >>"$batch"

  started=$SECONDS
  dosbox_run "$base" 300000 "${mounts[@]}" 'c:' 'call C:\RUN.BAT'
  status=$?
  echo "DOSBox ran $count rows in $((SECONDS - started)) s"
  if [ "$status" != 0 ]; then
    echo "DOSBox ended with status $status (124: its time limit);" \
      "the end of its log:"
    tail -n 8 "$base/dosbox.log" | sed 's/^/    /'
    fail_runs "DOSBox ended with status $status"
  fi
  for disk in "${disks[@]}"; do disk_free "$disk" >"$disk.free"; done
}

# freedos_rows: the rows in their boots of FreeDOS, each boot's drive C: the
# package unpacked at its root and the test programs beside it.
freedos_rows() {
  local common="$base/common" package boot c batch name linux cell program
  local options where words tail prepare option started booted message
  local karvo='C:\BIN\KARVO.COM' boot_name seen
  local -a boots=() times=() boot_options drive
  local -A boot_of
  mkdir "$common"
  package=$(freedos_package "$build") ||
    { echo "FAIL: cpack could not make the package in $build"; exit 2; }
  (cd "$common" && cmake -E tar xf "$package") ||
    { echo "FAIL: $package cannot be unpacked"; exit 2; }
  [ -f "$common/BIN/KARVO.COM" ] ||
    { echo "FAIL: $(basename "$package") holds no BIN/KARVO.COM"; exit 2; }
  cp "$build/KHOLE.COM" "$build/KHANDLE.COM" "$common/"
  while IFS='|' read -r name linux cell program options where words tail \
    prepare; do
    # A boot's options are those of freedos_run: b= and limit= (timeout=).
    boot_name=rows boot_options=()
    for option in $options; do
      case $option in
        b=*) boot_name=$name boot_options+=("$option") ;;
        boot=*) boot_name=${option#boot=} ;;
        limit=*) boot_options+=("timeout=${option#limit=}") ;;
      esac
    done
    boot=$base/boots/$boot_name
    if [ ! -d "$boot" ]; then
      boots+=("$boot")
      mkdir -p "$boot"
      echo "${boot_options[*]}" >"$boot/options"
      dos_drive "$boot/C"
      cp -r "$common"/. "$boot/C/"
    fi
    c=$boot/C batch=$boot/C/RUN.BAT
    drive=()
    [[ " $options" != *" b="[0-9]* ]] || drive=(B "$boot/B")
    boot_of[$name]=$boot
    seen="the boot's last screen $boot/screen.txt, qemu's log"
    add_row "$name" "$linux" "$cell" "$program" "$where" "$words" "$tail" \
      "$prepare" "$seen $boot/qemu/qemu.log" "${drive[@]}"
  done <<<"$rows"

  started=$SECONDS
  for boot in "${boots[@]}"; do
    read -r -a boot_options <"$boot/options"
    booted=$SECONDS
    if ! message=$(freedos_run "$boot" "$image" "${boot_options[@]}"); then
      echo "$message"
      message=${message%%$'\n'*}
      fail_runs "its boot failed: ${message#freedos_run: }" "$boot/C"
    fi
    times+=("${boot##*/} $((SECONDS - booted)) s")
  done
  for name in "${names[@]}"; do
    cp "${boot_of[$name]}/prompts" "$records/$name.prompts" 2>/dev/null
  done
  message=$(printf '%s, ' "${times[@]}")
  echo "FreeDOS ran $count rows in ${#boots[@]} boots in" \
    "$((SECONDS - started)) s (${message%, })"
}

"${host}_rows"
take_runs
[ -n "${KARVO_ROWS_RECORDS:-}" ] ||
  judge_rows "$rows_tool" "$host" "$base" "$build" || exit 1
