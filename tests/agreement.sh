#!/usr/bin/env bash
# agreement.sh LINUX_KARVO KARVO_EXE VERSION
#
# VERSION is the one the banner shows (the build's KARVO_VERSION_SHORT).
# Runs the Linux build and the Windows build (under wine) over the same
# table of cases, each run in a fresh scratch directory of its own with the
# same input and arguments, and compares the exit status, the bytes on
# standard output and on standard error, and the files left in the
# directory (names and bytes).
# One line per row; the exit status is 1 when a row differs, 2 when the
# script cannot run at all.
#
# The inputs live in a shared directory beside the scratch directories, so
# both runs read the same file, by an absolute Unix path (wine reaches it
# through its Z: drive) or by a relative one. The Linux build's own tests
# say what the right outcome is; this one says that both builds give it,
# with the expected status of each row checked as well, so that a row whose
# two runs fail the same wrong way does not pass.
set -uo pipefail

if [ $# -ne 3 ]; then
  echo "usage: agreement.sh LINUX_KARVO KARVO_EXE VERSION" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
wine_run="$here/../scripts/wine_run.sh"
for program in "$1" "$2"; do
  if [ ! -f "$program" ]; then
    echo "FAIL: $program does not exist; the Linux one comes from" \
      "'cmake --preset ci && cmake --build --preset ci --target karvo'"
    exit 2
  fi
done
linux=$(realpath "$1")
exe=$(realpath "$2")
version=$3

# shellcheck source=tests/tables.sh
source "$here/tables.sh"
make_scratch karvo-agree
in="$base/in"
mkdir "$in"

# wine's server and services are started before the first row, so that no
# row runs with a cold server.
bash "$wine_run" --prepare || { echo "FAIL: wine cannot start"; exit 2; }

# ---- inputs ----------------------------------------------------------------

make_inputs "$in"
printf 'a\n' >"$in/a b"
# Lines long enough that a first piece of 10 passes a file-size limit of
# 2048 bytes while the console stays below it.
for _ in $(seq 20); do x_line 249; echo; done >"$in/x20"
# The rows reach these through eval.
# shellcheck disable=SC2034
long255=$(printf '%255s' '' | tr ' ' n) long256=${long255}n

# ---- the table ---------------------------------------------------------------
# NAME | STATUS | STDOUT | PREPARE | ARGUMENTS
# STATUS is the expected exit status of both. STDOUT is where standard
# output goes: file (outside the scratch directory), pipe (| cat > file),
# null (/dev/null), full (/dev/full), nul (the Windows run through
# cmd /c "... > NUL", the Linux one on /dev/null), closed (>&-), slow (a
# pipe left non-blocking, read slowly), or >NAME or >>NAME (a file of the
# scratch directory, cut or appended to). PREPARE is run in each
# scratch directory before the run. ARGUMENTS are shell words, expanded with
# $in (the input directory) at hand; ../in reaches it as well, and $PWD is
# the same text on both sides.
rows=$(cat <<'ROWS'
no_arguments         |255| file |                                     |
missing_file         | 18| file |                                     | "$in/none"
directory_input      | 18| file | mkdir D                             | D
empty_name           | 18| file |                                     | ""
name_of_255_bytes    | 18| file |                                     | "$long255"
name_of_256_bytes    |  2| file |                                     | "$long256" 5
size_zero            |  2| file |                                     | "$in/crlf" 0
size_negative        |  2| file |                                     | "$in/crlf" -5
size_not_a_number    |  2| file |                                     | "$in/crlf" abc
size_trailing_garbage|  0| file |                                     | "$in/sample" 7x
size_leading_blank   |  0| file |                                     | "$in/crlf" " 2"
size_largest         |  0| file |                                     | "$in/crlf" 2147483647
size_wraps           |  0| file |                                     | "$in/crlf" 4294967297
extra_arguments      |  0| file |                                     | "$in/crlf" 1 5 x
name_with_blank      |  0| file |                                     | "$in/a b"
name_leading_blanks  |  0| file | cp ../in/crlf IN                    | "  IN" 2
relative_name        |  0| file |                                     | ../in/sample 50
name_in_directory    |  0| file | cp ../in/crlf IN                    | IN 1
too_many_pieces      |  5| file |                                     | "$in/n257" 1
exactly_256_pieces   |  0| file |                                     | "$in/n256" 1
input_is_a_piece     |  6| file | printf 'x\n' > OUT3                 | OUT3
piece_by_path        |  6| file | printf 'x\n' > OUT3                 | ./OUT3 1
piece_by_abs_path    |  6| file | printf 'x\n' > OUT255               | "$PWD/OUT255"
piece_by_symlink     |  6| file | printf 'x\n' > OUT0; ln -s OUT0 L   | L
piece_by_hard_link   |  6| file | printf 'x\n' > OUT9; ln OUT9 H      | H
named_like_no_piece  |  0| file | printf 'x\n' > OUT256               | OUT256
old_pieces           |  0| file | printf 'old\r\nold\r\nold\r\n' > OUT0; echo 7 > OUT7 | "$in/crlf" 2
read_only_piece      |  3| file | echo kept > OUT1; chmod 444 OUT1    | "$in/crlf" 1
directory_piece      |  3| file | mkdir OUT0                          | "$in/crlf"
crlf                 |  0| file |                                     | "$in/crlf"
lone_cr              |  0| file |                                     | "$in/lone_cr" 2
eot_inside           |  0| file |                                     | "$in/eot" 3
eot_first            |  0| file |                                     | "$in/eot_first"
zero_bytes           |  0| file |                                     | "$in/zeros"
long_lines           |  0| file |                                     | "$in/long_lines" 1
long_lines_default   |  0| file |                                     | "$in/long_lines"
empty_input          |  0| file |                                     | "$in/empty"
unended_last_line    |  0| file |                                     | "$in/unended"
full_last_piece      |  0| file |                                     | "$in/n250" 125
default_size         |  0| file |                                     | "$in/sample"
big_input            |  0| file |                                     | "$in/big" 1000
on_a_pipe            |  0| pipe |                                     | "$in/sample" 7
big_on_a_pipe        |  0| pipe |                                     | "$in/big" 1000
on_null              |  0| null |                                     | "$in/sample" 7
too_many_on_null     |  5| null |                                     | "$in/n257" 1
too_many_on_nul_cmd  |  5| nul  |                                     | ../in/n257 1
on_dev_full          |  0| full |                                     | "$in/sample" 7
output_is_a_piece    |  6| >OUT1 |                                    | "$in/crlf" 1
output_appended_to_a_piece|6|>>OUT0| printf 'old\r\n' > OUT0          | "$in/crlf" 1
output_on_a_linked_piece|6| >>log | : > log; ln log OUT4              | "$in/crlf"
output_is_the_input  |  6| >>IN  | cp ../in/crlf IN                    | IN 1
pieces_hard_linked   |  6| file | printf 'old\n' > OUT1; ln OUT1 OUT4  | "$in/n250" 50
pieces_symlinked     |  6| file | printf 'old\n' > OUT1; ln -s OUT1 OUT4 | "$in/n250" 50
closed_output_named  | 18| closed | printf 'keep\n' > OUT0             | /dev/stdout 1
non_blocking_output  |  0| slow | | "$in/big" 1000
fifo_piece           |  3| file | mkfifo OUT1                          | "$in/n250" 100
socket_piece         |  3| file | perl -MIO::Socket::UNIX -e 'IO::Socket::UNIX->new(Local => "OUT2")' | "$in/n250" 100
name_beside_its_ascii_look|0| file | printf 'o\n' > Omega.txt; printf 'O\n' > Ωmega.txt | Ωmega.txt
name_fullwidth       |  0| file | printf 'a\n' > a.txt; printf 'A\n' > ａ.txt | ａ.txt 1
name_cjk             |  0| file | printf 'a\nb\n' > 日本語.txt          | 日本語.txt 1
name_emoji           |  0| file | printf 'a\n' > 😀.txt; printf 'b\n' > _.txt | 😀.txt
ROWS
)

# ---- running and comparing -------------------------------------------------

# run SIDE STDOUT ARGUMENTS...: one run in the current directory, its
# console in $base/SIDE.out, its standard error in $base/SIDE.err and its
# exit status in $base/SIDE.status.
run() {
  local side=$1 where=$2
  shift 2
  local -a program=(timeout 120 bash "$wine_run" "$exe")
  [ "$side" = linux ] && program=(timeout 120 "$linux")
  local status out="$base/$side.out"
  : >"$out"
  {
    case $where in
      file) "${program[@]}" "$@" >"$out"; status=$? ;;
      pipe) "${program[@]}" "$@" | cat >"$out"; status=${PIPESTATUS[0]} ;;
      null) "${program[@]}" "$@" >/dev/null; status=$? ;;
      full) "${program[@]}" "$@" >/dev/full; status=$? ;;
      closed) "${program[@]}" "$@" >&-; status=$? ;;
      slow)
        { perl -MFcntl -e 'fcntl(STDOUT, F_SETFL, O_NONBLOCK)'
          "${program[@]}" "$@"; } |
          perl -e 'while (sysread(STDIN, $b, 4096)) { print $b;
            select(undef, undef, undef, 0.0002) }' >"$out"
        status=${PIPESTATUS[0]} ;;
      '>>'*) "${program[@]}" "$@" >>"${where#>>}"; status=$? ;;
      '>'*) "${program[@]}" "$@" >"${where#>}"; status=$? ;;
      nul)
        if [ "$side" = linux ]; then
          "${program[@]}" "$@" >/dev/null
        else
          # cmd's own line: the program by its Windows path, the arguments
          # plain words.
          timeout 120 bash "$wine_run" cmd /c "Z:${exe//\//\\} $* > NUL"
        fi
        status=$? ;;
    esac
  } 2>"$base/$side.err"
  echo "$status" >"$base/$side.status"
  # The build note names each build's host: the Windows one, word for
  # word, is taken for the Linux one.
  if [ "$side" = windows ]; then
    sed -i 's/^\(\.build [^ ]* for \)64-bit Windows,/\1POSIX hosts,/' \
      "$out"
  fi
}

# joined WORDS...: the words with "; " between them.
joined() {
  local IFS=$'\037' text
  text="$*"
  echo "${text//$'\037'/; }"
}

# where_differ FILE1 FILE2 [LABEL1 LABEL2]: the first byte where two files
# differ, and a few bytes of each from there.
where_differ() {
  local at
  at=$(cmp "$1" "$2" 2>/dev/null | awk '{ print $5 + 0 }')
  if [ -z "$at" ]; then
    # One is the start of the other.
    at=$(( $(stat -c %s "$1") < $(stat -c %s "$2") ? $(stat -c %s "$1") + 1
          : $(stat -c %s "$2") + 1 ))
  fi
  echo "at byte $at: ${3:-linux} [$(excerpt "$1" "$at")]" \
    "${4:-windows} [$(excerpt "$2" "$at")]"
}

# 16 bytes of a file from an offset, control bytes shown as by cat -A.
excerpt() {
  local text
  text=$(tail -c +"$2" "$1" | head -c 16 | cat -A | tr -d '\n')
  echo "${text:-<end>}"
}

# The entry of diff's "Only in DIR/SUB: NAME", as SUB/NAME.
only_in() {
  local rest=${1#"Only in $2"}
  rest=${rest#/}
  local directory=${rest%%: *}
  echo "${directory:+$directory/}${rest#*: }"
}

# tree_differences DIR1 DIR2: diff's lines for two directories, without a
# FIFO or socket in one that is the same kind of file in the other.
tree_differences() {
  diff -rq --no-dereference "$1" "$2" 2>&1 |
    grep -Ev ' is a (fifo|socket) while file .* is a \1$'
}

# tree_diff [DIR1 DIR2 LABEL1 LABEL2]: what differs between two
# directories, the two scratch directories by default, one clause per entry.
tree_diff() {
  local one=${1:-$base/linux} two=${2:-$base/windows}
  local first=${3:-linux} second=${4:-windows} line name hints=()
  while IFS= read -r line; do
    case $line in
      "Only in $one"*) hints+=("only $first has $(only_in "$line" "$one")") ;;
      "Only in $two"*)
        hints+=("only $second has $(only_in "$line" "$two")") ;;
      Files*differ)
        name=${line#"Files $one/"}; name=${name%% and *}
        hints+=("$name $(where_differ "$one/$name" "$two/$name" \
          "$first" "$second")") ;;
      *) hints+=("$line") ;;
    esac
  done < <(tree_differences "$one" "$two")
  joined "${hints[@]:0:3}" ${hints[3]:+"and more"}
}

# Both runs are made in $base/work, so that a path into it is the same
# text for both, and their directories are then kept as $base/linux and
# $base/windows.
fresh() {
  rm -rf "$base/work" "$base/linux" "$base/windows"
}

# compare NAME STATUS: the outcome of the two runs just made.
compare() {
  local name=$1 expected=$2 problems=()
  local linux_status windows_status
  linux_status=$(cat "$base/linux.status")
  windows_status=$(cat "$base/windows.status")
  if [ "$linux_status" != "$windows_status" ]; then
    problems+=("status linux $linux_status, windows $windows_status")
  elif [ "$linux_status" != "$expected" ]; then
    problems+=("status $linux_status on both, $expected expected")
  fi
  if ! cmp -s "$base/linux.out" "$base/windows.out"; then
    problems+=("console $(where_differ "$base/linux.out" \
      "$base/windows.out")")
  fi
  if ! cmp -s "$base/linux.err" "$base/windows.err"; then
    problems+=("standard error $(where_differ "$base/linux.err" \
      "$base/windows.err"), windows wrote [$(head -c 300 "$base/windows.err" |
      cat -A | tr -d '\n')]")
  fi
  if [ -n "$(tree_differences "$base/linux" "$base/windows")" ]; then
    problems+=("files: $(tree_diff)")
  fi
  if [ ${#problems[@]} -eq 0 ]; then
    echo "ok $name"
  else
    echo "DIFF $name: $(joined "${problems[@]}")"
    failed=1
  fi
}

failed=0
while IFS='|' read -r name status where prepare arguments; do
  name=${name//[[:space:]]/}
  status=${status//[[:space:]]/}
  where=${where//[[:space:]]/}
  fresh
  for side in linux windows; do
    mkdir "$base/work"
    (
      cd "$base/work" || exit 1
      eval "$prepare"
      words=()
      eval "words=($arguments)"
      run "$side" "$where" "${words[@]}" </dev/null
    )
    mv "$base/work" "$base/$side"
  done
  compare "$name" "$status"
done <<<"$rows"

# ---- expected differences ----------------------------------------------------
# Rows where each side has an outcome of its own, checked on each side: its
# status, its console (a printf format after the banner; - where standard
# output is not a file), nothing on standard error, and a directory left as
# PREPARE made it.
# - Windows names are case-insensitive, so "out3" is the piece OUT3 there;
#   on Linux it is another file, here a missing one.
# - wine presents every Linux character device of the memory major (1:3
#   /dev/null, 1:5 /dev/zero, 1:7 /dev/full ...) as the null device, so
#   karvo.exe takes its writes without a system call and never sees
#   /dev/full's failure, which on Linux makes the not-found message fail
#   (status 255).
# NAME | PREPARE | STDOUT | ARGUMENTS | LINUX STATUS | LINUX CONSOLE |
#   WINDOWS STATUS | WINDOWS CONSOLE
banner="KARVO v$version - cuts a text file into pieces of a fixed number of lines"
differences=$(cat <<'ROWS'
piece_by_other_case|printf 'x\n' > OUT3|file|out3|18|..splitting out3 (100 lines each)\r\n..file not found!\r\n|6|..splitting out3 (100 lines each)\r\n..out3 is one of the pieces, rename it first!\r\n
not_found_on_dev_full||full|"$in/none"|255|-|18|-
ROWS
)
while IFS='|' read -r name prepare where arguments linux_status \
  linux_console windows_status windows_console; do
  problems=()
  for side in linux windows; do
    rm -rf "$base/work" "$base/before"
    mkdir "$base/work"
    (cd "$base/work" && eval "$prepare")
    cp -a "$base/work" "$base/before"
    (
      cd "$base/work" || exit 1
      words=()
      eval "words=($arguments)"
      run "$side" "$where" "${words[@]}" </dev/null
    )
    if [ "$side" = linux ]; then
      want=$linux_status console=$linux_console
    else
      want=$windows_status console=$windows_console
    fi
    got=$(cat "$base/$side.status")
    [ "$got" = "$want" ] || problems+=("$side status $got, $want expected")
    if [ "$console" != - ]; then
      # shellcheck disable=SC2059 # the console column is a format
      printf "%s\r\n$console" "$banner" >"$base/expected"
      cmp -s "$base/expected" "$base/$side.out" ||
        problems+=("$side console $(where_differ "$base/expected" \
          "$base/$side.out" expected "$side")")
    fi
    [ -s "$base/$side.err" ] &&
      problems+=("$side wrote on standard error: $(head -c 60 \
        "$base/$side.err" | cat -A | tr -d '\n')")
    diff -rq --no-dereference "$base/before" "$base/work" >/dev/null ||
      problems+=("$side changed the directory: $(tree_diff "$base/before" \
        "$base/work" before after)")
  done
  if [ ${#problems[@]} -eq 0 ]; then
    echo "ok $name (linux $linux_status, windows $windows_status)"
  else
    echo "DIFF $name: $(joined "${problems[@]}")"
    failed=1
  fi
done <<<"$differences"

# ---- a full disk -------------------------------------------------------------
# The scratch directory a small tmpfs, the input outside it and larger than
# fits: both must stop at the same place with the same message. What a run
# left is copied out before the tmpfs goes.
fresh
mkdir "$base/work"
if [ "$(id -u)" -ne 0 ]; then
  echo "ok full_disk # skipped: not root, no tmpfs can be mounted"
elif ! mount -t tmpfs -o size=256k tmpfs "$base/work" 2>/dev/null; then
  echo "ok full_disk # skipped: mount -t tmpfs is refused here"
else
  umount "$base/work"
  head -c 400000 "$in/big" >"$in/too_big"
  for side in linux windows; do
    mount -t tmpfs -o size=256k tmpfs "$base/work" && mounted=("$base/work")
    (cd "$base/work" && run "$side" file "$in/too_big" 5000 </dev/null)
    cp -a "$base/work" "$base/$side"
    umount "$base/work" && mounted=()
  done
  compare full_disk 3
fi

# ---- a file-size limit -------------------------------------------------------
# ulimit -f 2 (2048 bytes): a write error on both, the piece a prefix. The
# wine server is made sure of first, so that none starts under the limit.
bash "$wine_run" --prepare || { echo "FAIL: wine cannot start"; exit 2; }
fresh
for side in linux windows; do
  mkdir "$base/work"
  (cd "$base/work" && ulimit -f 2 && run "$side" file "$in/x20" 10 </dev/null)
  mv "$base/work" "$base/$side"
done
compare file_size_limit 3

exit "$failed"
