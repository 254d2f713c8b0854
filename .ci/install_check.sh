#!/usr/bin/env bash
# Builds a tiny C host against an installed phonebk, by find_package (the
# shared library, and the static one from a project in C alone) and by
# pkg-config, and runs it.
set -euo pipefail
prefix=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/host.c" <<'C'
#include <phonebk/phonebk.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>
int main(int argc, char **argv) {
    PB_STATUS status;
    PHONEBOOK *pb = PbCreatePhonebook(NULL, argv[1], &status);
    if (pb == NULL) return 1;
    printf("created, status %u, version %u.%u\n", (unsigned)status, pb->header.versionMajor,
           pb->header.versionMinor);
    close(pb->file);
    free(pb);
    return argc > 1 ? 0 : 1;
}
C
cat > "$work/CMakeLists.txt" <<'CM'
cmake_minimum_required(VERSION 3.25)
project(host C)
find_package(phonebk 1 REQUIRED)
add_executable(host host.c)
target_link_libraries(host PRIVATE phonebk::phonebk)
add_executable(host_static host.c)
target_link_libraries(host_static PRIVATE phonebk::phonebk_static)
CM
cmake -S "$work" -B "$work/build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/build" >/dev/null
# The library's folder: lib, or the multiarch folder under it.
libdir=$(dirname "$(dirname "$(find "$prefix" -name phonebk.pc | head -n 1)")")
LD_LIBRARY_PATH="$libdir:${LD_LIBRARY_PATH:-}" "$work/build/host" "$work/a.pb"
"$work/build/host_static" "$work/s.pb"
if objdump -p "$work/build/host_static" | grep -q 'NEEDED.*libphonebk'; then
  echo "install check: the static host needs the shared library" >&2
  exit 1
fi

# The .pc names its install's own prefix; pkg-config is pointed at it.
PKG_CONFIG_PATH="$libdir/pkgconfig" cc "$work/host.c" -o "$work/host-pc" \
  $(PKG_CONFIG_SYSROOT_DIR="${PHONEBK_SYSROOT:-}" PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --cflags --libs phonebk)
LD_LIBRARY_PATH="$libdir" "$work/host-pc" "$work/b.pb"
echo "install check passed"
