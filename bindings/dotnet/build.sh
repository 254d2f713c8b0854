#!/usr/bin/env bash
# Builds the .NET binding with Mono's C# compiler into OUT: Phonebk.dll (and
# its XML documentation), the NUnit tests Phonebk.Tests.dll and the example
# FaxLookup.exe. Warnings are errors.
#   bindings/dotnet/build.sh OUT
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:?usage: build.sh OUT}
mkdir -p "$out"
nunit=$(ls /usr/lib/cli/nunit.framework-*/nunit.framework.dll 2>/dev/null | head -n1)
[ -n "$nunit" ] || { echo "build.sh: NUnit's framework is missing (Debian: libnunit-cil-dev)" >&2; exit 1; }
mcs=(mcs -sdk:4.5 -warnaserror+ -nologo -langversion:6)
"${mcs[@]}" -target:library -out:"$out/Phonebk.dll" -doc:"$out/Phonebk.xml" "$here"/src/*.cs
"${mcs[@]}" -target:library -out:"$out/Phonebk.Tests.dll" -r:"$out/Phonebk.dll" -r:"$nunit" \
  -r:System.Core "$here"/tests/*.cs
"${mcs[@]}" -target:exe -out:"$out/FaxLookup.exe" -r:"$out/Phonebk.dll" -r:System.Core \
  "$here"/example/FaxLookup.cs
cp "$nunit" "$out/"
