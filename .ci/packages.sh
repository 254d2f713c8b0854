#!/usr/bin/env bash
# Debian packages: builds them from build/default (which .ci/linux.sh has
# built), checks their names, dependencies and stripped binaries, unpacks them
# into a scratch root with dpkg-deb -x, and builds and runs a C host and a C++
# host against what they hold (CMake package and pkg-config), and the tool.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/default
[ -f "$build/CPackConfig.cmake" ] || { echo "packages: configure $build first" >&2; exit 1; }

source .ci/lib.sh
ensure_packages dpkg-dev file binutils pkg-config g++ cmake

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$build" && cpack -G DEB -B "$work/debs" >/dev/null)

soname=$(objdump -p "$build/src/libphonebk.so" | awk '/SONAME/ {print $2}')
runtime_package=$(echo "$soname" | sed -E 's/\.so\.([0-9]+)$/\1/')   # libphonebk.so.1 -> libphonebk1
for package in "$runtime_package" libphonebk-dev phonebk; do
  ls "$work/debs/${package}_"*.deb >/dev/null
done
dpkg-deb -f "$work/debs/libphonebk-dev_"*.deb Depends | grep -q "^$runtime_package (= "

root="$work/root"
for deb in "$work/debs/"*.deb; do
  dpkg-deb -x "$deb" "$root"
  echo "packages: $(basename "$deb"): $(dpkg-deb -c "$deb" | grep -vc '/$') files"
done

# Nothing that the packages install keeps debugging sections.
for binary in "$root/usr/bin/phonebk" "$root/usr/lib/$soname" "$root/usr/lib/libphonebk_static.a"; do
  if objdump -h "$binary" | grep -q '\.debug_'; then
    echo "packages: $binary is not stripped" >&2
    exit 1
  fi
done
echo "packages: the tool is $(stat -c %s "$root/usr/bin/phonebk") bytes, stripped"

# The C hosts: a small one by the CMake package and by pkg-config, and the
# example host of both families.
bash .ci/install_check.sh "$root/usr"
PKG_CONFIG_PATH="$root/usr/lib/pkgconfig" cc -std=c99 examples/phonebk_example.c -o "$work/c-host" \
  $(PKG_CONFIG_PATH="$root/usr/lib/pkgconfig" pkg-config --cflags --libs phonebk)
LD_LIBRARY_PATH="$root/usr/lib" "$work/c-host" "$work/c-host.pb" "$work/c-host-wide.pb" >/dev/null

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
LD_LIBRARY_PATH="$root/usr/lib" "$work/cpp/build/cpp_host" "$work/cpp.pb"
PKG_CONFIG_PATH="$root/usr/lib/pkgconfig" g++ -std=c++17 "$work/cpp/cpp_host.cpp" -o "$work/cpp-pc" \
  $(PKG_CONFIG_PATH="$root/usr/lib/pkgconfig" pkg-config --cflags --libs phonebk)
LD_LIBRARY_PATH="$root/usr/lib" "$work/cpp-pc" "$work/cpp-pc.pb"

# The tool from its package.
"$root/usr/bin/phonebk" demo >/dev/null

# The Python binding's package and its wheel, against the library of that root.
bash .ci/python_package.sh "$work/debs" "$root"
echo "packages check passed"
