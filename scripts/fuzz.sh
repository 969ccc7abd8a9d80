#!/usr/bin/env bash
# Builds the libFuzzer targets (the fuzz preset, clang) and runs each one for
# a bounded time from a copy of its seed corpus, reporting its executions and
# the corpus it grew. An input that breaks a target is kept in
# build/fuzz/findings/ and fails the run; copied into
# fuzz/regressions/<target>/, it is replayed by fuzz/regression_test in every
# build. Skips where clang++ has no libFuzzer.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${KARVO_FUZZ_SECONDS:-30}"
mapfile -t targets < <(grep -E '^[a-z_]+$' fuzz/targets.txt)

probe='extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }'
if ! command -v clang++ >/dev/null ||
   ! clang++ -x c++ -fsanitize=fuzzer -o /dev/null - <<<"$probe" 2>/dev/null; then
  echo "fuzz: skipped, clang++ does not accept -fsanitize=fuzzer"
  exit 0
fi

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
findings=build/fuzz/findings
mkdir -p "$findings"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

passed=0
failed=0
for target in "${targets[@]}"; do
  corpus="$work/$target"
  mkdir -p "$corpus"
  cp fuzz/corpus/"$target"/* "$corpus"/
  log="$work/$target.log"
  if build/fuzz/fuzz/fuzz_"$target" -max_total_time="$seconds" -max_len=4096 \
       -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
       -artifact_prefix="$findings/$target-" "$corpus" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    corp=$(grep -o 'DONE .*corp: [0-9]*/[0-9a-zA-Z]*' "$log" | sed 's/.*corp: //')
    echo "fuzz $target: $runs executions in $seconds s, corpus $corp (inputs/bytes), seeds $(find fuzz/corpus/"$target" -type f | wc -l)"
    passed=$((passed + 1))
  else
    echo "fuzz $target: FAILED"
    tail -n 40 "$log"
    ls -l "$findings"
    failed=$((failed + 1))
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
