#!/bin/sh
# Builds the three programs and runs them on the sample board: the logger
# logs today's messages, the PG program reports on today, and the mail
# server answers a request. The board is copied to build/sample-board first,
# so examples/ stays as it is.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

buildlog=$(mktemp)
if ! cmake --workflow --preset release >"$buildlog" 2>&1; then
  cat "$buildlog"
  rm -f "$buildlog"
  exit 1
fi
rm -f "$buildlog"
bin="$root/build/release/bin"

board="$root/build/sample-board"
rm -rf "$board"
cp -R "$root/examples/board" "$board"
cd "$board"

echo "== BYTELOG logs each message the board receives today"
grep -v '^#' messages.txt | while read -r file type from to record; do
  echo "BYTELOG.EXE $file $type $from $to $record"
  "$bin/BYTELOG.EXE" "$file" "$type" "$from" "$to" "$record"
done
echo
echo "== The traffic log, BYTELOG.LOG (earlier days, then today's records)"
cat BYTELOG.LOG
echo
today=$(date +%y%m%d)
echo "== Tallyman: a user types PG TALLYMAN $today (the host passes call, level, flags, record, date)"
"$bin/TALLYMAN.EXE" N7USR 0 0 12 "$today"
echo
echo "== Tallyman without a date shows its help screen"
"$bin/TALLYMAN.EXE"
echo
echo "== PG.LOG, the usage log"
cat PG.LOG
echo
echo "== SIZESRV answers the request in SERVER.IN"
cat SERVER.IN
# The server reads TRAFLOG.LOG: here the same log as the PG program's.
ln -sf BYTELOG.LOG TRAFLOG.LOG
"$bin/SIZESRV.EXE"
echo
echo "== The reply file STAT.MSG, which the host collects"
cat STAT.MSG
