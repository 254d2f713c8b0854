#!/usr/bin/env bash
# The page of `phonebk serve` in headless Chromium, driven by Selenium,
# against the tool of the default build (.ci/linux.sh builds it). A failed
# step leaves a screenshot in build/serve-artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."

source .ci/lib.sh
ensure_packages chromium chromium-driver python3-selenium libboost-dev

tool=build/default/tools/phonebk/phonebk
if [ ! -x "$tool" ] || ! "$tool" serve --help >/dev/null 2>&1; then
  cmake --workflow --preset build
fi
# Debian's python, which has Debian's Selenium, whatever python3 is first on PATH.
/usr/bin/python3 tools/phonebk/tests/serve/browser/serve_page_test.py "$tool" build/serve-artifacts
