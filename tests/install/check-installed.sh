#!/bin/sh
# Checks an installed tree, as `cmake --install` lays it out under PREFIX or
# the Debian package under /usr: the three programs, their manual pages (each
# also under the program's own name), every manual page there rendering
# without a warning, and programs that do their job on a copy of the sample
# board when the board starts them by name from the PATH.
#   sh tests/install/check-installed.sh PREFIX [FILE_LIST]
# FILE_LIST, one absolute path a line (dpkg -L), names the installed files
# when PREFIX holds others too, as /usr does.
set -eu
prefix=$(cd "$1" && pwd)
file_list=${2:-}
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

for program in BYTELOG TALLYMAN SIZESRV; do
  [ -f "$prefix/bin/$program.EXE" ] && [ -x "$prefix/bin/$program.EXE" ] ||
    fail "bin/$program.EXE is missing or not executable"
done

# A page as installed: page.1, or page.1.gz as the package compresses it.
page_file() {
  for file in "$prefix/share/man/$1" "$prefix/share/man/$1.gz"; do
    [ -e "$file" ] && echo "$file" && return
  done
  echo "$prefix/share/man/$1"
}
for entry in bytelog:BYTELOG tallyman:TALLYMAN sizesrv:SIZESRV; do
  page=${entry%%:*} program=${entry#*:}
  file=$(page_file "man1/$page.1")
  [ -f "$file" ] || fail "man1/$page.1 is missing"
  alias=$(page_file "man1/$program.EXE.1")
  [ -L "$alias" ] && [ "$(readlink "$alias")" = "$(basename "$file")" ] ||
    fail "man1/$program.EXE.1 does not lead to $page.1"
  for section in NAME SYNOPSIS DESCRIPTION FILES "EXIT STATUS" EXAMPLES "SEE ALSO"; do
    MANWIDTH=80 man -l "$file" 2>/dev/null | grep -q "^$section" || fail "$page.1 has no $section section"
  done
done

# trafficstat(1) sends the sysop to its guide and JSON schema, uncompressed.
if [ -f "$prefix/bin/trafficstat" ]; then
  for doc in trafficstat.md trafficstat.schema.json; do
    [ -f "$prefix/share/doc/traffic-statistics/$doc" ] || fail "share/doc/traffic-statistics/$doc is missing"
  done
  # and to the metrics' examples: the timer, its service, the cron line and
  # the Grafana dashboard.
  for doc in trafficstat-metrics.service trafficstat-metrics.timer trafficstat-metrics.cron trafficstat-grafana.json; do
    [ -f "$prefix/share/doc/traffic-statistics/examples/$doc" ] ||
      fail "share/doc/traffic-statistics/examples/$doc is missing"
  done
fi

# Every page installed, the other subsystems' too, renders without a warning.
installed_pages() {
  if [ -n "$file_list" ]; then
    grep "^$prefix/share/man/" "$file_list" | while IFS= read -r file; do [ -L "$file" ] || echo "$file"; done
  else
    find "$prefix/share/man" -type f
  fi | grep '\.[1-8]\(\.gz\)\{0,1\}$' | LC_ALL=C sort
}
pages=0
for file in $(installed_pages); do
  pages=$((pages + 1))
  warnings=$( { man --warnings -l "$file" >/dev/null; } 2>&1)
  [ -z "$warnings" ] || fail "$file renders with warnings: $warnings"
  case $file in
  *.gz) warnings=$(zcat "$file" | groff -man -ww -z 2>&1) ;;
  *) warnings=$(groff -man -ww -z "$file" 2>&1) ;;
  esac
  [ -z "$warnings" ] || fail "$file: groff warns: $warnings"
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

out=$(BYTELOG.EXE msg/amsat.txt B N1SAT ALL 1) || fail "BYTELOG.EXE: exit status $?"
[ -z "$out" ] || fail "BYTELOG.EXE wrote: $out"
# The logger adds to the board's log under whatever letter case it has.
log=$(ls | grep -ix 'bytelog\.log' | head -n 1) || true
size=$(wc -c <msg/amsat.txt | tr -d ' ')
[ -n "$log" ] && [ "$(tail -n 1 "$log")" = "$(crlf "${today}PBAMSAT $size")" ] ||
  fail "traffic record: $(tail -n 1 "${log:-BYTELOG.log}")"

out=$(TALLYMAN.EXE N7USR 0 0 12 "$today") || fail "TALLYMAN.EXE: exit status $?"
echo "$out" | grep -q "^Total byte for period is:$size in 1 message. ($size)" || fail "TALLYMAN.EXE report: $out"
echo "$out" | tail -n 1 | grep -q "^End of TALLYMAN, version 960614 by OSPREY." || fail "TALLYMAN.EXE closing line: $out"
grep -q "^Tallyman:N7USR        0     0    12      $today " PG.LOG || fail "PG.LOG: $(cat PG.LOG)"

crlf "SP STAT < N7USR" "$today" >SERVER.IN
[ -e TRAFLOG.LOG ] || [ -L TRAFLOG.LOG ] || ln -s "$log" TRAFLOG.LOG
out=$(SIZESRV.EXE) || fail "SIZESRV.EXE: exit status $?"
[ -z "$out" ] || fail "SIZESRV.EXE wrote: $out"
[ "$(head -n 1 STAT.MSG)" = "$(crlf "SP N7USR")" ] && [ "$(tail -n 1 STAT.MSG)" = "$(crlf "/EX")" ] &&
  grep -q "^Total byte for period is:$size in 1 message." STAT.MSG || fail "STAT.MSG: $(cat STAT.MSG)"

if [ "$failures" -ne 0 ]; then
  echo "installed tree $prefix: $failures failed" >&2
  exit 1
fi
echo "installed tree $prefix: programs, $pages manual pages and a run on the sample board: ok"
