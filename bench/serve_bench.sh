#!/usr/bin/env bash
# Requests per second of `phonebk serve` answering the list of a full
# 2500-entry wide book, from a second process (wrk) on loopback, asking as a
# browser does (its Accept-Encoding); then what slow and oversized clients
# cost it (serve_limits.py: the drip, a million headers, peak memory).
#
#   bench/serve_bench.sh [PHONEBK] [SECONDS]
set -euo pipefail
tool=${1:-build/default/tools/phonebk/phonebk}
seconds=${2:-10}
command -v wrk >/dev/null || { echo "needs wrk (Debian: apt-get install wrk)" >&2; exit 1; }

work=$(mktemp -d)
server=
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

book="$work/full.pb"
"$tool" create "$book" --wide --large >/dev/null
{
  echo "name,number"
  for i in $(seq 1 2500); do echo "Contact $i,555-$i"; done
} >"$work/full.csv"
"$tool" import "$book" "$work/full.csv" >/dev/null
"$tool" info "$book" | sed -n '/entries/p'

"$tool" serve "$book" >"$work/serve.out" &
server=$!
for _ in $(seq 50); do grep -q token= "$work/serve.out" 2>/dev/null && break; sleep 0.1; done
url=$(grep -o 'http://[^ ]*' "$work/serve.out")
token=${url##*token=}
base=${url%/*}

for path in /api/entries /api/state "/api/entries?q=contact%2025*" /app.js; do
  echo "--- GET $path, ${seconds} s, 4 connections"
  wrk -t2 -c4 -d"${seconds}s" -H "X-Phonebk-Token: $token" -H "Accept-Encoding: gzip, deflate, br, zstd" \
      "$base$path" | grep -E "Requests/sec|Latency|requests in|Transfer/sec"
done
curl -s -o /dev/null -w "GET /api/entries: %{size_download} bytes, Content-Encoding %header{content-encoding}\n" \
     -H "X-Phonebk-Token: $token" -H "Accept-Encoding: gzip, deflate, br, zstd" "$base/api/entries" 2>/dev/null || true
kill "$server" 2>/dev/null || true
server=

python3 "$(dirname "$0")/serve_limits.py" "$tool"
