#!/usr/bin/env bash
# Linux: install what a fresh machine lacks, run the README's test command
# (warnings are errors in that preset), the same tests under AddressSanitizer
# and UndefinedBehaviorSanitizer, and an install that a host can find.
set -euo pipefail
cd "$(dirname "$0")/.."

source .ci/lib.sh
ensure_packages cmake g++ make pkg-config binutils libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev nlohmann-json3-dev libsqlite3-dev locales pandoc

# The README's test command.
cmake --workflow --preset default

# The same tests under the sanitizers, leaks included.
cmake --workflow --preset sanitize

# Install into a scratch prefix and build a host against it, through the
# CMake package and through pkg-config.
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install build/default --prefix "$prefix" >/dev/null
bash .ci/install_check.sh "$prefix"
