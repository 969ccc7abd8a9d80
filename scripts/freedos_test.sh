#!/usr/bin/env bash
# freedos_test.sh DOS_BUILD LINUX_KARVO
#
# Runs KARVO.COM on FreeDOS (kernel 2040, FreeCOM 0.82 pl 3) booted under
# qemu, headless, over the rows DOSBox cannot show or shows wrongly: the
# spellings of a piece that DOS opens as that piece, the program in a hole
# of memory around its own size, read-only files (DOSBox run as root writes
# them), a full floppy, a full root directory, no free handle, and a
# write-protected floppy and a drive without a disk, whose critical-error
# prompts are answered Fail; and a few rows the Linux karvo runs too,
# compared with it as scripts/dos_test.sh compares DOSBox. The program is
# the FreeDOS package's: the package cpack makes in DOS_BUILD is unpacked
# onto drive C:, and every run is C:\BIN\KARVO.COM.
#
# Under TCG a run is 8 to 15 times slower than in DOSBox, so the large and
# random rows stay there. Rows that need the same machine share a boot (one
# costs about a second); a row with a drive B: has a boot of its own, and
# so do the rows of memory holes, which could halt the machine. Each
# run's status comes back through %ERRORLEVEL%, written to a file.
# Skipped in one line when qemu, mtools, mkfs.fat or the boot floppy is
# missing. One line per row; the exit status is 1 when a row fails, 2 when
# the script cannot run at all.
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
  echo "freedos_test.sh: qemu, mtools or mkfs.fat is missing: the FreeDOS rows are skipped"
  exit 0
fi
if ! freedos_image; then
  echo "freedos_test.sh: $freedos_missing: the FreeDOS rows are skipped"
  exit 0
fi
build=$(realpath "$1")
for program in "$build/KARVO.COM" "$build/karvo.elf" "$2"; do
  if [ ! -f "$program" ]; then
    echo "FAIL: $program does not exist; 'cmake --workflow --preset dos'" \
      "and the ci build make them"
    exit 2
  fi
done
linux=$(realpath "$2")

# shellcheck source=tests/tables.sh
source "$here/../tests/tables.sh"
make_scratch karvo-freedos
[ "${KEEP:-}" ] && trap - EXIT
in="$base/in"
mkdir "$in" "$base/linux" "$base/common"
make_inputs "$in"
dos_names "$in"
head -c 400000 "$in/BIG" >"$in/TOOBIG"

# ---- the package and the test programs ---------------------------------------
# Drive C: of every boot: the package unpacked at its root, the inputs in
# C:\IN, the test programs at the root.
common="$base/common"
rm -f "$build"/karvo*.zip
(cd "$build" && cpack >/dev/null) ||
  { echo "FAIL: cpack could not make the package in $build"; exit 2; }
package=$(find "$build" -maxdepth 1 -name 'karvo*.zip')
(cd "$common" && cmake -E tar xf "$package") ||
  { echo "FAIL: $package cannot be unpacked"; exit 2; }
[ -f "$common/BIN/KARVO.COM" ] ||
  { echo "FAIL: $(basename "$package") holds no BIN/KARVO.COM"; exit 2; }
cp -r "$in" "$common/IN"
if ! { as --32 -o "$base/khandle.o" "$here/../tests/khandle.s" &&
  ld -m elf_i386 -Ttext=0x100 --oformat=binary -o "$common/KHANDLE.COM" \
    "$base/khandle.o"; }; then
  echo "FAIL: tests/khandle.s cannot be built"
  exit 2
fi
# The hole program comes with the DOS build, once it has one.
hole=yes
if [ -f "$build/KHOLE.COM" ]; then
  cp "$build/KHOLE.COM" "$common/"
else
  hole=no
fi
# Paragraphs from the PSP up to the end of the program's zeroed data.
data_end=$(nm "$build/karvo.elf" | sed -n 's/^\([0-9a-f]*\) . karvo_data_end$/\1/p')
data=$(((0x$data_end + 15) / 16))

# ---- the rows ----------------------------------------------------------------
# Rows the Linux karvo runs too, as in scripts/dos_test.sh:
# NAME | STATUS | STDOUT | PREPARE | TAIL | LINUX
# STDOUT is file (a capture on C:\CAP) or nul. PREPARE runs in the row's
# directory (C:\Rnn, the current directory of the run) and in the Linux
# run's; TAIL is the command tail KARVO.COM gets, LINUX the shell words the
# Linux karvo gets, "=" for the tail's own. A file PREPARE leaves without
# write permission is read-only on the disk.
rows=$(cat <<'ROWS'
missing_file        | 18|file|                              |NONE          |=
crlf                |  0|file|cp $in/CRLF IN                |IN            |=
lone_cr             |  0|file|cp $in/LONECR IN              |IN 2          |=
eot_inside          |  0|file|cp $in/EOT IN                 |IN 3          |=
long_lines          |  0|file|cp $in/LONGLINE IN            |IN 1          |=
unended_last_line   |  0|file|cp $in/UNENDED IN             |IN 70         |=
empty_input         |  0|file|cp $in/EMPTY IN               |IN            |=
old_pieces          |  0|file|cp $in/CRLF IN; printf 'old\r\nold\r\n' > OUT0; echo 7 > OUT7|IN 2|=
input_is_a_piece    |  6|file|printf 'x\n' > OUT3           |OUT3          |=
tail_quoted_name    |  0|file|cp $in/CRLF IN                |"IN" 2        |IN 2
on_nul              |  0|nul |cp $in/SAMPLE IN              |IN 7          |=
read_only_input     |  0|file|cp $in/SAMPLE IN; chmod a-w IN|IN 30         |=
ROWS
)
# Rows only DOS has:
# NAME | STATUS | PREPARE | TAIL | END | FILES | PROGRAM | BOOT
# END: standard output (to a file) begins with the banner and ends with
# END, a printf format; an empty END, standard output takes nothing.
# FILES, the row's directory after the run: "=", as PREPARE made it;
# "linux", as the Linux karvo leaves it, run with the tail's words after
# PREPARE (C:\IN\ is the inputs' directory); "prefix", the same but for the
# last piece, a prefix of the Linux one, whose number is {last} in END; or
# shell lines that make it in an empty directory.
# PROGRAM: empty for C:\BIN\KARVO.COM TAIL; "KHOLE N" runs it in a hole of
# N free paragraphs ({data} is the program's paragraphs up to the end of its
# zeroed data), "KHANDLE K" with K free handles.
# BOOT: freedos_run's options the row needs; rows with the same BOOT share a
# boot, but for a row with a drive B:, which has a boot of its own. A row
# with a floppy in B: runs in B:\, PREPARE and FILES there. A boot with a
# write-protected floppy or an empty drive must meet one critical-error
# prompt, every other boot none.
# In TAIL and END, @ stands for the row's number (nn of Rnn).
dos_rows=$(cat <<'ROWS'
spell_dot           |6|numbered 1 40 >OUT0  |OUT0. 10        |..OUT0. is one of the pieces, rename it first!\r\n|=||
spell_dot_lower     |6|numbered 1 40 >OUT0  |out0. 10        |..out0. is one of the pieces, rename it first!\r\n|=||
spell_dot_here      |6|numbered 1 40 >OUT0  |.\OUT0. 10      |...\\OUT0. is one of the pieces, rename it first!\r\n|=||
spell_dot_drive     |6|numbered 1 40 >OUT0  |C:OUT0. 10      |..C:OUT0. is one of the pieces, rename it first!\r\n|=||
spell_dot_path      |6|numbered 1 40 >OUT0  |C:\R@\OUT0. 10  |..C:\\R@\\OUT0. is one of the pieces, rename it first!\r\n|=||
spell_dot_root_path |6|numbered 1 40 >OUT0  |\R@\OUT0. 10    |..\\R@\\OUT0. is one of the pieces, rename it first!\r\n|=||
spell_dot_blanks    |6|numbered 1 40 >OUT0  |"OUT0.   " 10   |..OUT0.    is one of the pieces, rename it first!\r\n|=||
spell_blank_dot     |6|numbered 1 40 >OUT0  |"OUT0 ." 10     |..OUT0 . is one of the pieces, rename it first!\r\n|=||
spell_empty_quotes  |6|numbered 1 40 >OUT0  |OUT0"". 10      |..OUT0. is one of the pieces, rename it first!\r\n|=||
spell_dot_here_twice|6|numbered 1 40 >OUT0  |.\.\OUT0. 10    |...\\.\\OUT0. is one of the pieces, rename it first!\r\n|=||
spell_dot_drive_here|6|numbered 1 40 >OUT0  |C:.\OUT0. 10    |..C:.\\OUT0. is one of the pieces, rename it first!\r\n|=||
spell_plain         |6|numbered 1 40 >OUT0  |OUT0 10         |..OUT0 is one of the pieces, rename it first!\r\n|=||
spell_lower         |6|numbered 1 40 >OUT0  |out0 10         |..out0 is one of the pieces, rename it first!\r\n|=||
spell_here          |6|numbered 1 40 >OUT0  |.\OUT0 10       |...\\OUT0 is one of the pieces, rename it first!\r\n|=||
spell_path          |6|numbered 1 40 >OUT0  |C:\R@\OUT0 10   |..C:\\R@\\OUT0 is one of the pieces, rename it first!\r\n|=||
spell_slashes       |6|numbered 1 40 >OUT0  |C:/R@/OUT0 10   |..C:/R@/OUT0 is one of the pieces, rename it first!\r\n|=||
spell_root_path     |6|numbered 1 40 >OUT0  |\R@\OUT0 10     |..\\R@\\OUT0 is one of the pieces, rename it first!\r\n|=||
spell_slash_after   |18|numbered 1 40 >OUT0 |OUT0/ 10        |..file not found!\r\n|=||
spell_blank         |6|numbered 1 2000 >OUT3|"OUT3 " 100     |..OUT3  is one of the pieces, rename it first!\r\n|=||
spell_blanks_lower  |6|numbered 1 2000 >OUT3|"out3  " 100    |..out3   is one of the pieces, rename it first!\r\n|=||
spell_dot_blank     |6|numbered 1 2000 >OUT3|"OUT3. " 100    |..OUT3.  is one of the pieces, rename it first!\r\n|=||
spell_path_blank    |6|numbered 1 2000 >OUT3|"C:\R@\OUT3 " 100|..C:\\R@\\OUT3  is one of the pieces, rename it first!\r\n|=||
spell_dot_3         |6|numbered 1 2000 >OUT3|OUT3. 100       |..OUT3. is one of the pieces, rename it first!\r\n|=||
read_only_piece     |3|cp $in/CRLF IN; echo keep >OUT1; chmod a-w OUT1|IN 2|..cannot create OUT1!\r\n|cp $in/CRLF IN; echo keep >OUT1; chmod a-w OUT1; printf 'a\r\nb\r\n' >OUT0||
no_free_handle      |3|cp $in/CRLF IN; echo keep >OUT0|IN 2|..cannot create OUT0!\r\n|=|KHANDLE 1|
one_free_handle     |0|cp $in/SAMPLE IN     |IN 30           |OUT8 -> 10  \r\r\n|linux|KHANDLE 2|
hole_below_data     |1|cp $in/CRLF IN       |IN 2            ||=|KHOLE {data-1}|timeout=30
hole_of_data        |1|cp $in/CRLF IN       |IN 2            ||=|KHOLE {data}|timeout=30
hole_above_data     |1|cp $in/CRLF IN       |IN 2            ||=|KHOLE {data+7}|timeout=30
hole_further        |1|cp $in/CRLF IN       |IN 2            ||=|KHOLE {data+9}|timeout=30
hole_of_a_segment   |0|cp $in/CRLF IN       |IN 2            |OUT1 -> 1  \r\r\n|linux|KHOLE 4096|timeout=30
after_the_holes     |0|cp $in/CRLF IN       |IN 2            |OUT1 -> 1  \r\r\n|linux||timeout=30
full_floppy         |3|                     |C:\IN\TOOBIG 5000|..write error on OUT{last}!\r\n|prefix||b=360
full_root_directory |3|for n in $(seq 100 209); do : >F$n; done|C:\IN\CRLF 1|..cannot create OUT2!\r\n|for n in $(seq 100 209); do : >F$n; done; printf 'a\r\n' >OUT0; printf 'b\r\n' >OUT1||b=360
write_protected     |3|                     |C:\IN\CRLF 2    |..cannot create OUT0!\r\n|=||b=360,ro
no_disk_for_input   |18|                    |B:\IN 2         |..file not found!\r\n|=||b=none
ROWS
)

# ---- the boots ---------------------------------------------------------------
declare -A boot_of
boots=()
count=0
# add_run BOOT PROGRAM STDOUT PREPARE TAIL: the next row's directory,
# prepared, and its run added to its boot's batch; its name in $row, its
# directory in $where, its boot's directory in $boot, its tail in $tail.
add_run() {
  local options=$1 program=$2 out=$3 prepare=$4 key
  tail=$5
  count=$((count + 1))
  row=$(printf 'R%02d' "$count")
  tail=${tail//@/${row#R}}
  key="boot $options"
  [[ $options == *b=* ]] && key="$options $row"
  if [ -z "${boot_of[$key]:-}" ]; then
    boot_of[$key]=$base/boot${#boots[@]}
    boots+=("${boot_of[$key]}")
    mkdir -p "${boot_of[$key]}/C/CAP"
    cp -r "$common"/. "${boot_of[$key]}/C/"
    echo "$options" >"${boot_of[$key]}/options"
    printf '@echo off\r\n' >"${boot_of[$key]}/C/RUN.BAT"
  fi
  boot=${boot_of[$key]}
  local run="C:\\BIN\\KARVO.COM${tail:+ $tail}"
  [ "$program" ] && run="C:\\$program C:\\BIN\\KARVO.COM${tail:+ $tail}"
  [ "$out" = nul ] && out=NUL || out="C:\\CAP\\$row.TXT"
  if [[ $options =~ b=[0-9] ]]; then
    where=$boot/B
    printf 'B:\r\ncd \\\r\n' >>"$boot/C/RUN.BAT"
  else
    where=$boot/C/$row
    printf 'cd \\%s\r\n' "$row" >>"$boot/C/RUN.BAT"
  fi
  mkdir -p "$where"
  (cd "$where" && eval "$prepare")
  # The redirection first: the shell takes one after an open quote for
  # part of the tail.
  printf '>%s %s\r\necho %%ERRORLEVEL%% >C:\\CAP\\%s.ST\r\nC:\r\ncd \\\r\n' \
    "$out" "$run" "$row" >>"$boot/C/RUN.BAT"
}

agreeing=()
while IFS='|' read -r name status out prepare tail words; do
  tail=$(trim "$tail")
  add_run "" "" "$(trim "$out")" "$prepare" "$tail"
  words=$(trim "$words")
  [ "$words" = "=" ] && words=$tail
  agreeing+=("$(trim "$name")|$(trim "$status")|$(trim "$out")|$prepare|$words|$row|$where")
done <<<"$rows"

only_dos=()
skipped=()
while IFS='|' read -r name status prepare tail end files program options; do
  name=$(trim "$name") program=$(trim "$program") options=$(trim "$options")
  if [[ $program == KHOLE* ]] && [ "$hole" = no ]; then
    skipped+=("$name")
    continue
  fi
  program=${program/\{data\}/$data}
  [[ $program =~ \{data([+-][0-9]+)\} ]] &&
    program=${program/"${BASH_REMATCH[0]}"/$((data + BASH_REMATCH[1]))}
  [ "$program" ] && program="${program%% *}.COM ${program#* }"
  add_run "$options" "$program" file "$prepare" "$(trim "$tail")"
  end=$(trim "${end//@/${row#R}}")
  only_dos+=("$name|$(trim "$status")|$row|$prepare|$tail|$end|$(trim "$files")|$where")
done <<<"$dos_rows"

started=$SECONDS
failed=0
declare -A boot_failed
# A boot that fails says why, with its last screen, once; its rows fail.
times=()
for boot in "${boots[@]}"; do
  read -r -a options <"$boot/options"
  booted=$SECONDS
  if ! message=$(freedos_run "$boot" "${options[@]}"); then
    echo "$message"
    message=${message%%$'\n'*}
    boot_failed[$boot]="its boot failed: ${message#freedos_run: }"
  fi
  times+=("$((SECONDS - booted))")
done
each=$(printf '%s s, ' "${times[@]}")
echo "FreeDOS ran $count rows in ${#boots[@]} boots in" \
  "$((SECONDS - started)) s (${each%, })"

# ---- comparing ---------------------------------------------------------------
# prompts_met BOOT: a problem when the boot met another number of
# critical-error prompts than its write-protected floppy or empty drive, if
# any, should.
prompts_met() {
  local prompts wanted=0
  prompts=$(cat "$1/prompts" 2>/dev/null)
  grep -qE ',ro|b=none' "$1/options" && wanted=1
  [ "$prompts" = "$wanted" ] ||
    echo "${prompts:-no} critical-error prompts in its boot, $wanted expected"
}
# boot_of_row DIRECTORY: the boot a row's directory belongs to.
boot_of_row() { echo "${1%/[BC]*}"; }
# linux_run DIR PREPARE WORDS [STDOUT]: the Linux karvo's run over the row,
# in DIR; its console in DIR.TXT (STDOUT file, as without it), its status
# in DIR.ST.
linux_run() {
  local dir=$1 prepare=$2 words=$3 out=${4:-file}
  mkdir -p "$dir"
  (
    cd "$dir" || exit 1
    eval "$prepare"
    arguments=()
    eval "arguments=($words)"
    target=$dir.TXT
    [ "$out" = file ] || target=/dev/null
    timeout 60 "$linux" "${arguments[@]}" >"$target" </dev/null
    echo $? >"$dir.ST"
  )
}

for entry in "${agreeing[@]}"; do
  IFS='|' read -r name status out prepare words row where <<<"$entry"
  boot=$(boot_of_row "$where")
  if [ "${boot_failed[$boot]:-}" ]; then
    report "$name" "${boot_failed[$boot]}"
    continue
  fi
  linux_run "$base/linux/$row" "$prepare" "$words" "$out"
  capture=$boot/C/CAP/$row.TXT
  # The build note names each build's host: the DOS one, word for word, is
  # taken for the Linux one.
  [ -f "$capture" ] && sed -i \
    's/^\(\.build [^ ]* for \)DOS, 386 real mode,/\1POSIX hosts,/' "$capture"
  problems=()
  dos_status=$(status_of "$boot/C/CAP/$row.ST")
  linux_status=$(status_of "$base/linux/$row.ST")
  if [ "$dos_status" != "$linux_status" ]; then
    problems+=("status dos $dos_status, linux $linux_status")
  elif [ "$dos_status" != "$status" ]; then
    problems+=("status $dos_status on both, $status expected")
  fi
  if [ "$out" = file ] && ! cmp -s "$capture" "$base/linux/$row.TXT"; then
    problems+=("console: $(cmp "$capture" "$base/linux/$row.TXT" 2>&1 | head -n 1)")
  fi
  diff -rq "$where" "$base/linux/$row" >"$base/tree" 2>&1 ||
    problems+=("files: $(sed "s|$base/||g" "$base/tree" | head -c 200 |
      tr '\n' ' ')")
  prompts=$(prompts_met "$boot")
  [ -z "$prompts" ] || problems+=("$prompts")
  report "$name" "${problems[@]}"
done

version=$(sed -n 's/^KARVO_VERSION_SHORT:INTERNAL=//p' "$build/CMakeCache.txt")
banner="KARVO v$version - cuts a text file into pieces of a fixed number of lines"
for entry in "${only_dos[@]}"; do
  IFS='|' read -r name status row prepare tail end files where <<<"$entry"
  boot=$(boot_of_row "$where")
  if [ "${boot_failed[$boot]:-}" ]; then
    report "$name" "${boot_failed[$boot]}"
    continue
  fi
  problems=()
  capture=$boot/C/CAP/$row.TXT
  got=$(status_of "$boot/C/CAP/$row.ST")
  [ "$got" = "$status" ] || problems+=("status $got, $status expected")
  expected=$base/expected/$row
  mkdir -p "$expected"
  last=""
  case $files in
    =) (cd "$expected" && eval "$prepare") ;;
    linux | prefix)
      words=${tail//\\/\/}
      words=${words//C:\/IN\//$in/}
      rmdir "$expected"
      linux_run "$expected" "$prepare" "$words"
      ;;
    *) (cd "$expected" && eval "$files") ;;
  esac
  if [ "$files" = prefix ]; then
    last=$(find "$where" -name 'OUT*' | sed 's/.*OUT//' | sort -n | tail -n 1)
    if [ -z "$last" ]; then
      problems+=("no piece was made")
    else
      for ((n = 0; n < last; n++)); do
        cmp -s "$where/OUT$n" "$expected/OUT$n" || problems+=("OUT$n differs")
      done
      differ=$(cmp "$where/OUT$last" "$expected/OUT$last" 2>&1)
      [ -z "$differ" ] || [[ $differ == "cmp: EOF on $where/OUT$last "* ]] ||
        problems+=("OUT$last is no prefix of its own")
    fi
  elif ! diff -rq "$expected" "$where" >"$base/tree" 2>&1; then
    problems+=("files: $(sed "s|$base/||g" "$base/tree" | head -c 200 |
      tr '\n' ' ')")
  fi
  end=${end//\{last\}/$last}
  # shellcheck disable=SC2059 # the end column is a format
  printf "$end" >"$base/end"
  if [ "$end" ]; then
    head -n 1 "$capture" | cmp -s - <(printf '%s\r\n' "$banner") ||
      problems+=("no banner first")
    tail -c "$(stat -c %s "$base/end")" "$capture" | cmp -s - "$base/end" ||
      problems+=("console ends [$(tail -c 60 "$capture" | cat -A |
        tr -d '\n')], not [$(cat -A "$base/end" | tr -d '\n')]")
  elif [ -s "$capture" ]; then
    problems+=("standard output was written")
  fi
  prompts=$(prompts_met "$boot")
  [ -z "$prompts" ] || problems+=("$prompts")
  report "$name" "${problems[@]}"
done
[ ${#skipped[@]} -eq 0 ] || echo "ok ${skipped[*]} # skipped: $build/KHOLE.COM," \
  "the hole program, is not built"
exit "$failed"
