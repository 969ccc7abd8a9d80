#!/usr/bin/env bash
# Runs a Windows program under wine with the caller's arguments, standard
# streams and exit status: CTest's emulator for the Windows build.
#
# wine's own background processes (the wineserver, and the services that
# wineboot brings up) outlive the program and inherit its descriptors, so a
# program started with a cold server holds CTest's output pipe open until
# they time out. They are started here first, once per server, detached and
# with their output on /dev/null, under a lock so that tests run in
# parallel start them only once. `wine_run.sh --prepare` does only that,
# and makes the wine prefix when it is missing.
set -euo pipefail

wine_dir="${KARVO_WINE_DIR:-/usr/lib/wine}"
export WINEPREFIX="${KARVO_WINEPREFIX:-${XDG_CACHE_HOME:-${HOME:-/tmp}/.cache}/karvo/wine}"
export WINEDEBUG=-all
# wine reads the arguments and the Unix file names in the locale's
# character set: UTF-8, as the Linux side writes them.
export LC_ALL=C.UTF-8
# No .NET or Gecko installer dialogs, and no window.
export WINEDLLOVERRIDES="mscoree=;mshtml="
unset DISPLAY WAYLAND_DISPLAY

# A wine that hangs ends the wait, and the test that waited fails, long
# before a CI run's own limit.
limit=300

# wine64 is linked at a fixed address low in memory, and the kernel starts
# its heap anywhere in the gigabyte above it: now and then the heap covers
# the page wine maps for the shared user data at 0x7ffe0000, and wine ends
# at once with status 1 ("failed to map the shared user data", shown only
# with WINEDEBUG=err+all), before the program runs. Without address-space
# randomization the heap starts right after the loader, well below that
# page. A host that refuses to turn it off (a container's system-call
# filter may) has wine run as it is.
fixed_layout=()
if setarch "$(uname -m)" -R true 2>/dev/null; then
  fixed_layout=(setarch "$(uname -m)" -R)
fi

prepare() {
  mkdir -p "$(dirname "$WINEPREFIX")"
  exec 9>"$WINEPREFIX.lock"
  if ! flock -w "$limit" 9; then
    echo "wine_run.sh: the wine prefix stayed locked for ${limit} s" >&2
    exit 125
  fi
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    timeout "$limit" "${fixed_layout[@]}" "$wine_dir/wine64" wineboot --init \
      </dev/null >/dev/null 2>&1 9>&- || true
    # Its server would outlive it a few seconds without the services.
    "$wine_dir/wineserver" --kill </dev/null >/dev/null 2>&1 9>&- || true
    "$wine_dir/wineserver" --wait </dev/null >/dev/null 2>&1 9>&- || true
  fi
  # Succeeds only when it starts the server, which then stays a minute
  # after its last program ends; a running one makes it fail at once.
  # The lock is let go by the last descriptor on it, so none is inherited.
  if "$wine_dir/wineserver" --persistent=60 </dev/null >/dev/null 2>&1 9>&-
  then
    timeout "$limit" "${fixed_layout[@]}" "$wine_dir/wine64" wineboot \
      </dev/null >/dev/null 2>&1 9>&- || true
  fi
  exec 9>&-
}

if [ "${1:-}" = --prepare ]; then
  prepare
  exit 0
fi
prepare
# Windows has no file-size signal: a write past a limit fails as on a full
# disk. wine leaves the signal's disposition as it finds it, and an ignored
# signal stays ignored across exec, so a Windows program under a file-size
# limit gets the failed write instead of its end.
trap '' XFSZ
exec "${fixed_layout[@]}" "$wine_dir/wine64" "$@"
