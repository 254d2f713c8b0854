#!/usr/bin/env bash
# Seconds to import 2,500 contacts into an empty 2500-slot wide book, from a
# vCard file and from a CSV file generated here (each contact with a name, a
# work fax, a mobile, a company, an e-mail and a note). The best of RUNS
# imports is printed per format; a run over LIMIT seconds fails the script.
#
#   bench/import_bench.sh [PHONEBK] [RUNS] [LIMIT]
set -euo pipefail
tool=${1:-build/default/tools/phonebk/phonebk}
runs=${2:-5}
limit=${3:-0.5}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

{
  echo "First Name,Last Name,Company,Business Fax,Mobile Phone,E-mail Address,Notes"
  for i in $(seq 1 2500); do
    echo "Given$i,Family$i,Company $i Ltd,+1 555 $((1000000 + i)),+1 555 $((2000000 + i)),c$i@example.com,Note $i"
  done
} >"$work/contacts.csv"
for i in $(seq 1 2500); do
  printf 'BEGIN:VCARD\r\nVERSION:3.0\r\nN:Family%d;Given%d;;;\r\nFN:Given%d Family%d\r\n' "$i" "$i" "$i" "$i"
  printf 'ORG:Company %d Ltd\r\nTEL;TYPE=WORK,FAX:+1 555 %d\r\nTEL;TYPE=CELL:+1 555 %d\r\n' "$i" $((1000000 + i)) $((2000000 + i))
  printf 'EMAIL;TYPE=INTERNET:c%d@example.com\r\nNOTE:Note %d\r\nEND:VCARD\r\n' "$i" "$i"
done >"$work/contacts.vcf"

status=0
for format in vcf csv; do
  best=
  for _ in $(seq 1 "$runs"); do
    rm -f "$work/book.pb"
    "$tool" create "$work/book.pb" --wide --large >/dev/null
    start=$(date +%s.%N)
    "$tool" import "$work/book.pb" "$work/contacts.$format" >"$work/out.txt"
    end=$(date +%s.%N)
    took=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }')
    if [ -z "$best" ] || awk -v t="$took" -v b="$best" 'BEGIN { exit !(t < b) }'; then best=$took; fi
  done
  tail -1 "$work/out.txt" | grep -q "^imported 2500 entries" || { echo "$format: not every contact imported" >&2; status=1; }
  printf 'import of 2,500 contacts, %s: %.3f s (best of %d)\n' "$format" "$best" "$runs"
  if awk -v b="$best" -v l="$limit" 'BEGIN { exit !(b > l) }'; then
    echo "$format: over $limit s" >&2
    status=1
  fi
done
exit $status
