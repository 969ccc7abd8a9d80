# Running KARVO.COM in DOSBox, headless: sourced by the DOS tests, the demo
# and the DOS benchmark.
# shellcheck shell=bash

# dosbox_run DIR CYCLES AUTOEXEC_LINES...: one launch, headless and silent,
# with the [autoexec] lines given, its configuration, home and log in DIR;
# fixed cycles on the dynamic core. DOSBox itself always exits 0: a
# program's status comes back through the batch of status_batch. A DOSBox
# whose machine hangs ignores the time limit's SIGTERM: it is killed 5 s
# later.
dosbox_run() {
  local dir=$1 cycles=$2 line
  shift 2
  {
    printf '[sdl]\nfullscreen=false\noutput=surface\n'
    printf '[dosbox]\nmemsize=16\n'
    printf '[cpu]\ncore=dynamic\ncputype=auto\ncycles=fixed %s\n' "$cycles"
    printf '[mixer]\nnosound=true\n'
    printf '[speaker]\npcspeaker=false\ntandy=off\ndisney=false\n'
    printf '[sblaster]\nsbtype=none\n[gus]\ngus=false\n'
    printf '[midi]\nmpu401=none\nmididevice=none\n'
    printf '[dos]\nxms=false\nems=false\numb=false\n'
    printf '[autoexec]\n'
    for line in "$@"; do printf '%s\n' "$line"; done
  } >"$dir/dosbox.conf"
  SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy HOME="$dir" \
    timeout -k 5 300 dosbox -conf "$dir/dosbox.conf" >"$dir/dosbox.log" 2>&1
}

# status_batch FILE: writes to FILE a batch that puts the exit status of the
# run before it into the file its argument names (`call STATUS.BAT X`).
# Internal commands leave the errorlevel alone.
status_batch() {
  local n
  {
    echo '@echo off'
    for ((n = 255; n >= 0; n--)); do echo "if errorlevel $n goto s$n"; done
    for ((n = 255; n >= 0; n--)); do
      echo ":s$n"; echo "echo $n>%1"; echo "goto end"
    done
    echo ':end'
  } | sed 's/$/\r/' >"$1"
}
