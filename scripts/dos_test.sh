#!/usr/bin/env bash
# dos_test.sh DOS_BUILD LINUX_KARVO
#
# The DOSBox launcher of the table of runs (tests/rows.txt): each row of
# DOSBox runs KARVO.COM (or the probe the row names) in DOSBox, headless,
# and the Linux karvo where the row has a Linux run, and is checked against
# the other run or against its own outcome by tests/tables.sh. Then the
# heap and stack peaks of the probe KPEAKS.COM.
#
# All runs are batched into one launch of DOSBox (a launch costs about
# 0.7 s, a run a few milliseconds), laid out on drive C: as
# scripts/dos_rows.sh has it; DOSBox always exits 0, and each run's status
# comes back through a chain of IF ERRORLEVEL lines, written to a file. A
# row's cell may end with d=KIB: the row's directory is then the root of a
# drive of its own (D:, then E: ...), a tmpfs of KIB KiB that the run fills
# (a FAT image, or mount -freesize, would not give a true one).
# One line per row; the exit status is 1 when a row fails, 2 when the
# script cannot run at all.
set -uo pipefail

if [ $# -ne 2 ]; then
  echo "usage: dos_test.sh DOS_BUILD LINUX_KARVO" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/dosbox.sh
source "$here/dosbox.sh"
# shellcheck source=tests/tables.sh
source "$here/../tests/tables.sh"
# shellcheck source=scripts/dos_rows.sh
source "$here/dos_rows.sh"
probes=(KSMALL KNOHEAP KSTACK KPEAKS KHOLE)
begin_rows dosbox "$1" "$2" "${probes[@]/%/.COM}"
c="$base/c"   # drive C:
mkdir "$c"
for program in KARVO "${probes[@]}"; do cp "$build/$program.COM" "$c/"; done

karvo='C:\KARVO.COM'
dos_drive "$c" dosbox
mounts=("mount c \"$c\"")
letters=(D E F G H I J K L M N O P Q R S T U V W X Y)
disks=()
while IFS='|' read -r name linux cell program options where words tail \
  prepare; do
  drive=()
  read -r -a options <<<"$options"
  for option in "${options[@]}"; do
    case $option in
      d=*)
        letter=${letters[${#disks[@]}]}
        disk="$base/$letter"
        mkdir "$disk"
        if ! mount_small_disk "$disk" "${option#d=}"; then
          skip "$name" "$small_disk_refused"
          continue 2
        fi
        disks+=("$disk")
        mounts+=("mount ${letter,,} \"$disk\"")
        drive=("$letter" "$disk") ;;
      *) echo "FAIL: $name: DOSBox has no option $option"; exit 2 ;;
    esac
  done
  add_row "$name" "$linux" "$cell" "$program" "$where" "$words" "$tail" \
    "$prepare" "${drive[@]}"
done < <(table_rows dosbox)

# The heap and stack peaks of a big run, of 256 pieces and of the usage
# path, each in PEAKS.TXT in its run's directory, each run with the status
# and the number of pieces it must give.
peak_rows=() peak_wants=()
add_run KPEAKS file 'copy_input big' "IN 1000" &&
  peak_rows+=("$row") peak_wants+=("0 31")
add_run KPEAKS file 'copy_input n256' "IN 1" &&
  peak_rows+=("$row") peak_wants+=("0 256")
add_run KPEAKS file "" "" && peak_rows+=("$row") peak_wants+=("255 0")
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
check_rows

# The probe's peaks. Each piece takes again the buffer the one before it
# released, so 256 pieces need no more heap than 31; heap and stack stay
# within the rooms the build's budget reserves, on every path.
problems=()
: >"$c/PEAKS.TXT"
for n in "${!peak_rows[@]}"; do
  row=${peak_rows[n]}
  read -r want_status want_pieces <<<"${peak_wants[n]}"
  got=$(status_of "$c/CAP/$row.ST")
  [ "$got" = "$want_status" ] ||
    problems+=("run $row: status $got, $want_status expected")
  pieces=$(find "$c/$row" -name 'OUT*' | wc -l)
  [ "$pieces" = "$want_pieces" ] ||
    problems+=("run $row made $pieces pieces, $want_pieces expected")
  if [ -f "$c/$row/PEAKS.TXT" ]; then
    tr -d '\r' <"$c/$row/PEAKS.TXT" >>"$c/PEAKS.TXT"
  else
    problems+=("run $row wrote no PEAKS.TXT")
    echo "- - - -" >>"$c/PEAKS.TXT"
  fi
done
echo "heap and stack peaks (bytes) of a big run, 256 pieces, the usage path:" \
  "$(tr '\n' ';' <"$c/PEAKS.TXT")"
read -r -a big < <(sed -n 1p "$c/PEAKS.TXT")
read -r -a many < <(sed -n 2p "$c/PEAKS.TXT")
stack_room=$(sed -n 's/^KARVO_STACK_ROOM:[A-Z]*=//p' "$build/CMakeCache.txt")
heap_room=$(sed -n 's/^KARVO_BUDGET_HEAP_ROOM:[A-Z]*=//p' \
  "$build/CMakeCache.txt")
[[ ${big[1]:-} =~ ^[0-9]+$ && ${many[1]:-} =~ ^[0-9]+$ ]] ||
  problems+=("no peaks were written")
[ "${many[1]:-0}" -le "${big[1]:-0}" ] ||
  problems+=("256 pieces took ${many[1]} bytes of heap, 31 took ${big[1]}")
while read -r _ heap _ stack; do
  [ "$heap" -le "${heap_room:-0}" ] ||
    problems+=("a heap of $heap bytes, room for ${heap_room:-?}")
  [ "$stack" -lt "${stack_room:-0}" ] ||
    problems+=("a stack of $stack bytes, room for ${stack_room:-?}")
done < <(grep -v '^-' "$c/PEAKS.TXT")
report peaks
exit "$failed"
