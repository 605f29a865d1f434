#!/bin/sh
# Checks an installed tree, as `cmake --install` or the Debian package lays
# it out under PREFIX: the three programs and their three manual pages, pages that render without a warning, and programs that do their job
# on a copy of the sample board when the board starts them by name from the
# PATH.
#   sh tests/install/check-installed.sh PREFIX
set -eu
prefix=$(cd "$1" && pwd)
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

expected='bin/BYTELOG.EXE
bin/SIZESRV.EXE
bin/TALLYMAN.EXE
share/man/man1/bytelog.1
share/man/man1/sizesrv.1
share/man/man1/tallyman.1'
# Besides them the tree holds only the board daemon's adapters below
# lib/*/fbb/ and the companion service (hosts/linux, with checks of their own).
actual=$(cd "$prefix" && find . ! -type d | sed 's|^\./||' | grep -v '^lib/\([^/]*/\)\{0,1\}fbb/' |
  grep -v -e '^sbin/fbb-traffic$' -e '^lib/systemd/system/fbb-traffic\.service$' -e '^share/man/man8/fbb-traffic\.8$' \
    -e '^share/traffic-statistics/m_filter$' | LC_ALL=C sort)
[ "$actual" = "$expected" ] || fail "installed files differ: $(echo "$actual" | tr '\n' ' ')"
for program in BYTELOG TALLYMAN SIZESRV; do
  [ -x "$prefix/bin/$program.EXE" ] || fail "bin/$program.EXE is not executable"
done

for page in bytelog tallyman sizesrv; do
  file="$prefix/share/man/man1/$page.1"
  [ -f "$file" ] || continue
  warnings=$( { man --warnings -l "$file" >/dev/null; } 2>&1)
  [ -z "$warnings" ] || fail "$page.1 renders with warnings: $warnings"
  warnings=$(groff -man -ww -z "$file" 2>&1)
  [ -z "$warnings" ] || fail "$page.1: groff warns: $warnings"
  for section in NAME SYNOPSIS DESCRIPTION FILES "EXIT STATUS" EXAMPLES "SEE ALSO"; do
    MANWIDTH=80 man -l "$file" 2>/dev/null | grep -q "^$section" || fail "$page.1 has no $section section"
  done
done

# The board starts each program by its name, found on the PATH, in the
# board's directory.
board=$(mktemp -d)
trap 'rm -rf "$board"' EXIT
cp -R "$source_dir/examples/board/." "$board"
cd "$board"
PATH="$prefix/bin:$PATH"
today=$(date +%y%m%d)
crlf() { printf '%s\r\n' "$@"; }

out=$(BYTELOG.EXE) || fail "BYTELOG.EXE without parameters: exit status $?"
[ "$out" = "$(crlf "BYTELOG, version 960625 M_FILTER for FBB. Thank's for using OSPREY utility." | tr -d '\n')" ] ||
  fail "BYTELOG.EXE banner: $out"

out=$(BYTELOG.EXE msg/amsat.txt B N1SAT AMSAT 1) || fail "BYTELOG.EXE: exit status $?"
[ -z "$out" ] || fail "BYTELOG.EXE wrote: $out"
size=$(wc -c <msg/amsat.txt | tr -d ' ')
[ "$(tail -n 1 BYTELOG.LOG)" = "$(crlf "${today}PBAMSAT $size")" ] || fail "traffic record: $(tail -n 1 BYTELOG.LOG)"

out=$(TALLYMAN.EXE N7USR 0 0 12 "$today") || fail "TALLYMAN.EXE: exit status $?"
echo "$out" | grep -q "^Total byte for period is:$size in 1 message. ($size)" || fail "TALLYMAN.EXE report: $out"
echo "$out" | tail -n 1 | grep -q "^End of TALLYMAN, version 960614 by OSPREY." || fail "TALLYMAN.EXE closing line: $out"
grep -q "^Tallyman:N7USR        0     0    12      $today " PG.LOG || fail "PG.LOG: $(cat PG.LOG)"

crlf "SP STAT < N7USR" "$today" >SERVER.IN
ln -s BYTELOG.LOG TRAFLOG.LOG
out=$(SIZESRV.EXE) || fail "SIZESRV.EXE: exit status $?"
[ -z "$out" ] || fail "SIZESRV.EXE wrote: $out"
[ "$(head -n 1 STAT.MSG)" = "$(crlf "SP N7USR")" ] && [ "$(tail -n 1 STAT.MSG)" = "$(crlf "/EX")" ] &&
  grep -q "^Total byte for period is:$size in 1 message." STAT.MSG || fail "STAT.MSG: $(cat STAT.MSG)"

if [ "$failures" -ne 0 ]; then
  echo "installed tree $prefix: $failures failed" >&2
  exit 1
fi
echo "installed tree $prefix: programs, manual pages and a run on the sample board: ok"
