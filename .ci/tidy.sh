#!/usr/bin/env bash
# CI: clang-tidy with the checks of .clang-tidy.
#   .ci/tidy.sh          the whole of src/ and tools/ (about 40 s on 4 cores),
#                        every check but magic numbers
#   .ci/tidy.sh BASE     and, on the lines changed since the commit BASE
#                        (e.g. main), every check, magic numbers included
# Uses the compile commands of the default preset, which it configures.
set -euo pipefail
cd "$(dirname "$0")/.."

source .ci/lib.sh
ensure_packages clang-tidy-14 git

jobs=$(( $(nproc) < 4 ? $(nproc) : 4 ))
[ -f build/default/compile_commands.json ] || cmake --preset default >/dev/null
# Sources of the library and of the tool's layers; the tests and generated
# files are not checked.
sources='/(src|tools/phonebk/(base|text|host|bookfile|book|output|formats|commands|cli|serve))/[^/].*\.cpp$'
run-clang-tidy-14 -p build/default -j "$jobs" -quiet \
  -checks='-readability-magic-numbers' "$sources" >build/tidy.log 2>&1 || {
  sed 's/\x1b\[[0-9;]*m//g' build/tidy.log | grep -E '(error|warning): ' | sort -u >&2
  echo "tidy: the tree fails the checks above (build/tidy.log has all)" >&2
  exit 1
}
echo "tidy: src/ and tools/ pass .clang-tidy (but magic numbers)"

if [ $# -gt 0 ]; then
  git diff -U0 "$1" -- 'src/*.h' 'src/*.cpp' 'tools/*.h' 'tools/*.cpp' ':!tools/phonebk/tests' |
    clang-tidy-diff-14.py -p1 -path build/default -j "$jobs" -quiet >build/tidy-diff.log 2>&1 || {
    sed 's/\x1b\[[0-9;]*m//g' build/tidy-diff.log | grep -E '(error|warning): ' | sort -u >&2
    echo "tidy: lines changed since $1 fail the checks above" >&2
    exit 1
  }
  echo "tidy: the lines changed since $1 pass every check of .clang-tidy"
fi
