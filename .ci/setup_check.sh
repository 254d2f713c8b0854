#!/usr/bin/env bash
# What scripts/setup.sh does on machines that CI cannot be: with a package
# missing it names it and installs it through apt-get; without root or sudo it
# stops and names what to install; with everything there it does nothing.
# apt-get, dpkg-query and id are stand-ins on a PATH of their own.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=$(mktemp -d)
trap 'rm -rf "$bin"' EXIT
ln -s "$(command -v env)" "$bin/env"
cat > "$bin/dpkg-query" <<'SH'
#!/bin/bash
for a; do last=$a; done
[ "$last" = libcli11-dev ] && [ -n "${SETUP_CHECK_MISSING:-}" ] && exit 1
echo -n installed
SH
cat > "$bin/apt-get" <<'SH'
#!/bin/bash
echo "apt-get $*" >> "$SETUP_CHECK_LOG"
SH
cat > "$bin/id" <<'SH'
#!/bin/bash
echo "${SETUP_CHECK_UID:-0}"
SH
chmod +x "$bin"/*
run() { PATH="$bin" SETUP_CHECK_LOG="$bin/log" /bin/bash scripts/setup.sh "$@" 2>&1; }

: > "$bin/log"
out=$(run)
[ -z "$out" ] && [ ! -s "$bin/log" ] || { echo "setup with nothing missing: '$out'" >&2; exit 1; }

out=$(SETUP_CHECK_MISSING=1 run)
echo "$out" | grep -q "setup: installing libcli11-dev (for the build, the tests and the tool)" &&
  grep -q "install -y --no-install-recommends libcli11-dev$" "$bin/log" ||
  { echo "setup with libcli11-dev missing: '$out'" >&2; cat "$bin/log" >&2; exit 1; }

: > "$bin/log"
if out=$(SETUP_CHECK_MISSING=1 SETUP_CHECK_UID=1000 run); then
  echo "setup without root or sudo did not stop" >&2; exit 1
fi
echo "$out" | grep -q "needs root or sudo.*apt-get install libcli11-dev" && [ ! -s "$bin/log" ] ||
  { echo "setup without root or sudo: '$out'" >&2; exit 1; }
echo "setup check passed"
