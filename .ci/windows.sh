#!/usr/bin/env bash
# Windows: cross-build phonebk.dll, its import library, the tests and the C
# host with mingw-w64, run the whole suite under Wine and check the DLL's
# export table against the 22 names.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$(date +%s)

source .ci/lib.sh
ensure_packages cmake make binutils-mingw-w64-x86-64 g++-mingw-w64-x86-64-posix googletest wine64

wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)

# A prefix of our own, made once before any test runs: tests that start in
# parallel on a prefix that is still being made race each other.
scratch=$(mktemp -d)
export WINEPREFIX="$scratch/prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  "$wineserver" -k >/dev/null 2>&1 || true
  rm -rf "$scratch"
}
trap cleanup EXIT

# The prefix boots while the build runs.
"$wine" wineboot --init >"$scratch/wineboot.log" 2>&1 &
boot=$!

cmake --preset windows -DCMAKE_CROSSCOMPILING_EMULATOR="$wine"
cmake --build --preset windows

if ! wait "$boot"; then
  cat "$scratch/wineboot.log" >&2
  echo "wineboot failed" >&2
  exit 1
fi
"$wineserver" -w
echo "Wine prefix ready after $(( $(date +%s) - start )) s"

# The DLL exports exactly the 22 undecorated names.
cmake -DLIBRARY=build/windows/src/phonebk.dll -DEXPECTED=tests/exports.txt \
      -DOBJDUMP=x86_64-w64-mingw32-objdump -P tests/check_exports.cmake

# One server for the whole run spares every test program its start-up. The
# first program of a server session starts the session's background services,
# which keep that program's output open for as long as they live: start them
# here, on /dev/null, or CTest waits on every test's output until it times out.
"$wineserver" -p
"$wine" wineboot </dev/null >/dev/null 2>&1
# Now and then a test program under Wine dies before its first line of
# output (seen once in some thirty runs: 0.01 s, nothing printed). A failing
# test runs once more; one that fails for a reason of its own fails again,
# and the first failure stays in the log either way.
ctest --preset windows --repeat until-pass:2

echo "Windows build and tests took $(( $(date +%s) - start )) s"
