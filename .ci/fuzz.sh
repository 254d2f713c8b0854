#!/usr/bin/env bash
# Fuzzing: build the fuzz preset (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and run every fuzz target for a bounded time,
# the targets side by side, each over a copy of its checked-in corpus (so
# nothing is written into the tree) with its dictionary. Any finding (a
# crash, a sanitizer report, a failed check, a hang, a leak) fails the step;
# its input is kept under build/fuzz/findings/ and printed as hex.
#
#   PHONEBK_FUZZ_SECONDS  time per target (default 60)
#   PHONEBK_FUZZ_WORKERS  processes per target (default 1; the wildcard target,
#                         small and quick, takes at most 2), for long runs:
#                         PHONEBK_FUZZ_SECONDS=600 PHONEBK_FUZZ_WORKERS=8
#   PHONEBK_FUZZ_CORPUS_OUT  a folder to keep the grown corpora in, one folder
#                         per target (for fuzz/coverage.sh)
set -euo pipefail
cd "$(dirname "$0")/.."

source .ci/lib.sh
ensure_packages clang-14 libclang-rt-14-dev cmake ninja-build

seconds=${PHONEBK_FUZZ_SECONDS:-60}
workers=${PHONEBK_FUZZ_WORKERS:-1}
targets=(read_file wildcard operations)
declare -A max_len=([read_file]=16384 [wildcard]=512 [operations]=16384)

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
findings=build/fuzz/findings
rm -rf "$findings"
mkdir -p "$findings"

workers_of() {
  if [ "$1" = wildcard ] && [ "$workers" -gt 2 ]; then echo 2; else echo "$workers"; fi
}

# One target in its own folder (the workers' logs are named by number).
run_target() {
  local t=$1 bin="$PWD/build/fuzz/fuzz/fuzz_$1" dir="$work/$1"
  mkdir -p "$dir"
  cp -r "fuzz/corpus/$t" "$dir/corpus"
  local n parallel=()
  n=$(workers_of "$t")
  if [ "$n" -gt 1 ]; then parallel=(-workers="$n" -jobs="$n"); fi
  local start status=0
  start=$(date +%s)
  # A smaller quarantine keeps many workers within the machine's memory.
  (cd "$dir" && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:quarantine_size_mb=64 \
     UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
     "$bin" -max_total_time="$seconds" -max_len="${max_len[$t]}" -timeout=25 \
            -rss_limit_mb=2048 -dict="$OLDPWD/fuzz/$t.dict" -artifact_prefix="$dir/found-" \
            -print_final_stats=1 "${parallel[@]}" corpus) >"$dir/log" 2>&1 || status=$?
  echo "$status $(( $(date +%s) - start ))" >"$dir/result"
  if [ -n "${PHONEBK_FUZZ_CORPUS_OUT:-}" ]; then
    mkdir -p "$PHONEBK_FUZZ_CORPUS_OUT"
    rm -rf "${PHONEBK_FUZZ_CORPUS_OUT:?}/$t"
    cp -r "$dir/corpus" "$PHONEBK_FUZZ_CORPUS_OUT/$t"
  fi
}

for t in "${targets[@]}"; do
  if [ -x "build/fuzz/fuzz/fuzz_$t" ]; then
    echo "--- fuzz_$t: ${seconds} s, $(workers_of "$t") worker(s)"
    run_target "$t" &
  fi
done
wait

failed=0
summary=()
for t in "${targets[@]}"; do
  dir="$work/$t"
  if [ ! -f "$dir/result" ]; then
    failed=1
    summary+=("fuzz_$t: NOT BUILT")
    continue
  fi
  read -r status took <"$dir/result"
  # With several workers each writes its own log; their figures add up.
  logs=("$dir/log")
  if ls "$dir"/fuzz-*.log >/dev/null 2>&1; then logs=("$dir"/fuzz-*.log); fi
  runs=$(cat "${logs[@]}" | sed -n 's/^stat::number_of_executed_units: *//p' |
         awk '{ n += $1 } END { print n + 0 }')
  artifacts=$(ls "$dir" | grep -E "^found-(crash|leak|timeout|oom)-" || true)
  if [ "$status" -ne 0 ] || [ -n "$artifacts" ]; then
    failed=1
    echo "fuzz_$t FAILED (exit $status)"
    # (|| true: head closing the pipe early is no failure of the step)
    { cat "${logs[@]}" | grep -v '^    #' | grep -B2 -A12 -E 'check failed|ERROR|runtime error' |
      head -n 60; } || true
    # The logs too: a worker the system stopped (out of memory) leaves no input.
    mkdir -p "$findings/$t-logs"
    cp "$dir/log" "${logs[@]}" "$findings/$t-logs/" 2>/dev/null || true
    for a in $artifacts; do
      cp "$dir/$a" "$findings/$t-${a#found-}"
      echo "finding $t-${a#found-}:"
      { od -An -tx1 -v "$dir/$a" | head -n 40; } || true
    done
    summary+=("fuzz_$t: FAILED after $runs executions in ${took} s")
  else
    summary+=("fuzz_$t: $runs executions in ${took} s ($(( runs / (took > 0 ? took : 1) ))/s), no finding")
  fi
done

echo "=== fuzzing"
printf '%s\n' "${summary[@]}"
if [ "$failed" -ne 0 ]; then
  echo "findings kept in $findings; each becomes a regression test under tests/"
  exit 1
fi
