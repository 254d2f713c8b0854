#!/usr/bin/env bash
# Fuzzing: build the fuzz preset (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and run every fuzz target for a bounded time,
# each over a copy of its checked-in corpus (so nothing is written into the
# tree) with its dictionary. Any finding (a crash, a sanitizer report, a
# failed check, a hang, a leak) fails the step; its input is kept under
# build/fuzz/findings/ and printed as hex.
#
#   PHONEBK_FUZZ_SECONDS  time per target (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."

source .ci/lib.sh
ensure_packages clang-14 libclang-rt-14-dev cmake make

seconds=${PHONEBK_FUZZ_SECONDS:-60}
targets=(read_file wildcard operations)
declare -A max_len=([read_file]=16384 [wildcard]=512 [operations]=16384)

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
findings=build/fuzz/findings
rm -rf "$findings"
mkdir -p "$findings"

failed=0
summary=()
for t in "${targets[@]}"; do
  bin="$PWD/build/fuzz/fuzz/fuzz_$t"
  if [ ! -x "$bin" ]; then
    echo "fuzz_$t: not built"
    failed=1
    summary+=("fuzz_$t: NOT BUILT")
    continue
  fi
  cp -r "fuzz/corpus/$t" "$work/corpus-$t"
  log="$work/$t.log"
  echo "--- fuzz_$t: ${seconds} s"
  start=$(date +%s)
  status=0
  (cd "$work" && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
     UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
     "$bin" -max_total_time="$seconds" -max_len="${max_len[$t]}" -timeout=25 \
            -rss_limit_mb=2048 -dict="$OLDPWD/fuzz/$t.dict" -artifact_prefix="$work/$t-" \
            -print_final_stats=1 "corpus-$t") >"$log" 2>&1 || status=$?
  took=$(( $(date +%s) - start ))
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n1)
  artifacts=$(ls "$work" | grep -E "^$t-(crash|leak|timeout|oom)-" || true)
  if [ "$status" -ne 0 ] || [ -n "$artifacts" ]; then
    failed=1
    echo "fuzz_$t FAILED (exit $status)"
    grep -v '^    #' "$log" | tail -n 40
    for a in $artifacts; do
      cp "$work/$a" "$findings/"
      echo "finding $a:"
      od -An -tx1 -v "$work/$a" | head -n 40
    done
    summary+=("fuzz_$t: FAILED after ${runs:-?} executions in ${took} s")
  else
    summary+=("fuzz_$t: ${runs:-?} executions in ${took} s, no finding")
  fi
done

echo "=== fuzzing"
printf '%s\n' "${summary[@]}"
if [ "$failed" -ne 0 ]; then
  echo "findings kept in $findings; each becomes a regression test under tests/"
  exit 1
fi
