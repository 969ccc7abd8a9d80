#!/usr/bin/env bash
# The checks that tests/tables.sh holds for every launcher, over runs made
# up here: a table of cases, each a run left as a launcher leaves it and
# the report check_row must give. One line per case; the exit status is 1
# when a case fails.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=tests/tables.sh
source "$here/tables.sh"
banner="KARVO v9.9 - a banner"
make_scratch karvo-tables-test
mkdir "$base/dosbox"
in="$base/in"
table=$base/rows.txt
printf '%s\n' '[outcomes]' \
  'filled | dosbox | 2 < | *..write error on OUT1!\r\n' >"$table"

# filled_run ROW: a run of the row `filled` that stopped on a disk it
# filled, the way the check wants it, beside the Linux run with room.
filled_run() {
  local run="$base/dosbox/$1" reference="$base/linux/$1"
  mkdir -p "$run" "$reference" "$base/before/$1"
  printf 'a\r\nb\r\n' >"$reference/OUT0"
  printf 'c\r\nd\r\n' >"$reference/OUT1"
  printf 'e\r\n' >"$reference/OUT2"
  cp "$reference/OUT0" "$run/OUT0"
  printf 'c\r' >"$run/OUT1"
  echo 3 >"$run.status"
  printf '%s\r\n..write error on OUT1!\r\n' "$banner" >"$run.out"
  : >"$run.err"
  echo 0 >"$run.free"
}

# CASE | WHAT IS CHANGED FROM filled_run (shell code, $run at hand) | REPORT
cases="\
sound          | :                                        | ok
stopped_early  | echo 60000 >\"\$run.free\"                 | DIFF stopped with 60000 bytes free
no_room_known  | rm \"\$run.free\"                          | DIFF no record of the room
no_prefix      | printf 'x' >\"\$run/OUT1\"                 | DIFF OUT1 is no prefix
longer         | printf 'c\\r\\nd\\r\\ne' >\"\$run/OUT1\"      | DIFF OUT1 is no prefix
earlier_piece  | printf 'a\\r\\n' >\"\$run/OUT0\"             | DIFF OUT0 is not the Linux run's
one_piece      | rm \"\$run/OUT1\"                          | DIFF made 1 pieces, 2 expected
other_end      | printf '%s\\r\\n' \"\$banner\" >\"\$run.out\"  | DIFF console ends
prepare_failed | (cd \"\$run\" && prepare_row dosbox \"\$row\" 'false; true') | DIFF PREPARE failed on dosbox"

status=0
while IFS='|' read -r name change want; do
  trim name change want
  row=$name
  run="$base/dosbox/$row"
  filled_run "$row"
  eval "$change"
  got=$(check_row filled "$row" dosbox 3 -)
  if [[ $got == "${want%% *}"* && $got == *"${want#* }"* ]]; then
    echo "ok $name"
  else
    echo "FAIL $name: [$got], [$want] wanted"
    status=1
  fi
done <<<"$cases"
exit "$status"
