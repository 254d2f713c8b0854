#!/usr/bin/env bash
# Installs the Debian packages that this tree needs and the machine lacks,
# and says which; does nothing when all are there. Installing needs root or
# sudo. The README's two commands and every CI step run it.
#
#   scripts/setup.sh                  the build, the tests and the tool
#   scripts/setup.sh ci               the same, and the benchmarks, the
#                                     reference, the Debian packages and
#                                     the man pages (pandoc), the hosts in
#                                     other languages (fp-compiler, python3)
#                                     and the packages' check (lintian)
#   scripts/setup.sh --packages P...  exactly the packages named
set -euo pipefail

# What each need is for, so that the script can say why it installs a package.
build_packages=(cmake ninja-build g++ make pkg-config libgtest-dev libgmock-dev libcli11-dev nlohmann-json3-dev libboost-dev)
ci_packages=(binutils locales libbenchmark-dev libsqlite3-dev doxygen dpkg-dev file pandoc python3-pytest fp-compiler python3 lintian)

wanted=()
why="the build, the tests and the tool"
case "${1:-}" in
  "") wanted=("${build_packages[@]}") ;;
  ci) wanted=("${build_packages[@]}" "${ci_packages[@]}")
      why="the build, the tests, the tool, the benchmarks, the reference, the packages and the man page" ;;
  --packages) shift; wanted=("$@"); why="this step" ;;
  *) echo "usage: scripts/setup.sh [ci | --packages PACKAGE...]" >&2; exit 2 ;;
esac

if ! command -v dpkg-query >/dev/null 2>&1; then
  echo "setup: not a Debian system; make sure these (Debian names) are installed: ${wanted[*]}" >&2
  exit 0
fi

missing=()
for p in "${wanted[@]}"; do
  if [ "$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null)" != installed ]; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup: installing ${missing[*]} (for ${why})"
if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  echo "setup: installing needs root or sudo; as root run: apt-get install ${missing[*]}" >&2
  exit 1
fi
# A dpkg lock held by another install is waited for, not failed on.
apt_options=(-o DPkg::Lock::Timeout=600 -qq)
"${as_root[@]}" apt-get "${apt_options[@]}" update
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive DEBCONF_NOWARNINGS=yes \
  apt-get "${apt_options[@]}" install -y --no-install-recommends "${missing[@]}" >/dev/null
echo "setup: installed ${missing[*]}"
