#!/bin/sh
# A day on the sample board. The board already holds a traffic log with the
# four days before today; today nine messages arrive and the logger logs each
# one. Then a user asks the PG program for today's statistics, and another
# user asks the mail server for the same day by mail.
#
# Builds the release programs first and lays the board out in
# build/sample-board, so examples/ stays as it is: the files of
# examples/board/, and the traffic log BYTELOG.log made from
# examples/earlier-days.txt with dates counted back from today. The programs
# read the real clock: "today" is the day the script runs.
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
today=$(date +%y%m%d)

# The date stamp of the day n days before today (counted from noon, so that
# a change to or from summer time cannot skip or repeat a day).
noon="$(date +%Y-%m-%d) 12:00"
days_ago() { date -d "$noon $1 days ago" +%y%m%d; }
crlf() { printf '%s\r\n' "$@"; }

# The earlier days' traffic log, named and headed as the logger writes it.
{
  crlf "Log file for BYTELOG for store total mess space on disk." "Log init: $(days_ago 4)" BYTELOG.log ""
  grep -v '^#' "$root/examples/earlier-days.txt" | while read -r ago record; do
    crlf "$(days_ago "$ago")$record"
  done
} >BYTELOG.log

echo "== 1. Today's messages arrive; the board runs BYTELOG.EXE for each"
echo "   (parameters: message file, type letter, from, to, record in system/DirMes.SYS)"
grep -v '^#' messages.txt | while read -r file type from to record what; do
  echo "   $what"
  echo "   \$ BYTELOG.EXE $file $type $from $to $record"
  "$bin/BYTELOG.EXE" "$file" "$type" "$from" "$to" "$record"
done
echo

echo "== 2. The traffic log BYTELOG.log: its header, the four days before, then today ($today)"
echo "   (date, kind N/P/I/C/E, type, area, bytes)"
cat BYTELOG.log
echo

echo "== 3. A user types PG TALLYMAN $today; the board runs Tallyman for the report on today"
echo "   \$ TALLYMAN.EXE N7USR 0 0 12 $today"
"$bin/TALLYMAN.EXE" N7USR 0 0 12 "$today"
echo

echo "== 4. Without a date, Tallyman shows its help screen"
echo "   \$ TALLYMAN.EXE"
"$bin/TALLYMAN.EXE"

echo "== 5. PG.LOG, where Tallyman notes every run for the sysop"
cat PG.LOG
echo

echo "== 6. Another user mails the server STAT with the subject $today; the board writes SERVER.IN"
crlf "SP STAT < N7USR" "$today" "Please send the statistics for today." "/EX" >SERVER.IN
cat SERVER.IN
echo

echo "== 7. SIZESRV.EXE answers; it reads TRAFLOG.LOG, here a link to the same log"
echo "   \$ ln -s BYTELOG.log TRAFLOG.LOG"
ln -s BYTELOG.log TRAFLOG.LOG
echo "   \$ SIZESRV.EXE"
"$bin/SIZESRV.EXE"
echo

echo "== 8. The reply file STAT.MSG, from which the board delivers the reply to N7USR"
cat STAT.MSG
