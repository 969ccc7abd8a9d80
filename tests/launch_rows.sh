#!/usr/bin/env bash
# launch_rows.sh HOST RECORDS LAUNCHER ARGUMENT...
#
# CTest's launch of one host's rows of the table of runs, the fixture every
# row test of that host needs: the launcher runs all of the host's rows at
# once and records each run in RECORDS, which it makes anew and keeps; each
# row test judges its run there (karvo_rows check). Its own status is the
# launch's, not the rows'. A launcher that can run nothing here says so in
# a line and records no run of the host; that line is kept as
# RECORDS/skipped, and every row of the host is skipped with it, as they
# are when KARVO_NO_HOST (KARVO_NO_DOSBOX, say) holds why the host cannot
# run here. The status is 1 only when the launcher could not run at all
# (its status 2).
set -uo pipefail

if [ $# -lt 3 ]; then
  echo "usage: launch_rows.sh HOST RECORDS LAUNCHER ARGUMENT..." >&2
  exit 2
fi
host=$1
unavailable=KARVO_NO_${host^^}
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
  echo "launch_rows.sh: $host could not run (status 2); its records are in $records"
  exit 1
fi
if [ ! -d "$records/$host" ]; then
  printf '%s\n' "${output:-$host ran no row}" | tail -n 1 >"$records/skipped"
fi
exit 0
