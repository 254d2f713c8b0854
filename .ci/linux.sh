#!/usr/bin/env bash
# Linux: install what a fresh machine lacks, run the README's test command
# (warnings are errors in that preset), the same tests under AddressSanitizer
# and UndefinedBehaviorSanitizer, an install that a host can find, and the
# Debian packages.
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/lib.sh

# Everything the Linux steps need (the README's command installs the rest),
# and what the set-up script does where something is missing.
scripts/setup.sh ci
bash .ci/setup_check.sh

# The README's test command, exactly as the README gives it.
readme_test='scripts/setup.sh && cmake --workflow --preset default'
grep -qxF "    $readme_test" README.md || { echo "README's test command is not: $readme_test" >&2; exit 1; }
eval "$readme_test"

# The reference of the public headers: every Doxygen warning fails.
cmake --build build/default --target docs

# The same tests under the sanitizers, leaks included.
cmake --workflow --preset sanitize

# Each export's own frames stay within 16 KiB a call.
ensure_packages python3
bash bench/stack_depth.sh

# Install into a scratch prefix and build a host against it, through the
# CMake package and through pkg-config.
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install build/default --prefix "$prefix" >/dev/null
bash .ci/install_check.sh "$prefix"

# The Debian packages, unpacked into a scratch root, serve a C and a C++ host.
bash .ci/packages.sh
