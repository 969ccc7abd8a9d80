#!/usr/bin/env bash
# row_verdict.sh RECORDS NAME
# row_verdict.sh RECORDS --others NAMES_FILE
#
# The test of one row of one host: the verdict its host's launch
# (launch_rows.sh) recorded in RECORDS, with where the row's runs are kept
# when it failed. Status 0 for ok, 77 for a row skipped here (or a host
# whose launcher can run nothing here), 1 for a row that failed or that the
# launch never reached. With --others, the same for every check of the
# launch that is no row of the table (NAMES_FILE lists the rows).
set -uo pipefail

if [ $# -lt 2 ] || { [ "$2" = --others ] && [ $# -ne 3 ]; }; then
  echo "usage: row_verdict.sh RECORDS NAME | RECORDS --others NAMES_FILE" >&2
  exit 2
fi
records=$1
if [ -f "$records/skipped" ]; then
  echo "skipped: $(cat "$records/skipped")"
  exit 77
fi
if [ "$2" = --others ]; then
  status=0
  for verdict in "$records"/verdicts/*; do
    [ -f "$verdict" ] || continue
    ! grep -qxF "${verdict##*/}" "$3" || continue
    cat "$verdict"
    [ "$(head -c 2 "$verdict")" = ok ] || status=1
  done
  exit "$status"
fi
verdict="$records/verdicts/$2"
if [ ! -f "$verdict" ]; then
  echo "no verdict of $2: the launch never reached it; its records are in" \
    "$records"
  exit 1
fi
cat "$verdict"
case $(head -c 4 "$verdict") in
  'ok '*) exit 0 ;;
  skip) exit 77 ;;
  *) exit 1 ;;
esac
