#!/usr/bin/env bash
# Builds the shared library with GCC's per-function frame sizes and call
# graphs (-fcallgraph-info=su) and prints each export's deepest chain of
# its own frames (bench/stack_depth.py).
#   stack_depth.sh [BUILD_TYPE]     RelWithDebInfo unless given
set -euo pipefail
cd "$(dirname "$0")/.."
type=${1:-RelWithDebInfo}
dir=build/stack-depth-$type
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE="$type" -DPHONEBK_BUILD_TESTS=OFF \
      -DPHONEBK_BUILD_TOOLS=OFF -DCMAKE_CXX_FLAGS="-fcallgraph-info=su" >/dev/null
# Every object again, so each one's graph is there and none is stale.
find "$dir" -name '*.ci' -delete
cmake --build "$dir" --target phonebk --clean-first -j"$(nproc)" >/dev/null
python3 bench/stack_depth.py tests/exports.txt $(find "$dir/src" -name '*.ci')
