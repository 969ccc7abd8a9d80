#!/usr/bin/env bash
# Benchmark of karvo against GNU split, cp and the pure-write floor:
#   bash bench/run.sh [--quick] [--reps N] [--keep] [--build-dir DIR]
#                     [--karvo BINARY] [--before BINARY] [--kinds K,...]
#                     [--cpus LIST]
# Builds the release preset (or a release build in DIR), makes the inputs
# (1 GiB of mixed lines with LF ends, the same with CR LF ends, 1 GiB of
# 10,000-character lines, one line of 256 MiB; --quick: 64 MiB each), and
# runs in turn, 5 times each (--quick: 3, --reps: N):
#   karvo FILE N
#   split -l L FILE, L the lines of karvo's N chunks (N itself but for the
#     10,000-character lines, 40 chunks each), or for the line without a line
#     feed, of which split -l makes one piece, split -b with karvo's piece
#     size: the same pieces
#   dd of karvo's output size from /dev/zero into one file at 128 KiB, split's
#     block size: the floor, what writing that many bytes costs at all
#   cp FILE copy
# each in a fresh empty directory on the file system of its input, in tmpfs
# and on the disk, with standard output to /dev/null and to a regular file.
# Before every run the previous run's files are removed and memory is warmed
# by writing and deleting half again the output's size (at most 1.5 GiB) on
# the run's file system: this machine hands freed memory back to its host,
# and the run that first takes it again pays for the host's page faults. It
# is warmed where the run writes: warmed in tmpfs alone, every other karvo
# run on the disk paid for zeroing cold pages, most likely because ext4
# caches a file written in large aligned blocks in large folios, taken from
# other free memory than tmpfs's single pages.
# Then counts user-space instructions per input byte with callgrind on
# 64 MiB of mixed lines and of 10,000-character lines. Prints a table of the
# median wall and CPU times (user plus system, over all threads) of karvo and
# split with both ratios karvo/split and karvo's wall over the floor's (each
# the median of the ratios of the runs made one after the other), and writes
# it to build/bench/results.md. --karvo measures the given binary instead of
# the one built. --before measures a second karvo, an earlier build, in each
# run beside the first (before it in every other run), and adds its two
# ratios to split's to the table: on a shared machine the figures of one run
# and the next can differ by more than a change does, and this compares both
# builds within each run. The inputs are removed at the end unless --keep is
# given; kept inputs are used again by the next run. --kinds runs only the
# inputs named (mixed, crlf, long, oneline), for a look at a few rows.
# --cpus pins every command measured (karvo, the earlier build, split, the
# floor and cp) to the processors of LIST, as taskset -c takes it (13, or
# 13,14), so that karvo and split are compared on one processor or two.
#
# One input is on the file systems at a time, so each holds at most one
# input, its pieces and one standard-output file. The disk runs write into
# the page cache: the pieces are removed after each run, before writeback.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
results=$root/build/bench
quick=0
keep=0
build_dir=
karvo=
before=
reps=
only=()
cpus=
while (($#)); do
  case $1 in
    --quick) quick=1 ;;
    --keep) keep=1 ;;
    --build-dir) build_dir=${2:?--build-dir needs a directory}; shift ;;
    --karvo) karvo=${2:?--karvo needs a binary}; shift ;;
    --before) before=${2:?--before needs a binary}; shift ;;
    --kinds) IFS=, read -ra only <<<"${2:?--kinds needs a list}"; shift ;;
    --cpus) cpus=${2:?--cpus needs a list}; shift
            [[ $cpus =~ ^[0-9]+([,-][0-9]+)*$ ]] ||
              { echo "bench: --cpus LIST, as taskset -c takes it" >&2; exit 2; } ;;
    --reps) reps=${2:?--reps needs a number}; shift
            [[ $reps =~ ^[1-9][0-9]*$ ]] || { echo "bench: --reps N" >&2; exit 2; } ;;
    *) echo "usage: bash bench/run.sh [--quick] [--reps N] [--keep]" \
            "[--build-dir DIR] [--karvo BINARY] [--before BINARY]" \
            "[--kinds K,...] [--cpus LIST]" >&2
       exit 2 ;;
  esac
  shift
done

die() { echo "bench: $*" >&2; exit 1; }
note() { echo "bench: $*" >&2; }

mib=$((1 << 20))
small=$((64 * mib))
if ((quick)); then
  big=$small line_size=$small reps=${reps:-3}
  mode="quick (64 MiB inputs, $reps runs)"
else
  big=$((1024 * mib)) line_size=$((256 * mib)) reps=${reps:-5}
  mode="full (1 GiB inputs, one 256 MiB line, $reps runs)"
fi
[[ -z $cpus ]] || mode="$mode, every command pinned to CPUs $cpus"
# split's own block size, at which the floor is written.
floor_block=$((128 * 1024))
most_warm=$((1536 * mib))
kinds=(mixed crlf long oneline)
if ((${#only[@]})); then
  for kind in "${only[@]}"; do
    [[ " ${kinds[*]} " == *" $kind "* ]] || die "--kinds: no input $kind"
  done
  kinds=("${only[@]}")
fi
declare -A size=([mixed]=$big [crlf]=$big [long]=$big [oneline]=$line_size)
declare -A split_size=([mixed]=100000 [crlf]=100000 [long]=20000
                       [oneline]=10000)
declare -A what=([mixed]="mixed lines, LF" [crlf]="mixed lines, CR LF"
                 [long]="10,000-char lines" [oneline]="one line, no LF")

human() {  # bytes
  if (($1 % (1 << 30) == 0)); then echo "$(($1 >> 30)) GiB"
  else echo "$(($1 >> 20)) MiB"; fi
}

# --- build ---------------------------------------------------------------
mkdir -p "$results"
build_log=$results/build.log
targets=(--target karvo_measure karvo_make_input)
[[ -n $karvo ]] || targets+=(karvo)
note "building (log: $build_log)"
if [[ -z $build_dir ]]; then
  build_dir=$root/build/release
  (cd "$root" && cmake --preset release &&
     cmake --build --preset release "${targets[@]}" -j 2) >"$build_log" 2>&1 ||
    { tail -n 30 "$build_log" >&2; die "build failed"; }
else
  (cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release &&
     cmake --build "$build_dir" "${targets[@]}" -j 2) >"$build_log" 2>&1 ||
    { tail -n 30 "$build_log" >&2; die "build failed"; }
fi
if [[ -n $karvo ]]; then
  karvo=$(realpath "$karvo")
  [[ -x $karvo ]] || die "$karvo is not a program"
else
  karvo=$build_dir/karvo
fi
if [[ -n $before ]]; then
  before=$(realpath "$before")
  [[ -x $before ]] || die "$before is not a program"
fi
measure=$build_dir/bench/karvo_measure
make_input=$build_dir/bench/karvo_make_input

# --- file systems ----------------------------------------------------------
fs_type() { stat -f -c %T "$1"; }
available() { df -B1 --output=avail "$1" | tail -n 1 | tr -d ' '; }
# An input, its pieces, karvo's standard output (about 15 bytes a chunk) and
# the 64 MiB callgrind input with its pieces, with room to spare.
# With the warming file, and the floor's file.
need=$((big * 2 + big / 2 + small * 3 + most_warm + big))
((keep)) && need=$((need + 3 * big + line_size))

tmpfs_mounted=0
if [[ -d /dev/shm && $(fs_type /dev/shm) == tmpfs ]] &&
   (($(available /dev/shm) > need)); then
  # One directory per checkout, so that benchmarks of two checkouts on one
  # machine do not remove each other's files.
  tmpfs_root=/dev/shm/karvo-bench-$(printf '%s' "$root" | cksum | cut -d ' ' -f 1)
  mkdir -p "$tmpfs_root"
else
  tmpfs_root=$results/tmpfs
  mkdir -p "$tmpfs_root"
  if [[ $(fs_type "$tmpfs_root") != tmpfs ]]; then
    mount -t tmpfs -o size=$((need / mib + 256))m karvo-bench "$tmpfs_root" ||
      die "/dev/shm is missing or too small, and no tmpfs could be mounted"
    tmpfs_mounted=1
  fi
fi
disk_root=
for candidate in "$results/disk" /var/tmp/karvo-bench; do
  mkdir -p "$candidate"
  case $(fs_type "$candidate") in
    tmpfs | ramfs) rmdir "$candidate" 2>/dev/null || true ;;
    *) disk_root=$candidate; break ;;
  esac
done
[[ -n $disk_root ]] || die "no disk file system: build/ and /var/tmp are tmpfs"
(($(available "$disk_root") > need)) ||
  die "$disk_root needs $((need / mib)) MiB free"
disk_type=$(findmnt -n -o FSTYPE --target "$disk_root" 2>/dev/null ||
            fs_type "$disk_root")
declare -A fs_root=([tmpfs]=$tmpfs_root [disk]=$disk_root)
declare -A fs_label=([tmpfs]=tmpfs [disk]="disk ($disk_type)")

cleanup() {
  local fs
  [[ -n $tmpfs_root && -n $disk_root ]] || return 0
  for fs in tmpfs disk; do
    rm -rf "${fs_root[$fs]:?}/run" "${fs_root[$fs]:?}/stdout.txt"
  done
  if ((!keep)); then
    rm -f "$tmpfs_root"/*.txt "$tmpfs_root"/*.meta \
      "$disk_root"/*.txt "$disk_root"/*.meta
    rmdir "$disk_root" "$tmpfs_root" 2>/dev/null || true
    ((tmpfs_mounted)) && umount "$tmpfs_root" && rmdir "$tmpfs_root"
  fi
  return 0
}
trap cleanup EXIT

# --- inputs ----------------------------------------------------------------
# prepare KIND SIZE FILE: the input and, in FILE.meta, what karvo makes of it.
prepare() {
  local kind=$1 bytes=$2 file=$3
  if [[ -f $file && -f $file.meta ]] &&
     grep -q "^bytes=$bytes " "$file.meta" &&
     (($(stat -c %s "$file") == bytes)); then
    return
  fi
  note "making $file ($(human "$bytes") $kind)"
  "$make_input" "$kind" "$bytes" "$file" >"$file.meta" ||
    die "make_input $kind $bytes $file failed"
}
meta() {  # FILE FIELD
  sed -n "s/.*\<$2=\([0-9]*\).*/\1/p" "$1.meta"
}
copy_to_disk() {  # FILE-IN-TMPFS
  local target
  target=$disk_root/${1##*/}
  if [[ ! -f $target.meta ]] || ! cmp -s "$1.meta" "$target.meta" ||
     (($(stat -c %s "$target") != $(stat -c %s "$1"))); then
    cp "$1" "$target"
    cp "$1.meta" "$target.meta"
    sync "$target"
  fi
}

# --- runs ------------------------------------------------------------------
raw=$results/raw.txt
: >"$raw"
# Writes and deletes half again the bytes of the run that follows, at most
# most_warm, in the directory given.
warm() {  # BYTES DIR
  local count=$(($1 * 3 / 2 / mib + 1))
  ((count * mib <= most_warm)) || count=$((most_warm / mib))
  dd if=/dev/zero of="$2/warm" bs=1M count="$count" status=none
  rm -f "$2/warm"
}
# The size of the pieces karvo makes of a line without a line feed.
piece_bytes() {  # KIND
  echo $((split_size[$1] * 254))
}
# The lines of karvo's pieces of N chunks, for split -l: a line of more than
# 254 characters is several chunks.
piece_lines() {  # KIND INPUT
  local chunks line_feeds
  chunks=$(meta "$2" chunks)
  line_feeds=$(meta "$2" line_feeds)
  echo $(((split_size[$1] * line_feeds + chunks / 2) / chunks))
}
# run FS TARGET KIND COMMAND REP: one measured run in a fresh directory; the
# directory stays until the next run or discard.
run() {
  local fs=$1 target=$2 kind=$3 name=$4 rep=$5
  local base=${fs_root[$fs]} out=/dev/null
  local input=$base/$kind.txt n=${split_size[$kind]}
  local bytes
  bytes=$(meta "$input" output_bytes)
  [[ $target == file ]] && out=$base/stdout.txt
  rm -rf "$base/run" "$base/stdout.txt"
  mkdir "$base/run"
  local command
  case $name in
    karvo) command=("$karvo" "$input" "$n") ;;
    before) command=("$before" "$input" "$n") ;;
    split)
      if [[ $kind == oneline ]]; then
        command=(split -b "$(piece_bytes "$kind")" "$input")
      else
        command=(split -l "$(piece_lines "$kind" "$input")" "$input")
      fi ;;
    floor) command=(dd if=/dev/zero of=floor bs="$floor_block" count="$bytes"
                    iflag=count_bytes status=none) ;;
    cp) command=(cp "$input" copy) ;;
  esac
  [[ -z $cpus ]] || command=(taskset -c "$cpus" "${command[@]}")
  # Each command starts with its input in the page cache: the system may
  # have let it go since the last run, and the first command after that
  # would pay for the reads alone.
  cat "$input" >/dev/null
  warm "$bytes" "$base"
  local line
  line=$("$measure" "$base/run" "$out" "${command[@]}") ||
    die "failed: ${command[*]} in $base/run ($line)"
  [[ $line =~ wall=([0-9.]+)\ cpu=([0-9.]+).*maxrss_kib=([0-9]+) ]] ||
    die "unreadable measurement: $line"
  echo "$kind $fs $target $name $rep ${BASH_REMATCH[1]} ${BASH_REMATCH[2]}" \
    "${BASH_REMATCH[3]}" >>"$raw"
}
discard() {  # FS
  rm -rf "${fs_root[$1]:?}/run" "${fs_root[$1]}/stdout.txt"
  [[ $1 == disk ]] && sync -f "$disk_root"
  return 0
}

declare -A pieces=() split_pieces=()
# check_pieces FS KIND: the pieces of the karvo run just made, against what
# make_input said of the input.
check_pieces() {
  local dir=${fs_root[$1]}/run file=${fs_root[$1]}/$2.txt
  local n=${split_size[$2]} chunks expected bytes count total line_feed
  chunks=$(meta "$file" chunks)
  line_feed=$(meta "$file" ends_with_line_feed)
  bytes=$(meta "$file" output_bytes)
  expected=$((chunks / n + 1))
  count=$(find "$dir" -maxdepth 1 -name 'OUT*' | wc -l)
  total=$(find "$dir" -maxdepth 1 -name 'OUT*' -printf '%s\n' |
          awk '{ s += $1 } END { printf "%d", s }')
  # An input without a final line feed may set the end of input with its
  # last chunk, and then makes no empty piece after a full one.
  if ((count != expected)) &&
     ! ((line_feed == 0 && chunks % n == 0 && count == expected - 1)); then
    die "$2: karvo made $count pieces, expected $expected ($chunks chunks)"
  fi
  [[ -f $dir/OUT$((count - 1)) ]] ||
    die "$2: the pieces are not OUT0..OUT$((count - 1))"
  ((total == bytes)) ||
    die "$2: the pieces hold $total bytes, expected $bytes"
  pieces[$2]=$count
}

for kind in "${kinds[@]}"; do
  input=$tmpfs_root/$kind.txt
  prepare "$kind" "${size[$kind]}" "$input"
  copy_to_disk "$input"
  for fs in tmpfs disk; do
    for target in null file; do
      for ((rep = 1; rep <= reps; ++rep)); do
        note "$kind $fs stdout=$target run $rep/$reps"
        # The earlier build goes first in every other run, so that
        # neither build always follows the same command.
        order=(karvo ${before:+before})
        ((rep % 2 == 0)) && [[ -n $before ]] && order=(before karvo)
        for name in "${order[@]}" split floor cp; do
          run "$fs" "$target" "$kind" "$name" "$rep"
          if [[ $fs == tmpfs && $target == null && $rep == 1 ]]; then
            case $name in
              karvo) check_pieces "$fs" "$kind" ;;
              split) split_pieces[$kind]=$(find "${fs_root[$fs]}/run" \
                       -maxdepth 1 -name 'x*' | wc -l) ;;
              floor)
                (($(stat -c %s "${fs_root[$fs]}/run/floor") ==
                  $(meta "$input" output_bytes))) ||
                  die "$kind: the floor's file has not the output's size" ;;
            esac
          fi
          if [[ $name == karvo && $target == file && $rep == 1 ]]; then
            [[ $(head -c 5 "${fs_root[$fs]}/stdout.txt") == KARVO ]] ||
              die "$kind: karvo's standard output file lacks the banner"
          fi
          discard "$fs"
        done
      done
    done
  done
  if ((!keep)); then
    rm -f "$input" "$input.meta" "$disk_root/$kind.txt" \
      "$disk_root/$kind.txt.meta"
  fi
done

# --- callgrind and memory on 64 MiB ----------------------------------------
small_input=$tmpfs_root/mixed-64mib.txt
prepare mixed "$small" "$small_input"
run_dir=$tmpfs_root/run
rss_small=0
for ((rep = 1; rep <= 3; ++rep)); do
  rm -rf "$run_dir" && mkdir "$run_dir"
  line=$("$measure" "$run_dir" /dev/null "$karvo" "$small_input" 100000) ||
    die "karvo failed on $small_input ($line)"
  rss=${line##*maxrss_kib=}
  ((rss > rss_small)) && rss_small=$rss
done
# The pieces joined give back the input once their CRs are dropped.
count=$(find "$run_dir" -maxdepth 1 -name 'OUT*' | wc -l)
for ((i = 0; i < count; ++i)); do cat "$run_dir/OUT$i"; done | tr -d '\r' |
  cmp -s - "$small_input" ||
  die "the pieces of $small_input joined differ from it"

callgrind=()
instructions() {  # NAME INPUT COMMAND...: instructions per input byte
  local name=$1 input=$2 log=$results/callgrind-$1.log out=$results/callgrind-$1.out
  shift 2
  rm -rf "$run_dir" && mkdir "$run_dir"
  (cd "$run_dir" && valgrind --tool=callgrind --callgrind-out-file="$out" \
     "$@" >/dev/null 2>"$log") || die "callgrind of $name failed, see $log"
  local collected
  collected=$(sed -n 's/.*Collected : *\([0-9]*\).*/\1/p' "$log")
  [[ -n $collected ]] || die "no Collected line in $log"
  rm -f "$out"
  callgrind+=("$(printf '%-12s %7.3f instructions per input byte (%d in all)' \
    "$name" "$(awk -v i="$collected" -v b="$(stat -c %s "$input")" \
                 'BEGIN { print i / b }')" "$collected")")
}
long_input=$tmpfs_root/long-64mib.txt
if command -v valgrind >/dev/null; then
  prepare long "$small" "$long_input"
  note "callgrind on $(human "$small")"
  instructions karvo-mixed "$small_input" "$karvo" "$small_input" \
    "${split_size[mixed]}"
  instructions split-mixed "$small_input" \
    split -l "$(piece_lines mixed "$small_input")" "$small_input"
  instructions karvo-long "$long_input" "$karvo" "$long_input" \
    "${split_size[long]}"
  instructions split-long "$long_input" \
    split -l "$(piece_lines long "$long_input")" "$long_input"
else
  callgrind+=("valgrind is not installed: no instruction counts")
fi
rm -rf "$run_dir"
((keep)) || rm -f "$small_input" "$small_input.meta" "$long_input" \
  "$long_input.meta"

# --- report ----------------------------------------------------------------
median() {  # KIND FS TARGET NAME COLUMN
  awk -v k="$1" -v f="$2" -v t="$3" -v n="$4" -v c="$5" \
    '$1 == k && $2 == f && $3 == t && $4 == n { print $c }' "$raw" |
    sort -g |
    awk '{ v[NR] = $1 }
         END { if (NR % 2) m = v[(NR + 1) / 2]
               else m = (v[NR / 2] + v[NR / 2 + 1]) / 2
               printf "%.3f", m }'
}
# The median over the runs of karvo's figure (or the earlier build's) over
# another command's in the same run, which leaves out what changes from one
# run to the next on a shared machine.
ratio() {  # KIND FS TARGET COLUMN [OTHER [NAME]]
  awk -v k="$1" -v f="$2" -v t="$3" -v c="$4" -v o="${5:-split}" \
    -v n="${6:-karvo}" \
    '$1 == k && $2 == f && $3 == t && $4 == n { karvo[$5] = $c }
     $1 == k && $2 == f && $3 == t && $4 == o { other[$5] = $c }
     END { for (rep in karvo) if (other[rep] > 0) print karvo[rep] / other[rep] }' \
    "$raw" |
    sort -g |
    awk '{ v[NR] = $1 }
         END { if (NR == 0) { print "-"; exit }
               if (NR % 2) m = v[(NR + 1) / 2]
               else m = (v[NR / 2] + v[NR / 2 + 1]) / 2
               printf "%.2f", m }'
}
peak() {  # KIND [FS TARGET]: karvo's largest peak RSS in KiB
  awk -v k="$1" -v f="${2:-}" -v t="${3:-}" \
    '$1 == k && $4 == "karvo" && (f == "" || $2 == f) && (t == "" || $3 == t) \
     && $8 > m { m = $8 } END { printf "%d", m }' "$raw"
}

duration=$SECONDS
report=$results/results.md
if commit=$(git -C "$root" rev-parse --short HEAD 2>/dev/null); then
  git -C "$root" diff --quiet HEAD -- src ||
    commit="$commit with local changes in src/"
else
  commit="(not a git tree)"
fi
cpu_model=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
{
  echo "# KARVO benchmark"
  echo
  echo "$(date -u '+%Y-%m-%d %H:%M UTC'), karvo $commit, $mode;"
  echo "$(nproc) CPUs ($cpu_model), $(uname -sr), $(split --version | head -n 1)."
  echo "Medians of $reps runs; wall and CPU (user + system) in seconds; RSS in KiB;"
  echo "the ratios are the medians of karvo's figure over split's, or over the"
  echo "floor's, in the same run. The floor is dd of karvo's output size into one"
  echo "file at 128 KiB; one line without a line feed is cut by split -b."
  echo
  [[ -z $before ]] || echo "before: $before, measured in each run beside karvo, first in every other."
  [[ -z $before ]] || echo
  header="| input | N | pieces karvo/split | file system | stdout | karvo wall | karvo CPU | split wall | split CPU | karvo/split wall | karvo/split CPU |"
  rule="|---|--:|--:|---|---|--:|--:|--:|--:|--:|--:|"
  if [[ -n $before ]]; then
    header="$header before/split wall | before/split CPU |"
    rule="$rule--:|--:|"
  fi
  echo "$header floor wall | karvo/floor wall | cp wall | karvo peak RSS |"
  echo "$rule--:|--:|--:|--:|"
  for kind in "${kinds[@]}"; do
    for fs in tmpfs disk; do
      for target in null file; do
        kw=$(median "$kind" "$fs" "$target" karvo 6)
        kc=$(median "$kind" "$fs" "$target" karvo 7)
        sw=$(median "$kind" "$fs" "$target" split 6)
        sc=$(median "$kind" "$fs" "$target" split 7)
        cw=$(median "$kind" "$fs" "$target" cp 6)
        fw=$(median "$kind" "$fs" "$target" floor 6)
        floor_ratio=$(ratio "$kind" "$fs" "$target" 6 floor)
        wall_ratio=$(ratio "$kind" "$fs" "$target" 6)
        cpu_ratio=$(ratio "$kind" "$fs" "$target" 7)
        earlier=
        if [[ -n $before ]]; then
          earlier=" $(ratio "$kind" "$fs" "$target" 6 split before) |"
          earlier="$earlier $(ratio "$kind" "$fs" "$target" 7 split before) |"
        fi
        out=/dev/null
        [[ $target == file ]] && out="regular file"
        echo "| ${what[$kind]}, $(human "${size[$kind]}") | ${split_size[$kind]} |" \
          "${pieces[$kind]}/${split_pieces[$kind]} | ${fs_label[$fs]} | $out |" \
          "$kw | $kc | $sw | $sc | $wall_ratio | $cpu_ratio |$earlier $fw |" \
          "$floor_ratio | $cw |" \
          "$(peak "$kind" "$fs" "$target") |"
      done
    done
  done
  echo
  echo "callgrind, $(human "$small") of mixed lines with LF ends (N 100000) and of"
  echo "10,000-character lines (N 20000), stdout /dev/null:"
  echo
  for line in "${callgrind[@]}"; do echo "    $line"; done
  echo
  echo "karvo peak RSS in KiB, tmpfs, stdout /dev/null, N as above:"
  echo
  echo "    mixed lines, $(human "$small"): $rss_small"
  for kind in "${kinds[@]}"; do
    [[ $kind == mixed || $kind == oneline ]] || continue
    echo "    ${what[$kind]%%,*}, $(human "${size[$kind]}"): $(peak "$kind" tmpfs null)"
  done
  echo
  echo "Disk runs write into the page cache; the pieces are removed before writeback."
  echo "split truncates every piece it opens, which on ext4 makes the close start"
  echo "writing the piece out; karvo creates its pieces and does not."
  echo "Duration of the whole run: $((duration / 60)) min $((duration % 60)) s."
} >"$report"
cat "$report"
note "written to $report"
