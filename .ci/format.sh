#!/usr/bin/env bash
# CI: every C and C++ file of the tree follows .clang-format. Fails and
# names each file that does not, with the first lines that differ.
#   .ci/format.sh            every tracked .c, .h, .cpp and .hpp file
#   .ci/format.sh FILE...    just these
# To mend a file: clang-format-14 -i FILE.
set -euo pipefail
cd "$(dirname "$0")/.."

source .ci/lib.sh
ensure_packages clang-format-14 git

if [ $# -gt 0 ]; then
  files=("$@")
else
  mapfile -t files < <(git ls-files -- '*.c' '*.h' '*.cpp' '*.hpp')
fi
bad=0
for f in "${files[@]}"; do
  if ! clang-format-14 --style=file "$f" | diff -u --label "$f" --label "$f (formatted)" "$f" - >/tmp/format.$$.diff; then
    bad=$((bad + 1))
    head -n 12 /tmp/format.$$.diff
  fi
done
rm -f /tmp/format.$$.diff
if [ "$bad" -gt 0 ]; then
  echo "format: $bad of ${#files[@]} files differ from .clang-format (clang-format-14 -i FILE mends one)" >&2
  exit 1
fi
echo "format: ${#files[@]} files follow .clang-format"
