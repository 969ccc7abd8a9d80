#!/usr/bin/env bash
# freedos_test.sh DOS_BUILD LINUX_KARVO
#
# The FreeDOS launcher of the table of runs (tests/rows.txt): each row of
# FreeDOS runs KARVO.COM (or the test program the row names) on FreeDOS
# (kernel 2040, FreeCOM 0.82 pl 3) booted under qemu, headless, and the
# Linux karvo where the row has a Linux run, and is checked against the
# other run or against its own outcome by tests/tables.sh. The program is
# the FreeDOS package's: the package cpack makes in DOS_BUILD is unpacked
# onto drive C: of every boot, and every run is C:\BIN\KARVO.COM, laid out
# as scripts/dos_rows.sh has it.
#
# A boot costs about a second and a run under TCG 8 to 15 times its time in
# DOSBox, so the large and random rows stay in DOSBox and the rows share
# boots: one for the rows on C:, one for each row with a drive B:, which
# needs a disk of its own, and one for the rows in a hole of memory, which
# could halt the machine; a plain run after them in that boot shows DOS
# intact. Then the critical-error prompts of each boot: one where B: is
# write-protected or has no disk, none elsewhere.
# Skipped in one line when qemu, mtools, mkfs.fat, groff or the boot floppy
# is missing: scripts/test.sh provides the tools and says so itself, this
# line is for a run of this script on its own. One line per row; the exit
# status is 1 when a row fails, 2 when the script cannot run at all.
set -uo pipefail

if [ $# -ne 2 ]; then
  echo "usage: freedos_test.sh DOS_BUILD LINUX_KARVO" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/tools.sh
source "$here/tools.sh"
# shellcheck source=scripts/freedos.sh
source "$here/freedos.sh"
if ! freedos_tools; then
  echo "freedos_test.sh: qemu, mtools, mkfs.fat or groff is missing: the FreeDOS rows are skipped"
  exit 0
fi
find_freedos_image
case $? in
  1) echo "freedos_test.sh: $freedos_missing: the FreeDOS rows are skipped"
     exit 0 ;;
  2) echo "FAIL: $freedos_missing"
     exit 2 ;;
esac
# shellcheck source=tests/tables.sh
source "$here/../tests/tables.sh"
# shellcheck source=scripts/dos_rows.sh
source "$here/dos_rows.sh"
begin_rows freedos "$1" "$2" KHOLE.COM KHANDLE.COM
common="$base/common"
mkdir "$common"

# Drive C: of every boot: the package unpacked at its root, the test
# programs beside it.
freedos_package "$build" ||
  { echo "FAIL: cpack could not make the package in $build"; exit 2; }
package=$freedos_package
(cd "$common" && cmake -E tar xf "$package") ||
  { echo "FAIL: $package cannot be unpacked"; exit 2; }
[ -f "$common/BIN/KARVO.COM" ] ||
  { echo "FAIL: $(basename "$package") holds no BIN/KARVO.COM"; exit 2; }
karvo='C:\BIN\KARVO.COM'
cp "$build/KHOLE.COM" "$build/KHANDLE.COM" "$common/"

# use_boot NAME [OPTION...]: the boot NAME, made on first use with the
# options of freedos_run, is the one of the runs added next; its directory
# in $boot.
boots=()
use_boot() {
  boot=$base/boots/$1
  shift
  if [ -d "$boot" ]; then
    use_drive "$boot/C"
    return
  fi
  boots+=("$boot")
  mkdir -p "$boot"
  echo "$*" >"$boot/options"
  dos_drive "$boot/C" freecom
  cp -r "$common"/. "$boot/C/"
}

while IFS='|' read -r name linux cell program options where words tail \
  prepare; do
  read -r -a options <<<"$options"
  for option in "${options[@]}"; do
    [[ $option == b=* ]] ||
      { echo "FAIL: $name: FreeDOS has no option $option"; exit 2; }
  done
  if [ "${program%% *}" = KHOLE ]; then
    use_boot holes timeout=30
  elif [ ${#options[@]} -gt 0 ]; then
    use_boot "$name" "${options[@]}"
  else
    use_boot rows
  fi
  drive=()
  [[ ${options[*]} != *b=[0-9]* ]] || drive=(B "$boot/B")
  add_row "$name" "$linux" "$cell" "$program" "$where" "$words" "$tail" \
    "$prepare" "${drive[@]}"
done < <(table_rows freedos)
if [ -d "$base/boots/holes" ]; then
  use_boot holes
  add_row after_the_holes 0 = "" file "IN 2" "IN 2" "copy_input crlf"
fi

started=$SECONDS
times=()
for boot in "${boots[@]}"; do
  read -r -a boot_options <"$boot/options"
  booted=$SECONDS
  if ! message=$(freedos_run "$boot" "${boot_options[@]}"); then
    echo "$message"
    message=${message%%$'\n'*}
    fail_runs "its boot failed: ${message#freedos_run: }" "$boot/C"
  fi
  times+=("${boot##*/} $((SECONDS - booted)) s")
done
each=$(printf '%s, ' "${times[@]}")
echo "FreeDOS ran $count rows in ${#boots[@]} boots in" \
  "$((SECONDS - started)) s (${each%, })"
check_rows

# Each boot meets the critical-error prompts of its drive B:.
for boot in "${boots[@]}"; do
  read -r machine <"$boot/options"
  wanted=0
  [[ $machine != *,ro* && $machine != *b=none* ]] || wanted=1
  prompts=$(cat "$boot/prompts" 2>/dev/null)
  problems=()
  [ "$prompts" = "$wanted" ] ||
    problems+=("${prompts:-no} critical-error prompts, $wanted expected")
  report "prompts_in_boot_${boot##*/}" "($wanted${machine:+, $machine})"
done
exit "$failed"
