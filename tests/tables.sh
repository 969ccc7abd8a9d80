# What the launchers of the table of runs share, written once for the
# Windows one (tests/agreement.sh) and the DOS ones (scripts/dos_test.sh,
# scripts/freedos_test.sh, which share their own part in
# scripts/dos_rows.sh): the table (tests/rows.txt) and its reading,
# the scratch directory and the inputs, the checks of a row's runs and their
# report. Sourced.
#
# A launcher runs each row its host has, and the Linux karvo where the row
# has a Linux run, and leaves the outcome of run ROW on HOST as
# $base/HOST/ROW, the row's directory as the run left it, beside
# $base/HOST/ROW.status (the exit status), ROW.out (the console, where it is
# captured), ROW.err (standard error, where the host has one), ROW.free
# (the bytes left free on the row's disk, where it has a small one) and
# ROW.prepare (why PREPARE failed, where it did), the Linux run's as
# $base/linux/ROW...; for a row with an outcome of its own, the directory as
# PREPARE made it is $base/before/ROW. check_row then reports the row, and
# report any other check, as one line each: "ok NAME", or "DIFF NAME: " and
# what was wrong, which sets `failed` to 1; skip reports a row that cannot
# run here, and sets `skipped`. The launcher gives the Linux karvo to
# set_banner first.
# shellcheck shell=bash

tables_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
table="$tables_here/rows.txt"
failed=0 skipped=0
# The longest a run may take.
run_limit=120
# A disk that a run filled has less room left than one buffer of the
# program's writes.
full_disk_slack=4096
# Names of 255 and 256 bytes, the longest the file name field holds and one
# more; the rows reach them through eval.
# shellcheck disable=SC2034
long255=$(printf '%255s' '' | tr ' ' n) long256=${long255}n

# make_scratch PREFIX makes the scratch directory $base, where the runs are
# recorded: KARVO_ROWS_RECORDS when it names one (made anew, and kept, as
# CTest's launch of a host has it), else a new one, removed at exit unless
# KEEP is set. Every tmpfs mounted in it (their mount points in `mounted`)
# is let go at exit. Each check's line is kept in $base/verdicts/NAME, with
# where its records are.
make_scratch() {
  if [ -n "${KARVO_ROWS_RECORDS:-}" ]; then
    base=$KARVO_ROWS_RECORDS
    { rm -rf "$base" && mkdir -p "$base"; } ||
      { echo "FAIL: $base cannot be made anew"; exit 2; }
  else
    base=$(mktemp -d "${TMPDIR:-/tmp}/$1-XXXXXX") ||
      { echo "FAIL: no scratch directory can be made"; exit 2; }
  fi
  mounted=()
  trap remove_scratch EXIT
  mkdir "$base/linux" "$base/before" "$base/verdicts"
  [ -z "${KEEP:-}" ] || echo "the runs are kept in $base"
}
# shellcheck disable=SC2317 # run by the trap
remove_scratch() {
  local point
  for point in "${mounted[@]}"; do umount -l "$point" 2>/dev/null; done
  [ -n "${KARVO_ROWS_RECORDS:-}${KEEP:-}" ] || rm -rf "$base"
}

# mount_small_disk DIR KIB: a tmpfs of KIB KiB on DIR, a disk that a run
# fills; where none can be mounted, false, with the reason in
# small_disk_refused.
# shellcheck disable=SC2034 # read by the launcher
mount_small_disk() {
  if [ "$(id -u)" -ne 0 ]; then
    small_disk_refused="not root, no tmpfs can be mounted"
    return 1
  fi
  if ! mount -t tmpfs -o "size=${2}k" tmpfs "$1" 2>/dev/null; then
    small_disk_refused="mount -t tmpfs is refused here"
    return 1
  fi
  mounted+=("$1")
}

# disk_free DIR: the bytes free on the disk of DIR.
disk_free() {
  stat -f -c '%a %S' "$1" | awk '{ print $1 * $2 }'
}

x_line() { printf "%$1s" '' | tr ' ' x; }
numbered() { awk -v from="$1" -v to="$2" \
  'BEGIN { for (n = from; n <= to; n++) printf "line %d\n", n }'; }

# make_inputs DIR: the inputs of the table's INPUT column, and those its
# rows name themselves, in DIR.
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
  # More than the small disk holds.
  head -c 400000 "$in/big" >"$in/too_big"
  # Lines long enough that a first piece of 10 passes a file-size limit of
  # 2048 bytes while the console stays below it.
  for _ in $(seq 20); do x_line 249; echo; done >"$in/x20"
  printf 'a\n' >"$in/a b"
}

# copy_input NAME: the input NAME copied into the current directory as IN,
# where it exists.
copy_input() {
  [ ! -e "$in/$1" ] || cp "$in/$1" IN
}

# prepare_row SIDE ROW PREPARE: PREPARE run in the current directory, the
# row's for SIDE's run, each of its commands bound to succeed; where one
# fails, the row tests something else, and $base/SIDE/ROW.prepare says so
# for check_row. A shell of its own runs it, with $in and the helpers the
# rows name, so that no caller's context can let a failure pass.
prepare_row() {
  local status=0
  in=$in bash -e -c "$(declare -f copy_input numbered x_line)
$3" || status=$?
  [ "$status" = 0 ] ||
    echo "PREPARE failed on $1 with status $status" >"$base/$1/$2.prepare"
}

# row_arguments WORDS: the row's WORDS, evaluated in the current directory,
# in the array `arguments`.
# shellcheck disable=SC2034 # read by the launcher
row_arguments() {
  arguments=()
  eval "arguments=($1)"
}

# run_on SIDE ROW STDOUT PROGRAM...: PROGRAM run in the current directory,
# with standard input on /dev/null and standard output where STDOUT says
# (rows.txt), for at most run_limit seconds; its console in
# $base/SIDE/ROW.out (empty where it is not captured), standard error in
# ROW.err and the exit status in ROW.status. Status 2, and a line, for a
# STDOUT that no launcher has.
run_on() {
  local where=$3 record="$base/$1/$2" status
  shift 3
  local -a program=(timeout "$run_limit" "$@")
  local out="$record.out"
  : >"$out"
  {
    case $where in
      file) "${program[@]}" >"$out"; status=$? ;;
      pipe) "${program[@]}" | cat >"$out"; status=${PIPESTATUS[0]} ;;
      null | nul | con) "${program[@]}" >/dev/null; status=$? ;;
      full) "${program[@]}" >/dev/full; status=$? ;;
      closed) "${program[@]}" >&-; status=$? ;;
      slow)
        { perl -MFcntl -e 'fcntl(STDOUT, F_SETFL, O_NONBLOCK)'
          "${program[@]}"; } |
          perl -e 'while (sysread(STDIN, $b, 4096)) { print $b;
            select(undef, undef, undef, 0.0002) }' >"$out"
        status=${PIPESTATUS[0]} ;;
      interrupt) interrupted "$record" "${program[@]}"; status=$? ;;
      '>>'*) "${program[@]}" >>"${where#>>}"; status=$? ;;
      '>'*) "${program[@]}" >"${where#>}"; status=$? ;;
      *) echo "FAIL: standard output '$where' is none that a launcher has"
        return 2 ;;
    esac
  } </dev/null 2>"$record.err"
  echo "$status" >"$record.status"
}

# linux_run ROW STDOUT ARGUMENT...: the Linux karvo ($linux_karvo) over a
# row, in the current directory, as run_on has it.
# shellcheck disable=SC2154 # linux_karvo is the launcher's
linux_run() {
  local row=$1 where=$2
  shift 2
  run_on linux "$row" "$where" "$linux_karvo" "$@"
}

# interrupted RECORD PROGRAM...: PROGRAM with standard output on a pipe
# that is read only once it has made OUT0 and been sent SIGINT (Ctrl-C to a
# console program); its status.
interrupted() {
  local record=$1 hold drain pid reader status waited
  shift
  mkfifo "$record.pipe" || return 2
  exec {hold}<>"$record.pipe"
  # A command the shell starts in the background ignores SIGINT.
  env --default-signal=INT "$@" >"$record.pipe" &
  pid=$!
  waited=0
  while [ ! -e OUT0 ] && ((waited++ < 300)); do sleep 0.1; done
  sleep 0.5
  kill -INT "$pid"
  # Opened while the held end is a writer, which an open for reading waits
  # for.
  exec {drain}<"$record.pipe"
  cat <&"$drain" >"$record.out" {hold}>&- &
  reader=$!
  exec {hold}>&- {drain}<&-
  wait "$pid"
  status=$?
  wait "$reader"
  rm -f "$record.pipe"
  return "$status"
}

# trim NAME...: the variables named without white space at either end.
trim() {
  local -n text
  for text; do
    text=${text#"${text%%[![:space:]]*}"}
    text=${text%"${text##*[![:space:]]}"}
  done
}

# table_rows HOST: the rows HOST runs, one a line, as
# NAME|LINUX|CELL|PROGRAM|OPTIONS|STDOUT|WORDS|TAIL|PREPARE: CELL is = or
# the host's own status, PROGRAM the probe or test program that runs in
# karvo's place, with its arguments, or nothing, OPTIONS the cell's words
# of the form KEY=VALUE; the row's input is in WORDS and PREPARE as the
# host names it, so that WORDS are the Linux run's and TAIL the command
# tail of a DOS host.
table_rows() {
  local host=$1 name linux windows dosbox freedos where input words tail
  local prepare cell needs program options word
  while IFS='|' read -r name linux windows dosbox freedos where input words \
    tail prepare; do
    trim name
    case $name in '' | '#'*) continue ;; '[outcomes]') break ;; esac
    case $host in
      windows) cell=$windows ;;
      dosbox) cell=$dosbox ;;
      freedos) cell=$freedos ;;
      *) echo "table_rows: no host $host" >&2; return 1 ;;
    esac
    read -r -a needs <<<"$cell"
    cell=${needs[0]:--}
    [ "$cell" != - ] || continue
    program="" options=""
    for word in "${needs[@]:1}"; do
      case $word in
        *=*) options+="${options:+ }$word" ;;
        *) program+="${program:+ }$word" ;;
      esac
    done
    trim linux where input words
    tail=${tail%"${tail##*[![:space:]]}"}
    if [ "$host" = windows ]; then
      [ -z "$input" ] || words="\"\$in/$input\"${words:+ $words}"
      tail=""
    else
      if [ -n "$input" ]; then
        prepare="copy_input $input;$prepare"
        words="IN${words:+ $words}"
      fi
      [ "$tail" != = ] || tail=$words
    fi
    printf '%s|%s|%s|%s|%s|%s|%s|%s|%s\n' "$name" "$linux" "$cell" \
      "$program" "$options" "$where" "$words" "$tail" "$prepare"
  done <"$table"
}

# outcome_of NAME HOST: PIECES|CONSOLE of the row's own outcome on HOST, or
# nothing.
outcome_of() {
  local name hosts pieces console in_outcomes=no
  while IFS='|' read -r name hosts pieces console; do
    trim name
    if [ "$name" = '[outcomes]' ]; then in_outcomes=yes; continue; fi
    [ "$in_outcomes" = yes ] || continue
    [[ $name == "$1" && ,${hosts//[[:space:]]/}, == *,"$2",* ]] || continue
    trim pieces console
    echo "$pieces|$console"
    return
  done <"$table"
}

# set_banner PROGRAM: the banner, the console's first line, and the host
# its build note names (linux_host), as the build PROGRAM shows them on the
# usage path.
set_banner() {
  local usage
  usage=$("$1" </dev/null 2>/dev/null | tr -d '\r')
  banner=${usage%%$'\n'*}
  linux_host=$(sed -n 's/^\.build [^ ]* for \(.*\), with .*/\1/p' <<<"$usage")
  if [ -z "$banner" ] || [ -z "$linux_host" ]; then
    echo "FAIL: $1 shows no banner or no build note"
    exit 2
  fi
}

# host_title BUILD: the host a build is for, as its build note names it.
host_title() {
  sed -n 's/^KARVO_HOST_TITLE:INTERNAL=//p' "$1/CMakeCache.txt"
}

# posix_build_note FILE HOST: the build note of a console names its build's
# host; HOST, word for word, is taken for the Linux one's.
posix_build_note() {
  [ ! -f "$1" ] || [ -z "$2" ] ||
    sed -i "s/^\(\.build [^ ]* for \)$2,/\1$linux_host,/" "$1"
}

# status_of FILE: the status a run left, or "none".
status_of() {
  local text
  text=$(tr -d '\r\n ' <"$1" 2>/dev/null)
  echo "${text:-none}"
}

# joined WORDS...: the words with "; " between them.
joined() {
  local IFS=$'\037' text
  text="$*"
  echo "${text//$'\037'/; }"
}

# visible: standard input on one line, control bytes shown as by cat -A.
visible() {
  cat -A | tr -d '\n'
}

# 16 bytes of a file from an offset.
excerpt() {
  local text
  text=$(tail -c +"$2" "$1" 2>/dev/null | head -c 16 | visible)
  echo "${text:-<end>}"
}

# where_differ FILE1 FILE2 LABEL1 LABEL2: the first byte where two files
# differ, and a few bytes of each from there.
where_differ() {
  local at one two
  at=$(cmp "$1" "$2" 2>/dev/null | awk '{ print $5 + 0 }')
  if [ -z "$at" ]; then
    # One is the start of the other.
    one=$(stat -c %s "$1" 2>/dev/null || echo 0)
    two=$(stat -c %s "$2" 2>/dev/null || echo 0)
    at=$(((one < two ? one : two) + 1))
  fi
  echo "at byte $at: $3 [$(excerpt "$1" "$at")] $4 [$(excerpt "$2" "$at")]"
}

# The entry of diff's "Only in DIR/SUB: NAME", as SUB/NAME.
only_in() {
  local rest=${1#"Only in $2"}
  rest=${rest#/}
  local directory=${rest%%: *}
  echo "${directory:+$directory/}${rest#*: }"
}

# tree_differences [--exclude=PATTERN] DIR1 DIR2: diff's lines for two
# directories, without a FIFO or socket in one that is the same kind of
# file in the other, and without the entries PATTERN names.
tree_differences() {
  local exclude=()
  if [[ $1 == --exclude=* ]]; then
    exclude=("$1")
    shift
  fi
  diff -rq --no-dereference "${exclude[@]}" "$1" "$2" 2>&1 |
    grep -Ev ' is a (fifo|socket) while file .* is a \1$'
}

# tree_diff DIR1 DIR2 LABEL1 LABEL2: what differs between two directories,
# one clause per entry.
tree_diff() {
  local one=$1 two=$2 first=$3 second=$4 line name hints=()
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

# agreement_problems ROW HOST STATUS: what differs between the host's run
# and the Linux run, or where both have another status than STATUS.
agreement_problems() {
  local run="$base/$2/$1" reference="$base/linux/$1" host=$2 expected=$3
  local mine theirs
  mine=$(status_of "$run.status")
  theirs=$(status_of "$reference.status")
  if [ "$theirs" != "$mine" ]; then
    problems+=("status linux $theirs, $host $mine")
  elif [ "$mine" != "$expected" ]; then
    problems+=("status $mine on both, $expected expected")
  fi
  if [ -f "$run.out" ] && ! cmp -s "$reference.out" "$run.out"; then
    problems+=("console $(where_differ "$reference.out" "$run.out" linux \
      "$host")")
  fi
  if [ -f "$run.err" ] && ! cmp -s "$reference.err" "$run.err"; then
    problems+=("standard error $(where_differ "$reference.err" "$run.err" \
      linux "$host"), $host wrote [$(head -c 300 "$run.err" | visible)]")
  fi
  if [ -n "$(tree_differences "$reference" "$run")" ]; then
    problems+=("files: $(tree_diff "$reference" "$run" linux "$host")")
  fi
}

# own_problems NAME ROW HOST STATUS AT: what is wrong with the host's run
# of a row with an outcome of its own; AT is the text of @ in its console.
own_problems() {
  local name=$1 row=$2 host=$3 want=$4 at=$5 run="$base/$3/$2"
  local got outcome pieces same console made piece last="" free others
  got=$(status_of "$run.status")
  [ "$got" = "$want" ] || problems+=("$host status $got, $want expected")
  outcome=$(outcome_of "$name" "$host")
  console=${outcome#*|}
  read -r pieces same <<<"${outcome%%|*}"
  pieces=${pieces:-0}
  [ -z "$at" ] || console=${console//@/$at}
  if [ "$console" = "(none)" ]; then
    [ ! -s "$run.out" ] || problems+=("$host wrote on standard output")
  elif [ "${console:0:1}" = '*' ]; then
    # shellcheck disable=SC2059 # the console column is a format
    printf "${console:1}" >"$base/expected"
    head -n 1 "$run.out" | cmp -s - <(printf '%s\r\n' "$banner") ||
      problems+=("$host console: no banner first")
    tail -c "$(stat -c %s "$base/expected")" "$run.out" |
      cmp -s - "$base/expected" ||
      problems+=("$host console ends [$(tail -c 60 "$run.out" | visible)]," \
        "not [$(visible <"$base/expected")]")
  elif [ -n "$console" ]; then
    # shellcheck disable=SC2059 # the console column is a format
    printf "%s\r\n$console" "$banner" >"$base/expected"
    cmp -s "$base/expected" "$run.out" ||
      problems+=("$host console $(where_differ "$base/expected" \
        "$run.out" expected "$host")")
  fi
  [ ! -s "$run.err" ] ||
    problems+=("$host wrote on standard error: $(head -c 60 "$run.err" |
      visible)")
  if [ "$pieces" = 0 ]; then
    [ -z "$(tree_differences "$base/before/$row" "$run")" ] ||
      problems+=("$host changed the directory: $(tree_diff \
        "$base/before/$row" "$run" before after)")
    return
  fi
  made=$(($(find "$run" -name 'OUT*' | wc -l) -
    $(find "$base/before/$row" -name 'OUT*' | wc -l)))
  [ "$made" = "$pieces" ] ||
    problems+=("$host made $made pieces, $pieces expected")
  if [ "$same" = '<' ]; then
    last=$(find "$run" -name 'OUT*' | sed 's/.*OUT//' | sort -n | tail -n 1)
  fi
  if [ "$same" = = ] || [ "$same" = '<' ]; then
    for piece in "$run"/OUT*; do
      if [ -n "$last" ] && [ "$piece" = "$run/OUT$last" ]; then
        is_prefix "$piece" "$base/linux/$row/OUT$last" ||
          problems+=("$host's OUT$last is no prefix of the Linux run's")
      else
        cmp -s "$piece" "$base/linux/$row/${piece##*/}" ||
          problems+=("$host's ${piece##*/} is not the Linux run's")
      fi
    done
  fi
  if [ "$same" = '<' ]; then
    free=$(cat "$run.free" 2>/dev/null)
    if [ -z "$free" ]; then
      problems+=("$host: no record of the room left on its disk")
    elif [ "$free" -ge "$full_disk_slack" ]; then
      problems+=("$host stopped with $free bytes free on its disk")
    fi
  fi
  others=$(tree_differences --exclude='OUT*' "$base/before/$row" "$run" |
    sed "s|$base/||g" | head -c 200 | tr '\n' ' ')
  [ -z "$others" ] || problems+=("$host changed more than pieces: $others")
}

# is_prefix FILE1 FILE2: FILE1 is the start of FILE2, or all of it.
is_prefix() {
  [ -f "$1" ] && [ -f "$2" ] &&
    cmp -s "$1" <(head -c "$(stat -c %s "$1")" "$2")
}

# skip NAME REASON: the line of a row that cannot run here.
# shellcheck disable=SC2034 # skipped is read by the launcher
skip() {
  echo "skip $1: $2" | tee "$base/verdicts/$1"
  skipped=1
}

# report NAME [NOTE [RECORDS]]: the line of a check whose findings are in
# `problems`; RECORDS says where a failed one's runs are kept.
# shellcheck disable=SC2034 # failed is the launcher's exit status
report() {
  if [ ${#problems[@]} -eq 0 ]; then
    echo "ok $1${2:+ $2}" | tee "$base/verdicts/$1"
  else
    echo "DIFF $1: $(joined "${problems[@]}")" | tee "$base/verdicts/$1"
    echo "records: ${3:-$base}" >>"$base/verdicts/$1"
    failed=1
  fi
}

# check_row NAME ROW HOST CELL LINUX [AT]: the report of a row's runs on
# the host and on Linux; CELL and LINUX are the row's columns of the host
# and of Linux.
check_row() {
  local name=$1 row=$2 host=$3 cell=$4 linux=$5 at=${6:-} side
  problems=()
  for side in linux "$host"; do
    [ ! -f "$base/$side/$row.prepare" ] ||
      problems+=("$(cat "$base/$side/$row.prepare")")
  done
  # The console (.out), standard error (.err), status (.status) and files
  # of each side's run, and what the host's launch left beside them.
  local records="$base/$host/$row* and $base/linux/$row*, the launch's in $base"
  if [ "$cell" = = ]; then
    agreement_problems "$row" "$host" "$linux"
    report "$name" "" "$records"
  else
    [ "$linux" = - ] || own_problems "$name" "$row" linux "$linux" "$at"
    own_problems "$name" "$row" "$host" "$cell" "$at"
    local note="$host $cell"
    [ "$linux" = - ] || note="linux $linux, $note"
    report "$name" "($note)" "$records"
  fi
}
