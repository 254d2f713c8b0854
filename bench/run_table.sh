#!/usr/bin/env bash
# Runs the counting program, then the timing program, and prints the table.
#   run_table.sh TIMING COUNTING [benchmark flags...]
# PHONEBK_BENCH_ARGS adds flags too (e.g. --benchmark_min_time=0.001); a
# --benchmark_filter limits the timed cases, PHONEBK_BENCH_FILTER the counted.
set -euo pipefail
timing=$1
counting=$2
shift 2
counts=$(mktemp)
trap 'rm -f "$counts"' EXIT
commit=$(git -C "$(dirname "$0")" rev-parse --short HEAD 2>/dev/null || echo unknown)
dirty=$(git -C "$(dirname "$0")" status --porcelain 2>/dev/null | head -c1 || true)
echo "phonebk benchmarks at commit ${commit}${dirty:+ (with uncommitted changes)}," \
     "$(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
"$counting" ${PHONEBK_BENCH_FILTER:+--filter="$PHONEBK_BENCH_FILTER"} >"$counts"
# Five short rounds of every case in a random order, each row the fastest
# of its five: a slow spell of a shared machine then lands on a round of a
# row, not on a row and its floor alike. Later flags override these.
defaults=(--benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
          --benchmark_min_time=0.1)
# shellcheck disable=SC2086
"$timing" --counts="$counts" "${defaults[@]}" ${PHONEBK_BENCH_ARGS:-} "$@"
