# How the launchers of the table of runs (tests/rows.txt) run a row, written
# once for the Windows one (tests/agreement.sh) and the DOS one
# (scripts/dos_rows.sh): the records directory, the small disks, PREPARE,
# and a program run with its standard output where the row says. Sourced;
# every function takes what it needs as arguments. What a run leaves is
# its record, RECORDS/SIDE/NAME and the files beside it that
# testing/rows/records.h lists; the row tests judge them (karvo_rows check).
# shellcheck shell=bash

# records_directory PREFIX: the directory of a launch's records, on
# standard output: KARVO_ROWS_RECORDS when it names one (made anew, and
# kept, as CTest's launch of a host has it), else a new one under the
# temporary directory. With its linux and before folders.
records_directory() {
  local base
  if [ -n "${KARVO_ROWS_RECORDS:-}" ]; then
    base=$KARVO_ROWS_RECORDS
    rm -rf "$base" && mkdir -p "$base" || return 1
  else
    base=$(mktemp -d "${TMPDIR:-/tmp}/$1-XXXXXX") || return 1
  fi
  mkdir "$base/linux" "$base/before" && echo "$base"
}

# forget_records BASE: the records removed, unless a launch of CTest's or
# KEEP asks to keep them, which says where they are.
forget_records() {
  if [ -n "${KARVO_ROWS_RECORDS:-}" ]; then
    return
  elif [ -n "${KEEP:-}" ]; then
    echo "the runs are kept in $1"
  else
    rm -rf "$1"
  fi
}

# mount_small_disk DIR KIB: a tmpfs of KIB KiB on DIR, a disk that a run
# fills; where none can be mounted, false, with the reason on standard
# output.
mount_small_disk() {
  if [ "$(id -u)" -ne 0 ]; then
    echo "not root, no tmpfs can be mounted"
    return 1
  fi
  mount -t tmpfs -o "size=${2}k" tmpfs "$1" 2>/dev/null ||
    { echo "mount -t tmpfs is refused here"; return 1; }
}

# disk_free DIR: the bytes free on the disk of DIR.
disk_free() {
  stat -f -c '%a %S' "$1" | awk '{ print $1 * $2 }'
}

# The helpers PREPARE may call, with $in the directory of the inputs.
x_line() { printf "%$1s" '' | tr ' ' x; }
numbered() { awk -v from="$1" -v to="$2" \
  'BEGIN { for (n = from; n <= to; n++) printf "line %d\n", n }'; }
copy_input() {
  [ ! -e "$in/$1" ] || cp "$in/$1" IN
}

# prepare_row RECORD INPUTS PREPARE: PREPARE run in the current directory,
# each of its commands bound to succeed, with $in the directory INPUTS;
# where one fails, the row tests something else, and RECORD.prepare says so.
# A shell of its own runs it, so that no caller's context can let a failure
# pass.
prepare_row() {
  local status=0 side=${1%/*}
  in=$2 bash -e -c "$(declare -f copy_input numbered x_line)
$3" || status=$?
  [ "$status" = 0 ] ||
    echo "PREPARE failed on ${side##*/} with status $status" >"$1.prepare"
}

# row_words WORDS INPUTS: the row's WORDS, evaluated in the current
# directory with $in the directory INPUTS, each ended by a NUL. Names of
# 255 and 256 bytes, the longest the file name field holds and one more,
# are at hand as $long255 and $long256.
row_words() {
  local in=$2 long255 long256 word
  # shellcheck disable=SC2034 # the rows' words name them
  long255=$(printf '%255s' '' | tr ' ' n) long256=${long255}n
  local -a words
  eval "words=($1)"
  for word in "${words[@]}"; do printf '%s\0' "$word"; done
}

# run_on RECORD STDOUT PROGRAM...: PROGRAM run in the current directory,
# with standard input on /dev/null and standard output where STDOUT says
# (rows.txt), for at most two minutes; its console in RECORD.out (empty
# where it is not captured), standard error in RECORD.err and the exit
# status in RECORD.status. Status 2, and a line, for a STDOUT that no
# launcher has.
run_on() {
  local record=$1 where=$2 status
  shift 2
  local -a program=(timeout 120 "$@")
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

# linux_run RECORD STDOUT WORDS INPUTS LINUX_KARVO: the Linux karvo over a
# row's WORDS, in the current directory, as run_on has it.
linux_run() {
  local -a arguments
  mapfile -d '' arguments < <(row_words "$3" "$4")
  run_on "$1" "$2" "$5" "${arguments[@]}"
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

# judge_rows KARVO_ROWS HOST BASE BUILD: each row's verdict over the
# records in BASE, a line each, for a launcher run by itself (CTest's row
# tests judge them one by one); false where a row failed.
judge_rows() {
  local table name failed=0
  table="$(dirname "${BASH_SOURCE[0]}")/rows.txt"
  while IFS= read -r name; do
    "$1" check "$table" "$2" "$3" "$name" --build "$4" | head -n 1
    [ "${PIPESTATUS[0]}" != 1 ] || failed=1
  done < <("$1" names "$table" "$2")
  [ "$failed" = 0 ]
}
