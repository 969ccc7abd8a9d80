#!/usr/bin/env bash
# launch_rows.sh HOST RECORDS LAUNCHER ARGUMENT...
#
# CTest's launch of one host's rows of the table of runs, the fixture every
# row test of that host needs: the launcher runs all of the host's rows at
# once and records each run and each verdict in RECORDS, which it makes
# anew and keeps. Its own status is the launch's, not the rows': each row
# test reads its verdict there (row_verdict.sh). A launcher that can run
# nothing here says so in a line and leaves no verdict; that line is kept,
# and every row of the host is skipped with it, as they are when
# KARVO_NO_HOST (KARVO_NO_DOSBOX, say) holds why the host cannot run here.
# The status is 1 only when the launcher could not run at all (its status
# 2).
set -uo pipefail

if [ $# -lt 3 ]; then
  echo "usage: launch_rows.sh HOST RECORDS LAUNCHER ARGUMENT..." >&2
  exit 2
fi
unavailable=KARVO_NO_${1^^}
records=$2
shift 2
rm -rf "$records"
mkdir -p "$records"
if [ -n "${!unavailable:-}" ]; then
  echo "${!unavailable}" | tee "$records/skipped"
  exit 0
fi
output=$(KARVO_ROWS_RECORDS=$records bash "$@" 2>&1)
status=$?
printf '%s\n' "$output"
if [ "$status" = 2 ]; then
  echo "launch_rows.sh: $1 could not run (status 2); its records are in $records"
  exit 1
fi
if [ ! -d "$records/verdicts" ] || [ -z "$(ls -A "$records/verdicts")" ]; then
  printf '%s\n' "${output:-$1 ran no row}" | tail -n 1 >"$records/skipped"
fi
exit 0
