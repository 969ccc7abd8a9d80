#!/usr/bin/env bash
# dos_test.sh DOS_BUILD LINUX_KARVO
#
# Runs KARVO.COM in DOSBox, headless, over a table of rows, and the Linux
# karvo over the same rows where the rows agree: exit status, the console
# bytes with standard output redirected to a file (to NUL: none on either),
# and the files left in the row's directory. Rows only DOS has (the command
# tail as DOS hands it over, other spellings of a piece, the heap without
# room for a buffer, a full disk) are checked against their own expected
# outcome. Every row's status is checked as well.
#
# DOSBox always exits 0: each run's status comes back through a chain of
# IF ERRORLEVEL lines, written to a file. All runs are batched into one
# launch of DOSBox (a launch costs about 0.7 s, a run a few milliseconds),
# the full disk and its tmpfs in a second one. Names are 8.3 and upper-case,
# and captures are never named like a device (CON.TXT is the console).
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
build=$(realpath "$1")
for program in "$build/KARVO.COM" "$build/KSMALL.COM" "$build/KNOHEAP.COM" \
  "$build/KSTACK.COM" "$build/KPEAKS.COM" "$build/KHOLE.COM" "$2"; do
  if [ ! -f "$program" ]; then
    echo "FAIL: $program does not exist; 'cmake --workflow --preset dos'" \
      "and the ci build make them"
    exit 2
  fi
done
linux=$(realpath "$2")

# shellcheck source=tests/tables.sh
source "$here/../tests/tables.sh"
make_scratch karvo-dos
[ "${KEEP:-}" ] && trap - EXIT
c="$base/c"   # drive C:
mkdir -p "$c/IN" "$c/CAP" "$base/linux"
cp "$build/KARVO.COM" "$build/KSMALL.COM" "$build/KNOHEAP.COM" \
  "$build/KSTACK.COM" "$build/KPEAKS.COM" "$build/KHOLE.COM" "$c/"

# ---- inputs ------------------------------------------------------------------
in="$c/IN"
make_inputs "$in"
# Under 8.3 upper-case names, as the rows give them: long_lines is LONGLINE.
for file in "$in"/*; do
  name=${file##*/}
  name=${name//_/}
  name=${name^^}
  mv "$file" "$in/${name:0:8}"
done

# ---- the table ---------------------------------------------------------------
# NAME | STATUS | STDOUT | PREPARE | TAIL | LINUX
# STDOUT: file (a capture on C:\CAP), nul, or con, the console device,
# whose bytes DOSBox shows on a screen nobody reads (the Linux run's go to
# /dev/null, and only status and pieces are compared). PREPARE runs in the row's
# directory (C:\Rnn, the current directory of the run) and in the Linux
# run's. TAIL is the command tail KARVO.COM gets; LINUX the shell words the
# Linux karvo gets, "=" for the tail's own words read by the shell. In
# TAIL, @ stands for the row's number (nn of Rnn).
rows=$(cat <<'ROWS'
no_arguments        |255|file|                          |                    |=
missing_file        | 18|file|                          |NONE                |=
directory_input     | 18|file|mkdir D                   |D                   |=
directory_piece     |  3|file|cp $in/CRLF IN; mkdir OUT0|IN                 |=
size_zero           |  2|file|cp $in/CRLF IN           |IN 0                |=
size_negative       |  2|file|cp $in/CRLF IN           |IN -5               |=
size_not_a_number   |  2|file|cp $in/CRLF IN           |IN abc              |=
size_trailing_text  |  0|file|cp $in/SAMPLE IN      |IN 7x               |=
size_largest        |  0|file|cp $in/CRLF IN           |IN 2147483647       |=
size_wraps          |  0|file|cp $in/CRLF IN           |IN 4294967297       |=
extra_arguments     |  0|file|cp $in/CRLF IN           |IN 1 5 x            |=
too_many_pieces     |  5|file|cp $in/N257 IN        |IN 1                |=
exactly_256_pieces  |  0|file|cp $in/N256 IN        |IN 1                |=
input_is_a_piece    |  6|file|printf 'x\n' > OUT3       |OUT3                |=
named_like_no_piece |  0|file|printf 'x\n' > OUT256     |OUT256              |=
old_pieces          |  0|file|cp $in/CRLF IN; printf 'old\r\nold\r\n' > OUT0; echo 7 > OUT7|IN 2|=
crlf                |  0|file|cp $in/CRLF IN           |IN                  |=
lone_cr             |  0|file|cp $in/LONECR IN      |IN 2                |=
eot_inside          |  0|file|cp $in/EOT IN         |IN 3                |=
eot_first           |  0|file|cp $in/EOTFIRST IN    |IN                  |=
zero_bytes          |  0|file|cp $in/ZEROS IN       |IN                  |=
long_lines          |  0|file|cp $in/LONGLINE IN    |IN 1                |=
long_lines_default  |  0|file|cp $in/LONGLINE IN    |IN                  |=
empty_input         |  0|file|cp $in/EMPTY IN       |IN                  |=
unended_last_line   |  0|file|cp $in/UNENDED IN     |IN                  |=
full_last_piece     |  0|file|cp $in/N250 IN        |IN 125              |=
default_size        |  0|file|cp $in/SAMPLE IN      |IN                  |=
big_input           |  0|file|cp $in/BIG IN         |IN 1000             |=
on_console          |  0|con |cp $in/SAMPLE IN      |IN 7                |=
on_nul              |  0|nul |cp $in/SAMPLE IN      |IN 7                |=
too_many_on_nul     |  5|nul |cp $in/N257 IN        |IN 1                |=
tail_quoted_name    |  0|file|cp $in/CRLF IN           |"IN" 2              |IN 2
tail_quote_inside   |  0|file|cp $in/CRLF IN           |I"N" "2"            |IN 2
tail_blanks         |  0|file|cp $in/CRLF IN           |   IN  	 2   	   |IN 2
tail_quoted_blank   | 18|file|cp $in/CRLF IN           |"IN 2"              |"IN 2"
tail_unclosed_quote | 18|file|cp $in/CRLF IN           |"IN 2               |"IN 2"
tail_empty_argument | 18|file|                          |"" 2                |"" 2
tail_escaped_quote  | 18|file|                          |IN\"X 2             |'IN"X' 2
tail_two_backslashes| 18|file|                          |IN\\"X Y" 2         |'IN\X Y' 2
ROWS
)
# Rows only DOS has. NAME | STATUS | PREPARE | TAIL | END [| PROGRAM]: the
# console must begin with the banner and end with END (a printf format),
# and the row's directory must be left as PREPARE made it. Standard output
# goes to a file; the program is KARVO unless PROGRAM names a probe.
dos_rows=$(cat <<'ROWS'
piece_other_case |6|printf 'x\n' > OUT3  |out3           |..out3 is one of the pieces, rename it first!\r\n
piece_dot_path   |6|printf 'x\n' > OUT3  |.\OUT3 1       |...\\OUT3 is one of the pieces, rename it first!\r\n
piece_drive_path |6|printf 'x\n' > OUT255|C:\R@\OUT255   |..C:\\R@\\OUT255 is one of the pieces, rename it first!\r\n
piece_parent_path|6|printf 'x\n' > OUT9  |..\R@\out9 7   |....\\R@\\out9 is one of the pieces, rename it first!\r\n
ROWS
)
# Other spellings of the piece OUT0 in the row's directory that DOS opens
# as OUT0, its trailing dots and blanks above all (each DOS keeps some of
# them in the canonical name): each refused, the file untouched, the
# message naming the file as the tail gave it.
while IFS= read -r spelling; do
  shown=${spelling//\"/}
  dos_rows+=$'\n'"spelt $spelling|6|printf 'x\\n' > OUT0|$spelling 10|..${shown//\\/\\\\} is one of the pieces, rename it first!\\r\\n"
done <<'SPELLINGS'
OUT0.
out0.
.\OUT0.
C:OUT0.
C:\R@\OUT0.
\R@\OUT0.
"OUT0.   "
"OUT0 ."
OUT0"".
.\.\OUT0.
C:.\OUT0.
"OUT0 "
"out0  "
"OUT0. "
"C:\R@\OUT0 "
..\R@.\OUT0
"C:\R@ \OUT0"
OUT0/
C:/R@/OUT0
SPELLINGS
# Reading NUL gives bytes without end in DOSBox: 256 pieces, and the 257th
# refused.
dos_rows+=$'\n'"reading_nul      |5|                      |NUL 200        |..more than 256 pieces needed, use a larger split size!\\r\\n"
# A heap without room for the input's record (KNOHEAP.COM): the last-resort
# message goes to the console device, not to standard output, which has
# what was printed before, written through one byte at a time.
dos_rows+=$'\n'"record_unmade    |1|cp \$in/CRLF IN       |IN 2           |..splitting IN (2 lines each)\\r\\n|KNOHEAP"
# Too little room for the stack (KSTACK.COM, 1 KiB): the guard below it is
# found broken where the heap grows first, for standard output's buffer at
# the banner, so nothing reaches standard output.
dos_rows+=$'\n'"stack_overflow   |1|cp \$in/CRLF IN       |IN 2           ||KSTACK"
# The heap without room for a buffer (KSMALL.COM): every stream takes the
# one-byte buffering; status, console and pieces must be the Linux run's.
small_rows=$(cat <<'ROWS'
small_heap_sample|0|file|cp $in/SAMPLE IN|IN 7|=
small_heap_cr    |0|file|cp $in/LONECR IN|IN 2|=
small_heap_nul   |0|nul |cp $in/SAMPLE IN|IN 7|=
ROWS
)
# KARVO.COM in a hole of free memory of N paragraphs (KHOLE.COM), the sizes
# from the linker's symbols: a paragraph short of the image (DOS does not
# load it: 253), a paragraph short of the zeroed data, the heap's least room
# and the stack's (the last-resort message on the console, status 1, and
# DOS's memory blocks whole after it, which KHOLE checks), and just enough,
# where the run must be the Linux run's. DOSBox loads no .COM into a block
# that ends this close to its image: a block that ends inside the zeroed
# data is a FreeDOS row.
symbol() {
  local address
  address=$(nm "$build/karvo.elf" | awk -v name="$1" '$3 == name { print $1 }')
  echo $((16#${address:-0}))
}
room=$(od -An -tu2 -j $(($(symbol karvo_room_past_data) - 256)) -N2 \
  "$build/KARVO.COM")
image=$((($(symbol karvo_image_end) + 15) / 16))
least=$((($(symbol karvo_data_end) + room + 15) / 16))
hole_rows="hole_least|0|file|cp \$in/CRLF IN|$least C:\\KARVO.COM IN 2|IN 2"
dos_rows+=$'\n'"hole_below_image|253|cp \$in/CRLF IN|$((image - 1)) C:\\KARVO.COM IN 2||KHOLE"
dos_rows+=$'\n'"hole_short      |1|cp \$in/CRLF IN  |$((least - 1)) C:\\KARVO.COM IN 2||KHOLE"

# ---- the batch ---------------------------------------------------------------
status_batch "$c/STATUS.BAT"

batch="$c/RUN.BAT"
printf '@echo off\r\n' >"$batch"
count=0
# add_run PROGRAM STDOUT PREPARE TAIL: a directory Rnn for the next row,
# prepared, and its run added to the batch; its name in $row, its tail as
# run in $tail.
add_run() {
  local program=$1 where=$2 prepare=$3 out
  tail=$4
  count=$((count + 1))
  row=$(printf 'R%02d' "$count")
  tail=${tail//@/${row#R}}
  mkdir "$c/$row"
  (cd "$c/$row" && eval "$prepare")
  out="C:\\CAP\\$row.TXT"
  [ "$where" = nul ] && out=NUL
  [ "$where" = con ] && out=CON
  # The redirection first: the shell takes one after an open quote for
  # part of the tail.
  printf 'cd \\%s\r\n>%s C:\\%s.COM%s\r\ncall C:\\STATUS.BAT C:\\CAP\\%s.ST\r\n' \
    "$row" "$out" "$program" "${tail:+ $tail}" "$row" >>"$batch"
}
trim() {
  local text=$1
  text=${text#"${text%%[![:space:]]*}"}
  echo "${text%"${text##*[![:space:]]}"}"
}

agreeing=()
# add_agreeing PROGRAM: the rows on standard input.
add_agreeing() {
  local name status where prepare words
  while IFS='|' read -r name status where prepare tail words; do
    # A tail's own blanks, tabs too, are kept but at its end.
    tail=${tail%"${tail##*[![:space:]]}"}
    [ "${tail//[[:space:]]/}" ] || tail=""
    add_run "$1" "$(trim "$where")" "$prepare" "$tail"
    words=$(trim "$words")
    [ "$words" = "=" ] && words=$tail
    agreeing+=("$(trim "$name")|$(trim "$status")|$(trim "$where")|$prepare|$words|$row")
  done
}
add_agreeing KARVO <<<"$rows"
add_agreeing KSMALL <<<"$small_rows"
add_agreeing KHOLE <<<"$hole_rows"

only_dos=()
while IFS='|' read -r name status prepare tail end program; do
  add_run "${program:-KARVO}" file "$prepare" "$(trim "$tail")"
  only_dos+=("$(trim "$name")|$(trim "$status")|$row|$prepare|$(trim "${end//@/${row#R}}")")
done <<<"$dos_rows"

# The heap and stack peaks of a big run, of 256 pieces and of the usage
# path, each in PEAKS.TXT in its row's directory.
peak_rows=()
add_run KPEAKS file "cp $in/BIG IN" "IN 1000" && peak_rows+=("$row")
add_run KPEAKS file "cp $in/N256 IN" "IN 1" && peak_rows+=("$row")
add_run KPEAKS file "" "" && peak_rows+=("$row")

# A full disk: drive D: a small tmpfs, the input on C: and larger than
# fits (a FAT image, or mount -freesize, would not give a true one).
full="$base/full"
mkdir "$full"
mounts=("mount c \"$c\"")
if [ "$(id -u)" -ne 0 ]; then
  full_disk="skipped: not root, no tmpfs can be mounted"
elif ! mount -t tmpfs -o size=256k tmpfs "$full" 2>/dev/null; then
  full_disk="skipped: mount -t tmpfs is refused here"
else
  mounted=("$full")
  full_disk=""
  head -c 400000 "$in/BIG" >"$in/TOOBIG"
  mounts+=("mount d \"$full\"")
  printf 'd:\r\n>C:\\CAP\\FULL.TXT C:\\KARVO.COM C:\\IN\\TOOBIG 5000\r\n' >>"$batch"
  printf 'call C:\\STATUS.BAT C:\\CAP\\FULL.ST\r\n' >>"$batch"
fi
printf 'exit\r\n' >>"$batch"

# ---- DOSBox ------------------------------------------------------------------
started=$SECONDS
dosbox_run "$base" 300000 "${mounts[@]}" 'c:' 'call C:\RUN.BAT'
echo "DOSBox ran $count rows in $((SECONDS - started)) s"

# ---- comparing ---------------------------------------------------------------
failed=0
# status_of FILE: the status a run left, or "none".
status_of() {
  local text
  text=$(tr -d '\r\n ' <"$1" 2>/dev/null)
  echo "${text:-none}"
}
# where_differ FILE1 FILE2 LABEL1 LABEL2: the first byte where they differ.
where_differ() {
  local at
  local one two
  one=$(stat -c %s "$1" 2>/dev/null || echo 0)
  two=$(stat -c %s "$2" 2>/dev/null || echo 0)
  at=$(cmp "$1" "$2" 2>/dev/null | awk '{ print $5 + 0 }')
  [ "$at" ] || at=$(( (one < two ? one : two) + 1 ))
  echo "at byte $at: $3 [$(tail -c +"$at" "$1" | head -c 16 | cat -A |
    tr -d '\n')] $4 [$(tail -c +"$at" "$2" | head -c 16 | cat -A |
    tr -d '\n')]"
}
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

mkdir "$base/linux/CAP"
for entry in "${agreeing[@]}"; do
  IFS='|' read -r name status where prepare words row <<<"$entry"
  mkdir "$base/linux/$row"
  (
    cd "$base/linux/$row" || exit 1
    eval "$prepare"
    arguments=()
    eval "arguments=($words)"
    out="$base/linux/CAP/$row.TXT"
    [ "$where" = file ] || out=/dev/null
    timeout 60 "$linux" "${arguments[@]}" >"$out" </dev/null
    echo $? >"$base/linux/CAP/$row.ST"
  )
  # The build note names each build's host: the DOS one, word for word, is
  # taken for the Linux one.
  [ -f "$c/CAP/$row.TXT" ] && sed -i \
    's/^\(\.build [^ ]* for \)DOS, 386 real mode,/\1POSIX hosts,/' \
    "$c/CAP/$row.TXT"
  problems=()
  dos_status=$(status_of "$c/CAP/$row.ST")
  linux_status=$(status_of "$base/linux/CAP/$row.ST")
  if [ "$dos_status" != "$linux_status" ]; then
    problems+=("status dos $dos_status, linux $linux_status")
  elif [ "$dos_status" != "$status" ]; then
    problems+=("status $dos_status on both, $status expected")
  fi
  if [ "$where" = file ] &&
    ! cmp -s "$c/CAP/$row.TXT" "$base/linux/CAP/$row.TXT"; then
    problems+=("console $(where_differ "$c/CAP/$row.TXT" \
      "$base/linux/CAP/$row.TXT" dos linux)")
  fi
  if ! diff -rq "$c/$row" "$base/linux/$row" >"$base/tree" 2>&1; then
    problems+=("files: $(head -c 200 "$base/tree" | tr '\n' ' ')")
  fi
  report "$name" "${problems[@]}"
done

version=$(sed -n 's/^KARVO_VERSION_SHORT:INTERNAL=//p' "$build/CMakeCache.txt")
banner="KARVO v$version - cuts a text file into pieces of a fixed number of lines"
for entry in "${only_dos[@]}"; do
  IFS='|' read -r name status row prepare end <<<"$entry"
  problems=()
  got=$(status_of "$c/CAP/$row.ST")
  [ "$got" = "$status" ] || problems+=("status $got, $status expected")
  # shellcheck disable=SC2059 # the end column is a format
  printf "$end" >"$base/end"
  size=$(stat -c %s "$base/end")
  if [ "$end" ]; then
    head -n 1 "$c/CAP/$row.TXT" | cmp -s - <(printf '%s\r\n' "$banner") ||
      problems+=("no banner first")
  elif [ -s "$c/CAP/$row.TXT" ]; then
    problems+=("standard output was written")
  fi
  tail -c "$size" "$c/CAP/$row.TXT" | cmp -s - "$base/end" ||
    problems+=("console ends [$(tail -c 60 "$c/CAP/$row.TXT" | cat -A |
      tr -d '\n')], not [$(cat -A "$base/end" | tr -d '\n')]")
  if [ "$status" = 1 ] || [ "$status" = 253 ]; then
    pieces=$(find "$c/$row" -name 'OUT*' | wc -l)
    [ "$pieces" = 0 ] || problems+=("$pieces pieces, none expected")
  elif [ "$status" = 6 ]; then
    mkdir "$base/before"
    (cd "$base/before" && eval "$prepare")
    diff -rq "$base/before" "$c/$row" >/dev/null ||
      problems+=("the directory was changed")
    rm -rf "$base/before"
  else
    pieces=$(find "$c/$row" -name 'OUT*' | wc -l)
    [ "$pieces" = 256 ] || problems+=("$pieces pieces, 256 expected")
  fi
  report "$name" "${problems[@]}"
done

# The full disk: status 3, the message on the piece that did not fit, every
# piece before it whole and that one a prefix of its own, as the Linux
# karvo cuts the same input on a disk with room.
if [ "$full_disk" ]; then
  echo "ok full_disk # $full_disk"
else
  problems=()
  got=$(status_of "$c/CAP/FULL.ST")
  [ "$got" = 3 ] || problems+=("status $got, 3 expected")
  mkdir "$base/linux/FULL"
  (cd "$base/linux/FULL" && "$linux" "$in/TOOBIG" 5000 >/dev/null)
  last=$(find "$full" -name 'OUT*' | sed 's/.*OUT//' | sort -n | tail -n 1)
  printf '..write error on OUT%s!\r\n' "$last" >"$base/end"
  tail -c "$(stat -c %s "$base/end")" "$c/CAP/FULL.TXT" |
    cmp -s - "$base/end" || problems+=("console ends [$(tail -c 40 \
      "$c/CAP/FULL.TXT" | cat -A | tr -d '\n')]")
  for ((n = 0; n < ${last:-0}; n++)); do
    cmp -s "$full/OUT$n" "$base/linux/FULL/OUT$n" ||
      problems+=("OUT$n differs")
  done
  [ "$last" ] && ! cmp -s "$full/OUT$last" "$base/linux/FULL/OUT$last" &&
    [ "$(cmp "$full/OUT$last" "$base/linux/FULL/OUT$last" 2>&1 |
      grep -c EOF)" = 0 ] && problems+=("OUT$last is no prefix")
  [ "$last" ] || problems+=("no piece was made")
  report "full_disk (OUT0..OUT${last:-?})" "${problems[@]}"
fi

# The probe's peaks. Each piece takes again the buffer the one before it
# released, so 256 pieces need no more heap than 31; heap and stack stay
# within the rooms the build's budget reserves, on every path.
for row in "${peak_rows[@]}"; do cat "$c/$row/PEAKS.TXT"; done \
  >"$c/PEAKS.TXT" 2>/dev/null
echo "heap and stack peaks (bytes) of a big run, 256 pieces, the usage path:" \
  "$(tr -d '\r' <"$c/PEAKS.TXT" | tr '\n' ';')"
read -r -a big < <(sed -n 1p "$c/PEAKS.TXT" | tr -d '\r')
read -r -a many < <(sed -n 2p "$c/PEAKS.TXT" | tr -d '\r')
stack_room=$(sed -n 's/^KARVO_STACK_ROOM:[A-Z]*=//p' "$build/CMakeCache.txt")
heap_room=$(sed -n 's/^KARVO_BUDGET_HEAP_ROOM:[A-Z]*=//p' \
  "$build/CMakeCache.txt")
problems=()
[ "${big[1]:-}" ] && [ "${many[1]:-}" ] || problems+=("no peaks were written")
[ "${many[1]:-0}" -le "${big[1]:-0}" ] ||
  problems+=("256 pieces took ${many[1]} bytes of heap, 31 took ${big[1]}")
while read -r _ heap _ stack; do
  [ "$heap" -le "${heap_room:-0}" ] ||
    problems+=("a heap of $heap bytes, room for ${heap_room:-?}")
  [ "$stack" -lt "${stack_room:-0}" ] ||
    problems+=("a stack of $stack bytes, room for ${stack_room:-?}")
done < <(tr -d '\r' <"$c/PEAKS.TXT")
report "peaks" "${problems[@]}"
exit "$failed"
