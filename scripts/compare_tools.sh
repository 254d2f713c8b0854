#!/usr/bin/env bash
# Runs the same commands with two builds of the phonebk tool and compares
# what each printed, its exit code and the files it left, byte for byte:
#   scripts/compare_tools.sh OLD_PHONEBK NEW_PHONEBK
# Both run in the same folder, one after the other, so that the paths they
# print are the same. Prints each difference; exits 1 when there is one.
set -uo pipefail
old=$(realpath "$1") new=$(realpath "$2")
fixtures=$(realpath "$(dirname "$0")/../tools/phonebk/tests/fixtures")
work=$(mktemp -d)
[ -n "${KEEP:-}" ] || trap 'rm -rf "$work"' EXIT

# One command a line (a line "! ..." is a shell step between them); the
# book files are made by the lines before.
script() {
  cat <<'LINES'
--help
--version
help add
help group rm
completion bash
completion zsh
create --help
info --help
list --help
show --help
find --help
add --help
edit --help
rm --help
group --help
group add --help
group rm --help
check --help
compact --help
repair --help
export --help
import --help
dump --help
serve --help
demo --help
completion --help
help
help export
help nothing
completion fish
--json add n.pb
add n.pb -n Q -N 1 -m 5
--json add n.pb -n Q -N 1 -m 5
group add n.pb x 1
show n.pb
serve
serve n.pb --port 70000
--wait -1 list n.pb
--codepage CP1250 list n.pb
list n.pb --json --codepage=CP437
crate x.pb
create
create n.pb
create w.pb --wide
create l.pb --wide --large
create n.pb
info n.pb
info --json w.pb
add n.pb -n Anna -N 123 -f COMPANY=Acme
add n.pb -n Bert -N "+49 (30) 1234" -m 1
add n.pb -n Bert -N 555
add n.pb -n "" -N 1
add n.pb -n Way-too-long-a-name-for-one-entry-surely-yes -N 1
add n.pb -n Team --group --member 0 --member 1
add w.pb -n Ünal -N 42 -f 4=mail@example.org
add --json w.pb -n Zoë -N 43
list n.pb
list --json n.pb
list w.pb
show n.pb 0
show n.pb Bert
show n.pb Bert -N 555
show --json n.pb Team
show n.pb 999
find n.pb 'b*'
find n.pb --words an
find n.pb -N 4930-1234
find --json w.pb '*'
edit n.pb Anna -n Anne -f BILL=x
edit n.pb Bert --current-number 555 -N 556
group rm n.pb 3 0
group add n.pb 3 0
group add n.pb 3 0
group add n.pb 0 1
rm n.pb Team
rm n.pb 7
check n.pb
check --json w.pb
dump n.pb
dump w.pb
export n.pb out.csv
export n.pb out.vcf
export n.pb out.csv
export --force n.pb out.csv --vcard 3.0
export w.pb - --format vcard
import n.pb FIXTURES/contacts.csv
import n.pb FIXTURES/contacts.csv --on-duplicate skip
import n.pb FIXTURES/contacts.vcf --on-duplicate update
import w.pb FIXTURES/latin1.csv --encoding latin1
import w.pb FIXTURES/semicolon.csv
import w.pb FIXTURES/tab-separated.tsv
import w.pb FIXTURES/utf16.csv
import w.pb FIXTURES/desktop-mail.csv
import w.pb FIXTURES/long-note.csv
import w.pb FIXTURES/long-note.csv --truncate
import l.pb FIXTURES/vcard21-latin1.vcf
import l.pb FIXTURES/vcard21-quoted-printable.vcf
import l.pb FIXTURES/contacts.csv --map bogus=name
import --json l.pb FIXTURES/contacts.csv --on-duplicate nope
list l.pb
compact n.pb
compact --json w.pb
! head -c $(( $(stat -c %s n.pb) - 3 )) n.pb > d.pb
! cp w.pb e.pb && printf '\\001' | dd of=e.pb bs=1 seek=8 conv=notrunc status=none
check d.pb
check --json d.pb
check e.pb
dump d.pb
list d.pb
add d.pb -n X -N 1
add --force d.pb -n X -N 1
compact d.pb
repair d.pb
list d.pb
repair e.pb --output e2.pb
repair n.pb --output fixed.pb
repair w.pb
info missing.pb
info --json missing.pb
list out.csv
group
grup add n.pb 1 2
demo --folder demo
LINES
}

mkdir "$work/old" "$work/new"
run_one() {
  local tool=$1 out=$2
  rm -rf "$work/run" && mkdir "$work/run" && cd "$work/run" || exit 2
  local i=0
  while IFS= read -r line; do
    line=${line//FIXTURES/$fixtures}
    if [ "${line:0:2}" = "! " ]; then eval "${line:2}"; continue; fi  # a shell step
    eval "set -- $line"
    "$tool" "$@" >"$out/$i.out" 2>"$out/$i.err" </dev/null
    echo $? >"$out/$i.rc"
    echo "$line" >"$out/$i.cmd"
    i=$((i + 1))
  done < <(script)
  cd "$work" && mv run "$out/files"
}
run_one "$old" "$work/old"
run_one "$new" "$work/new"
# The tool's own path in what it prints.
sed -i "s|$new|TOOL|g" "$work"/new/*.out "$work"/new/*.err
sed -i "s|$old|TOOL|g" "$work"/old/*.out "$work"/old/*.err
count=$(ls "$work"/old/*.cmd | wc -l)
if diff -r "$work/old" "$work/new"; then
  echo "compare: $count commands, the same stdout, stderr, exit codes and files"
else
  echo "compare: differences above" >&2
  exit 1
fi
