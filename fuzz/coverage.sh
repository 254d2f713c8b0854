#!/usr/bin/env bash
# Line and branch coverage of src/ reached by the fuzz corpora alone: the
# fuzz targets are built once more with clang's source-based coverage, each
# runs every input of its corpus once (no fuzzing), and llvm-cov reports the
# library's files.
#
#   fuzz/coverage.sh [corpus-root]   (default fuzz/corpus; one folder per target)
#   PHONEBK_COVERAGE_DIR             build folder (default build/fuzz-coverage)
set -euo pipefail
cd "$(dirname "$0")/.."
root=${1:-fuzz/corpus}
build=${PHONEBK_COVERAGE_DIR:-build/fuzz-coverage}

cmake --preset fuzz -B "$build" \
      -DCMAKE_CXX_FLAGS="-fprofile-instr-generate -fcoverage-mapping" >/dev/null
cmake --build "$build" -j "$(nproc)" --target fuzz_read_file fuzz_wildcard fuzz_operations \
      >/dev/null

profiles=$(mktemp -d)
trap 'rm -rf "$profiles"' EXIT
for t in read_file wildcard operations; do
  bin="$build/fuzz/fuzz_$t"
  if ! LLVM_PROFILE_FILE="$profiles/$t-%p.profraw" ASAN_OPTIONS=detect_leaks=0 \
       "$bin" -runs=0 -artifact_prefix="$profiles/" "$root/$t" >"$profiles/$t.log" 2>&1; then
    echo "fuzz_$t failed on its corpus:"
    tail -n 20 "$profiles/$t.log"
    exit 1
  fi
done
llvm-profdata-14 merge -sparse "$profiles"/*.profraw -o "$build/coverage.profdata"
llvm-cov-14 report "$build/fuzz/fuzz_operations" -object "$build/fuzz/fuzz_read_file" \
    -object "$build/fuzz/fuzz_wildcard" -instr-profile="$build/coverage.profdata" \
    "$PWD/src" >"$build/coverage.txt"
echo "per file: $build/coverage.txt; lines: llvm-cov-14 show $build/fuzz/fuzz_operations" \
     "-object $build/fuzz/fuzz_read_file -instr-profile=$build/coverage.profdata src/..."
tail -n 1 "$build/coverage.txt"
