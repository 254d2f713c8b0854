#!/usr/bin/env bash
# The .NET binding: built with Mono, its NUnit tests run against the
# library of build/default (which .ci/linux.sh has built; pytest runs there
# through CTest, plain and under the sanitizers), its struct layouts checked
# against the C compiler of linux-x64 and of both Windows widths (a probe
# cross-compiled and run under Wine), its NuGet package assembled, listed
# and used from its own layout, and the example run on a book that the
# Python binding filled.
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/lib.sh
dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
ensure_packages mono-devel libnunit-cil-dev nunit-console python3 mypy gcc gcc-mingw-w64-x86-64-posix \
                gcc-mingw-w64-i686-posix wine64 wine32:i386 cmake make

library=build/default/src/libphonebk.so.1
[ -f "$library" ] || { cmake --preset default >/dev/null && cmake --build --preset default --target phonebk -j4; }
library=$(realpath "$library")

work=$(mktemp -d)
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  for prefix in "$work"/wine64 "$work"/wine32; do
    [ -d "$prefix" ] && WINEPREFIX="$prefix" /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

# The Python package's type hints (it ships py.typed) hold under mypy --strict.
mypy --strict --cache-dir "$work/mypy" bindings/python/phonebk

bash bindings/dotnet/build.sh "$work/net"

# The layouts as each compiler gives them.
mkdir -p "$work/layouts"
probe=bindings/dotnet/layout_probe.c
cc -std=c99 -Wall -Wextra -Werror -Iinclude "$probe" -o "$work/probe"
"$work/probe" >"$work/layouts/linux-x64.txt"
x86_64-w64-mingw32-gcc -std=c99 -Wall -Wextra -Werror -Iinclude "$probe" -o "$work/probe64.exe"
i686-w64-mingw32-gcc -std=c99 -Wall -Wextra -Werror -Iinclude "$probe" -o "$work/probe32.exe"
WINEPREFIX="$work/wine64" WINEARCH=win64 /usr/lib/wine/wine64 "$work/probe64.exe" </dev/null \
  >"$work/layouts/win-x64.txt" 2>"$work/wine64.log" || { cat "$work/wine64.log" >&2; exit 1; }
WINEPREFIX="$work/wine32" WINEARCH=win32 /usr/lib/wine/wine "$work/probe32.exe" </dev/null \
  >"$work/layouts/win-x86.txt" 2>"$work/wine32.log" || { cat "$work/wine32.log" >&2; exit 1; }
echo "bindings: layouts probed: $(ls "$work/layouts" | tr '\n' ' ')"

# The NUnit run (NUnit 2.6's console runner, Debian's nunit-console).
(cd "$work/net" && PHONEBK_LIBRARY="$library" PHONEBK_LAYOUTS="$work/layouts" \
   nunit-console -nologo -noshadow Phonebk.Tests.dll -xml="$work/nunit.xml") | tail -n 6
grep -q 'failures="0"' "$work/nunit.xml" && grep -q 'errors="0"' "$work/nunit.xml"
! grep -q 'ignored="[1-9]' "$work/nunit.xml" || { echo "bindings: NUnit ignored tests" >&2; exit 1; }

# The Windows DLLs: the windows steps' builds, or the library alone built here.
windows_dll() {
  local preset=$1
  local dll=build/$preset/src/phonebk.dll
  if [ ! -f "$dll" ]; then
    cmake --preset "$preset" -B "$work/build-$preset" -DPHONEBK_BUILD_TESTS=OFF \
          -DPHONEBK_BUILD_TOOLS=OFF >/dev/null
    cmake --build "$work/build-$preset" --target phonebk -j4 >/dev/null
    dll=$work/build-$preset/src/phonebk.dll
  fi
  echo "$dll"
}
ensure_packages g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix binutils-mingw-w64-x86-64 \
                binutils-mingw-w64-i686 binutils
# The package ships the libraries stripped, as the Debian packages do.
mkdir -p "$work/native/win-x64" "$work/native/win-x86" "$work/native/linux-x64"
x86_64-w64-mingw32-strip -o "$work/native/win-x64/phonebk.dll" "$(windows_dll windows)"
i686-w64-mingw32-strip -o "$work/native/win-x86/phonebk.dll" "$(windows_dll windows-x86)"
strip --strip-unneeded -o "$work/native/linux-x64/libphonebk.so.1" "$library"
package=$work/Phonebk.1.0.0.nupkg
python3 bindings/dotnet/pack.py build "$package" --assembly "$work/net/Phonebk.dll" \
  --xml "$work/net/Phonebk.xml" --win-x64 "$work/native/win-x64/phonebk.dll" \
  --win-x86 "$work/native/win-x86/phonebk.dll" --linux-x64 "$work/native/linux-x64/libphonebk.so.1"
python3 bindings/dotnet/pack.py check "$package" >/dev/null

# The manual's sample is the example's source.
python3 - <<'PY'
import re
text = open("docs/dotnet.md", encoding="utf-8").read()
path, block = re.search(r"<!-- sample: (\S+) -->\n```csharp\n(.*?)```\n", text, re.S).groups()
assert open(path, encoding="utf-8").read() == block, f"docs/dotnet.md: the sample differs from {path}"
PY

# The package's own layout: the assembly finds runtimes/linux-x64/native by itself.
mkdir "$work/unpacked"
python3 -m zipfile -e "$package" "$work/unpacked"
cp "$work/net/FaxLookup.exe" "$work/unpacked/lib/netstandard2.0/"
PHONEBK_LIBRARY="$library" PYTHONPATH=bindings/python python3 bindings/python/examples/csv_import.py \
  "$work/office.pb" bindings/python/examples/staff.csv >/dev/null
(unset PHONEBK_LIBRARY; mono "$work/unpacked/lib/netstandard2.0/FaxLookup.exe" "$work/office.pb" \
   0044-20-79460001) | tee "$work/lookup.txt"
grep -qx '0044-20-79460001: Ada Lovelace (Analytical Engines; Board, Engineering), slot 0' "$work/lookup.txt"
# The bindings' own cost beside C (a smoke run of the benchmark).
bash bench/bindings_gets.sh "$library"
echo "bindings check passed"
