#!/usr/bin/env bash
# The Python binding as packages: python3-phonebk (built by CPack beside the
# others, unpacked into the scratch root by .ci/packages.sh) and the wheel
# (python3 -m build, offline), each installed into a scratch root where a
# fax server's script fills a book from a CSV file and looks up a sender,
# against the libphonebk1 of that root.
#   .ci/python_package.sh DEBS ROOT
set -euo pipefail
cd "$(dirname "$0")/.."
debs=${1:?usage: python_package.sh DEBS ROOT}
root=${2:?usage: python_package.sh DEBS ROOT}
source .ci/lib.sh
ensure_packages python3 python3-build python3-setuptools python3-wheel python3-pip dpkg-dev
python=/usr/bin/python3

deb=$(ls "$debs"/python3-phonebk_*_all.deb)
dpkg-deb -f "$deb" Depends | grep -q '^libphonebk1 (>= ' ||
  { echo "python3-phonebk does not depend on libphonebk1" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
examples=bindings/python/examples
# libphonebk1 puts the library in the multiarch folder.
lib="$root/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)"

# A script using the package found at SITE, with the library of the root.
use_package() {
  local site=$1 label=$2
  local where
  where=$(cd "$work" && PYTHONPATH="$site" LD_LIBRARY_PATH="$lib" \
          "$python" -c 'import phonebk; print(phonebk.__file__)')
  case "$where" in "$site"/*) ;; *) echo "$label: imported $where, not the installed copy" >&2; exit 1;; esac
  rm -f "$work/office.pb"
  PYTHONPATH="$site" LD_LIBRARY_PATH="$lib" \
    "$python" "$examples/csv_import.py" "$work/office.pb" "$examples/staff.csv" >/dev/null
  PYTHONPATH="$site" LD_LIBRARY_PATH="$lib" \
    "$python" "$examples/fax_lookup.py" "$work/office.pb" 0044-20-79460001 |
    grep -qx '0044-20-79460001: Ada Lovelace (Analytical Engines; Board, Engineering), slot 0'
  echo "python: $label works from $site"
}

use_package "$root/usr/lib/python3/dist-packages" "python3-phonebk"

# The wheel, built offline from a copy of the source (the build leaves files beside it).
cp -r bindings/python "$work/source"
rm -rf "$work/source/build" "$work/source/"*.egg-info
"$python" -m build --no-isolation --wheel --outdir "$work/dist" "$work/source" >"$work/build.log" 2>&1 ||
  { cat "$work/build.log" >&2; exit 1; }
wheel=$(ls "$work/dist"/phonebk-*-py3-none-any.whl)
"$python" -m zipfile -l "$wheel" >"$work/wheel.txt"
grep -q 'phonebk/py.typed' "$work/wheel.txt"
PIP_DISABLE_PIP_VERSION_CHECK=1 "$python" -m pip install --quiet --no-deps --no-index --no-compile \
  --root "$work/wheel-root" --root-user-action=ignore "$wheel"
site=$(dirname "$(dirname "$(find "$work/wheel-root" -name py.typed -path '*/phonebk/*')")")
use_package "$site" "the wheel"
echo "python packages check passed"
