#!/usr/bin/env bash
# The page of `phonebk serve` in headless Chromium, driven by Selenium,
# against the tool of the default build (.ci/linux.sh builds it), with
# axe-core checking every state the test visits. A failed step leaves a
# screenshot in build/serve-artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."

source .ci/lib.sh
ensure_packages chromium chromium-driver python3-selenium libboost-dev
# npm for axe-core: Debian's, unless a Node.js install brought its own.
command -v npm >/dev/null 2>&1 || ensure_packages npm

tool=build/default/tools/phonebk/phonebk
if [ ! -x "$tool" ] || ! "$tool" serve --help >/dev/null 2>&1; then
  cmake --workflow --preset build
fi
# axe-core from npm into the build folder (never into the tree).
axe=build/axe/node_modules/axe-core/axe.min.js
if [ ! -f "$axe" ]; then
  mkdir -p build/axe
  npm install --prefix build/axe --no-audit --no-fund --no-save --silent axe-core@4
fi
# Debian's python, which has Debian's Selenium, whatever python3 is first on PATH.
/usr/bin/python3 tools/phonebk/tests/serve/browser/serve_page_test.py "$tool" build/serve-artifacts --axe "$axe"
