#!/usr/bin/env bash
# The bindings' own cost: 1,000 gets by slot of a full narrow and a full
# wide book in C, through the Python binding and through the .NET binding
# (Mono), each the fastest of five rounds, against the library of a build.
#   bench/bindings_gets.sh [LIBRARY]   (default build/default/src/libphonebk.so.1)
set -euo pipefail
cd "$(dirname "$0")/.."
library=$(realpath "${1:-build/default/src/libphonebk.so.1}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cc -std=c99 -O2 -Wall -Wextra -Werror -Iinclude bench/bindings_gets.c -o "$work/gets" \
   "$library" -Wl,-rpath,"$(dirname "$library")"
bash bindings/dotnet/build.sh "$work/net" >/dev/null
mcs -sdk:4.5 -nologo -optimize+ -out:"$work/net/BindingsGets.exe" -r:"$work/net/Phonebk.dll" \
    bench/BindingsGets.cs

export PHONEBK_LIBRARY=$library
books=("$work/narrow.pb" "$work/wide.pb")
PYTHONPATH=bindings/python python3 bench/bindings_gets.py --fill "${books[@]}" >/dev/null
{
  "$work/gets" "${books[@]}"
  PYTHONPATH=bindings/python python3 bench/bindings_gets.py "${books[@]}"
  mono "$work/net/BindingsGets.exe" "${books[@]}"
} >"$work/times"
awk '
  { ms[$1 " " $2] = $3; if (!($1 in seen)) { seen[$1] = 1; order[++n] = $1 } }
  END {
    printf "1,000 gets by slot (ms, fastest of 5 rounds; per get in us; against C)\n"
    printf "%-8s %10s %8s %7s %10s %8s %7s\n", "", "narrow", "us/get", "x C", "wide", "us/get", "x C"
    for (i = 1; i <= n; i++) {
      b = order[i]
      printf "%-8s %10.3f %8.2f %7.1f %10.3f %8.2f %7.1f\n", b,
             ms[b " narrow"], ms[b " narrow"], ms[b " narrow"] / ms["C narrow"],
             ms[b " wide"], ms[b " wide"], ms[b " wide"] / ms["C wide"]
    }
  }' "$work/times"
