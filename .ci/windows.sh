#!/usr/bin/env bash
# Windows: cross-build phonebk.dll, its import library, phonebk.exe (with
# the build machine's header-only CLI11, nlohmann-json and Boost), the tests and
# the C host with mingw-w64, run the whole suite under Wine and check the DLL's
# export table against the 22 names; the 64-bit run also drives the page of
# `phonebk.exe serve` in headless Chromium. One width of Windows a run: x86_64 (the
# default) or x86 for 32-bit hosts (.ci/windows_x86.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
start=$(date +%s)

source .ci/lib.sh
arch=${1:-x86_64}
case "$arch" in
  x86_64)
    preset=windows objdump=x86_64-w64-mingw32-objdump
    wine=/usr/lib/wine/wine64 winearch=win64
    ensure_packages cmake ninja-build binutils-mingw-w64-x86-64 g++-mingw-w64-x86-64-posix googletest \
                    libcli11-dev nlohmann-json3-dev libboost-dev wine64 \
                    chromium chromium-driver python3-selenium
    ;;
  x86)
    preset=windows-x86 objdump=i686-w64-mingw32-objdump
    wine=/usr/lib/wine/wine winearch=win32
    # The 32-bit loader is a package of the i386 architecture.
    dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
    ensure_packages cmake ninja-build binutils-mingw-w64-i686 g++-mingw-w64-i686-posix googletest \
                    libcli11-dev nlohmann-json3-dev libboost-dev wine64 wine32:i386
    ;;
  *)
    echo "usage: $0 [x86_64|x86]" >&2
    exit 2
    ;;
esac

wineserver=/usr/lib/wine/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)

# A prefix of our own, made once before any test runs: tests that start in
# parallel on a prefix that is still being made race each other.
scratch=$(mktemp -d)
export WINEPREFIX="$scratch/prefix"
export WINEARCH=$winearch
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

cmake --preset "$preset" -DCMAKE_CROSSCOMPILING_EMULATOR="$PWD/.ci/wine_run.sh;$wine"
cmake --build --preset "$preset"

if ! wait "$boot"; then
  cat "$scratch/wineboot.log" >&2
  echo "wineboot failed" >&2
  exit 1
fi
"$wineserver" -w
echo "Wine prefix ($winearch) ready after $(( $(date +%s) - start )) s"

# The DLL exports exactly the 22 undecorated names. In a 32-bit DLL, a call
# built with another convention than C's would add its decorated name
# (Name@bytes) to the table.
cmake -DLIBRARY="build/$preset/src/phonebk.dll" -DEXPECTED=tests/exports.txt \
      -DOBJDUMP="$objdump" -P tests/check_exports.cmake

# One server for the whole run spares every test program its start-up. The
# first program of a server session starts the session's background services,
# which keep that program's output open for as long as they live: start them
# here, on /dev/null, or CTest waits on every test's output until it times out.
"$wineserver" -p
"$wine" wineboot </dev/null >/dev/null 2>&1
# Now and then a test program under Wine dies before its first line of
# output (seen once in some thirty runs: 0.01 s, nothing printed). A failing
# test runs once more; one that fails for a reason of its own fails again,
# and the first failure stays in the log either way. A test that passed only
# on its second run is named at the end, so that it is seen.
status=0
ctest --preset "$preset" --repeat until-pass:2 | tee "$scratch/ctest.log" || status=$?
# CTest prints a second run's result without the "k/n" count in front.
sed -nE 's/^ +Test +#[0-9]+: (.*[^ .]) +\.* +Passed.*/\1/p' "$scratch/ctest.log" |
  while read -r name; do
    echo "=== $preset: $name passed only on its second run"
  done

# The install: the DLL stripped, with its version resource, and beside it
# the .def file and both import libraries.
cmake --install "build/$preset" --prefix "$scratch/install" >/dev/null
for file in phonebk.dll phonebk.def libphonebk.dll.a phonebk.lib phonebk.exe; do
  [ -f "$scratch/install/bin/$file" ] || { echo "install: no bin/$file" >&2; status=1; }
done
if "$objdump" -h "$scratch/install/bin/phonebk.dll" | grep -q '\.debug_'; then
  echo "install: phonebk.dll is not stripped" >&2
  status=1
fi
"$objdump" -h "$scratch/install/bin/phonebk.dll" | grep -q '\.rsrc' ||
  { echo "install: phonebk.dll has no resources" >&2; status=1; }
echo "Windows ($arch): the installed phonebk.dll is $(stat -c %s "$scratch/install/bin/phonebk.dll") bytes"

# The page in headless Chromium against `phonebk.exe serve` under Wine, on
# 127.0.0.1, once: in the 64-bit run.
if [ "$arch" = x86_64 ]; then
  /usr/bin/python3 tools/phonebk/tests/serve/browser/serve_page_test.py "build/$preset/tools/phonebk/phonebk.exe" \
    "build/$preset/serve-artifacts" --runner "$wine" --runs wide-mouse || status=$?
fi

echo "Windows ($arch) build and tests took $(( $(date +%s) - start )) s"
exit "$status"
