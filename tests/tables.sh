# What the tables of runs on every host share, written once for the Windows
# table (tests/agreement.sh) and the DOS one (scripts/dos_test.sh). Sourced.
# make_scratch PREFIX makes the scratch directory $base, removed at exit
# with every tmpfs a row mounted in it (their mount points in `mounted`);
# make_inputs DIR writes the inputs into DIR under the names the Windows
# table uses, dos_names DIR renames them as the DOS tables name them; x_line
# and numbered make lines of more. trim, status_of and report serve the
# rows' checks.
# shellcheck shell=bash

tables_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

make_scratch() {
  base=$(mktemp -d "${TMPDIR:-/tmp}/$1-XXXXXX")
  mounted=()
  trap remove_scratch EXIT
}
# shellcheck disable=SC2317 # run by the trap
remove_scratch() {
  local point
  for point in "${mounted[@]}"; do umount -l "$point" 2>/dev/null; done
  rm -rf "$base"
}

x_line() { printf "%$1s" '' | tr ' ' x; }
numbered() { awk -v from="$1" -v to="$2" \
  'BEGIN { for (n = from; n <= to; n++) printf "line %d\n", n }'; }

make_inputs() {
  local in=$1
  cp "$tables_here/../samples/sample.txt" "$in/sample"
  : >"$in/empty"
  printf 'a\r\nb\nc\r\n' >"$in/crlf"
  printf 'a\rb\r\r\nc\r\r\r\nd\re\r' >"$in/lone_cr"
  printf 'a\nb\x1Ac\nd\ne\n' >"$in/eot"
  printf '\x1Aa\n' >"$in/eot_first"
  printf 'a\0b\n\0\nc\0' >"$in/zeros"
  { x_line 253; echo; x_line 254; echo; x_line 255; echo; x_line 300; echo
    x_line 600; echo end; } >"$in/long_lines"
  { numbered 1 199; printf 'line 200'; } >"$in/unended"
  numbered 1 250 >"$in/n250"
  numbered 1 256 >"$in/n256"
  numbered 1 257 >"$in/n257"
  # Past the 64 KiB read-ahead (and DOS's 64 KiB reads) and the 256 KiB
  # write-behind blocks, and a console of more than one 4096-byte buffer.
  awk 'BEGIN { for (n = 1; n <= 30000; n++)
    printf "%d %s\r\n", n, substr("abcdefghijklmnopqrstuvwxyz", 1, n % 27) }' \
    >"$in/big"
}

# The inputs under 8.3 upper-case names: long_lines is LONGLINE.
dos_names() {
  local file name
  for file in "$1"/*; do
    name=${file##*/}
    name=${name//_/}
    name=${name^^}
    mv "$file" "$1/${name:0:8}"
  done
}

# trim TEXT: TEXT without the blanks at its ends.
trim() {
  local text=$1
  text=${text#"${text%%[![:space:]]*}"}
  echo "${text%"${text##*[![:space:]]}"}"
}
# status_of FILE: the exit status a DOS run wrote into FILE, or "none".
status_of() {
  local text
  text=$(tr -d '\r\n ' <"$1" 2>/dev/null)
  echo "${text:-none}"
}
# report NAME PROBLEM...: the row's line, "ok NAME" when there is no
# problem; a problem sets failed to 1.
# shellcheck disable=SC2034 # failed is the sourcing script's
report() {
  local name=$1
  shift
  if [ $# -eq 0 ]; then
    echo "ok $name"
  else
    local IFS=';'
    echo "DIFF $name: $*"
    failed=1
  fi
}
