#!/usr/bin/env bash
# Benchmarks as a smoke test: build both benchmark programs and run every
# case with the smallest repetition count, so that each workload, the SQLite
# peer and the floor run once and the table prints. Times are not judged.
set -euo pipefail
cd "$(dirname "$0")/.."

source .ci/lib.sh
ensure_packages cmake ninja-build g++ libgtest-dev libbenchmark-dev libsqlite3-dev

cmake --preset bench >/dev/null
cmake --build --preset bench --target phonebk_bench phonebk_bench_counts

out=$(mktemp)
trap 'rm -f "$out"' EXIT
PHONEBK_BENCH_ARGS="--benchmark_min_time=0.001 --benchmark_repetitions=1" \
  bench/run_table.sh build/bench/bench/phonebk_bench build/bench/bench/phonebk_bench_counts \
  | tee "$out"
# Every phonebk row is in the table, with its counts.
rows=$(grep -c '^| .*: ' "$out" || true)
if [ "$rows" -lt 60 ]; then
  echo "bench: expected at least 60 rows in the table, found $rows" >&2
  exit 1
fi
if grep -q '^| .*|  *- ([0-9.]*) |' "$out"; then
  echo "bench: a row lacks its counts" >&2
  exit 1
fi
