#!/usr/bin/env bash
# Time of KARVO.COM in DOSBox on 2 MB of text:
#   bash bench/dos_run.sh [DOS_BUILD [CYCLES]]
# DOS_BUILD is the dos preset's build tree (build/dos), CYCLES DOSBox's
# fixed cycles per millisecond (300000; about a fast 486 is 30000). Cuts a
# 2,028,800-byte input of 60,000 CR LF lines into pieces of 1000 lines,
# standard output to a file and to NUL, three launches each, and prints the
# median wall time of a launch less that of an empty launch.
set -euo pipefail
# shellcheck source=scripts/dosbox.sh
source "$(dirname "$0")/../scripts/dosbox.sh"
build=$(realpath "${1:-build/dos}")
cycles=${2:-300000}
[ -f "$build/KARVO.COM" ] || { echo "bench: no $build/KARVO.COM" >&2; exit 1; }
command -v dosbox >/dev/null || { echo "bench: dosbox is missing" >&2; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/c"
cp "$build/KARVO.COM" "$scratch/c/"
awk 'BEGIN { for (n = 1; n <= 60000; n++) printf "%d %s\r\n", n,
  substr("abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz", 1, n % 53) }' \
  >"$scratch/c/BIG"
printf '@echo off\r\n' >"$scratch/c/NONE.BAT"
printf '@echo off\r\n>C:\\CAP.TXT C:\\KARVO.COM BIG 1000\r\n' >"$scratch/c/TOFILE.BAT"
printf '@echo off\r\n>NUL C:\\KARVO.COM BIG 1000\r\n' >"$scratch/c/TONUL.BAT"

# launch BATCH: the wall time of one launch that runs it, in milliseconds.
launch() {
  rm -f "$scratch"/c/OUT*
  local start end
  start=$(date +%s%N)
  dosbox_run "$scratch" "$cycles" "mount c \"$scratch/c\"" 'c:' \
    "call $1.BAT" 'exit'
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}
median() { printf '%s\n' "$@" | sort -n | sed -n 2p; }
empty=$(median "$(launch NONE)" "$(launch NONE)" "$(launch NONE)")
# Batch files named after no device: NUL.BAT would be the null device.
for where in FILE NUL; do
  took=$(median "$(launch "TO$where")" "$(launch "TO$where")" \
    "$(launch "TO$where")")
  [ -f "$scratch/c/OUT59" ] || { echo "bench: the run made no OUT59" >&2; exit 1; }
  echo "KARVO.COM, 2 MB, 1000 lines a piece, standard output to $where," \
    "cycles $cycles: $((took - empty)) ms"
done
