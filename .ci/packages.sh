#!/usr/bin/env bash
# Debian packages: builds them from build/default (which .ci/linux.sh has
# built), checks them with lintian (no error, no warning), their names,
# dependencies and stripped binaries, unpacks them into a scratch root with
# dpkg-deb -x, and builds and runs a C host and a C++ host against what they
# hold (CMake package and pkg-config, shared and static), checks what
# dpkg-shlibdeps makes of a host, and runs the tool.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/default
[ -f "$build/CPackConfig.cmake" ] || { echo "packages: configure $build first" >&2; exit 1; }

source .ci/lib.sh
ensure_packages dpkg-dev file binutils pkg-config g++ cmake lintian man-db

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$build" && cpack -G DEB -B "$work/debs" >/dev/null)

soname=$(objdump -p "$build/src/libphonebk.so" | awk '/SONAME/ {print $2}')
runtime_package=$(echo "$soname" | sed -E 's/\.so\.([0-9]+)$/\1/')   # libphonebk.so.1 -> libphonebk1
for package in "$runtime_package" libphonebk-dev phonebk; do
  ls "$work/debs/${package}_"*.deb >/dev/null
done
dpkg-deb -f "$work/debs/libphonebk-dev_"*.deb Depends | grep -q "^$runtime_package (= "
dpkg-deb -f "$work/debs/${runtime_package}_"*.deb Multi-Arch | grep -qx same

# lintian as a distribution runs it: any error or warning fails the step.
if ! lintian -I -E --pedantic --fail-on error,warning "$work/debs/"*.deb >"$work/lintian.txt" 2>&1; then
  cat "$work/lintian.txt" >&2
  echo "packages: lintian reports errors or warnings" >&2
  exit 1
fi
grep -v 'root privileges' "$work/lintian.txt" || true
echo "packages: lintian: no error, no warning"

root="$work/root"
for deb in "$work/debs/"*.deb; do
  dpkg-deb -x "$deb" "$root"
  echo "packages: $(basename "$deb"): $(dpkg-deb -c "$deb" | grep -vc '/$') files"
done

multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
lib="$root/usr/lib/$multiarch"
pc=(env PKG_CONFIG_SYSROOT_DIR="$root" PKG_CONFIG_LIBDIR="$lib/pkgconfig" pkg-config)

# Nothing that the packages install keeps debugging sections.
for binary in "$root/usr/bin/phonebk" "$lib/$soname" "$lib/libphonebk.a"; do
  if objdump -h "$binary" | grep -q '\.debug_'; then
    echo "packages: $binary is not stripped" >&2
    exit 1
  fi
done
echo "packages: the tool is $(stat -c %s "$root/usr/bin/phonebk") bytes, stripped"

# The pkg-config file names /usr, absolute; the static link adds the C++
# runtime.
grep -qx 'prefix=/usr' "$lib/pkgconfig/phonebk.pc"
[ "$("${pc[@]}" --static --libs phonebk)" = "-L$lib -lphonebk -lstdc++ " ]

# The C hosts: a small one by the CMake package (shared, and static from C
# alone) and by pkg-config, and the example host of both families, linked to
# the shared library and wholly static.
PHONEBK_SYSROOT="$root" bash .ci/install_check.sh "$root/usr"
cc -std=c99 examples/phonebk_example.c -o "$work/c-host" $("${pc[@]}" --cflags --libs phonebk)
LD_LIBRARY_PATH="$lib" "$work/c-host" "$work/c-host.pb" "$work/c-host-wide.pb" >/dev/null
cc -std=c99 -static examples/phonebk_example.c -o "$work/c-host-static" \
  $("${pc[@]}" --static --cflags --libs phonebk)
file "$work/c-host-static" | grep -q 'statically linked'
"$work/c-host-static" "$work/c-host-static.pb" "$work/c-host-static-wide.pb" >/dev/null

# dpkg-shlibdeps on a host built against the packages finds the library's
# package and the version that the host needs.
mkdir -p "$work/host/debian/host/usr/bin" "$work/host/debian/$runtime_package"
printf 'Source: host\nMaintainer: host <host@host.invalid>\n\nPackage: host\nArchitecture: any\n' \
  > "$work/host/debian/control"
dpkg-deb -R "$work/debs/${runtime_package}_"*.deb "$work/host/debian/$runtime_package"
cp "$work/c-host" "$work/host/debian/host/usr/bin/"
depends=$(cd "$work/host" && dpkg-shlibdeps -O -e debian/host/usr/bin/c-host 2>/dev/null)
echo "packages: dpkg-shlibdeps on a host: $depends"
echo "$depends" | grep -q "$runtime_package (>= 1.0.0)"

# The C++ host over phonebk.hpp, both ways.
mkdir -p "$work/cpp"
cp examples/cpp_host.cpp "$work/cpp/"
cat > "$work/cpp/CMakeLists.txt" <<'CM'
cmake_minimum_required(VERSION 3.25)
project(cpp_host CXX)
set(CMAKE_CXX_STANDARD 17)
find_package(phonebk 1 REQUIRED)
add_executable(cpp_host cpp_host.cpp)
target_link_libraries(cpp_host PRIVATE phonebk::phonebk)
CM
cmake -S "$work/cpp" -B "$work/cpp/build" -DCMAKE_PREFIX_PATH="$root/usr" >/dev/null
cmake --build "$work/cpp/build" >/dev/null
LD_LIBRARY_PATH="$lib" "$work/cpp/build/cpp_host" "$work/cpp.pb"
g++ -std=c++17 "$work/cpp/cpp_host.cpp" -o "$work/cpp-pc" $("${pc[@]}" --cflags --libs phonebk)
LD_LIBRARY_PATH="$lib" "$work/cpp-pc" "$work/cpp-pc.pb"

# The tool from its package.
"$root/usr/bin/phonebk" demo >/dev/null

# The Python binding's package and its wheel, against the library of that root.
bash .ci/python_package.sh "$work/debs" "$root"
echo "packages check passed"
