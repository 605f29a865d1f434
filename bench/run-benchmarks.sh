#!/bin/sh
# Whole-process benchmark of the three programs against the physical limit
# and the tools a sysop would use instead. Builds the release preset, writes
# traffic logs of 10^5, 10^6 and 10^7 records under build/bench-run, times
# every program side by side with its references (medians of 7 runs after a
# warm-up), and writes the table to bench/RESULTS.md.
#
#   sh bench/run-benchmarks.sh
#
# Installs nothing; says what is missing. Takes a few minutes.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

# --- What the run needs -----------------------------------------------------
missing=""
need() { command -v "$1" >/dev/null 2>&1 || missing="$missing $2"; }
need cmake cmake
need ninja ninja-build
need "${CXX:-c++}" g++
need mawk mawk
need wc coreutils
[ -x /usr/bin/time ] || missing="$missing time"
if [ -n "$missing" ]; then
  echo "run-benchmarks: missing; install the Debian packages:$missing" >&2
  exit 1
fi

rounds=8        # one warm-up, then 7 counted runs
quickRounds=41  # one warm-up, then 40: runs of about a millisecond
run="$root/build/bench-run"
tools="$run/tools"
bin="$root/build/release/bin"
mkdir -p "$tools"

# --- Build ------------------------------------------------------------------
echo "== Building the release preset"
buildlog="$run/build.log"
if ! { cmake --preset release && cmake --build --preset release; } >"$buildlog" 2>&1; then
  cat "$buildlog"
  exit 1
fi
${CXX:-c++} -std=c++20 -O2 -o "$tools/make-traffic-log" bench/make_traffic_log.cpp bench/traffic_log_generator.cpp
${CXX:-c++} -std=c++20 -O2 -o "$tools/time-commands" bench/time_commands.cpp
timer="$tools/time-commands"

# --- Inputs -----------------------------------------------------------------
wholePeriod=2     # every record: the logs run from 2020 into 2029
monthPeriod=2001  # January 2020, a whole month in every log
yearPeriod=20     # the server takes periods of two characters or more

sizes="100000 1000000 10000000"
echo "== Writing traffic logs of $sizes records"
: >"$run/logs.txt"
for n in $sizes; do
  mkdir -p "$run/n$n"
  "$tools/make-traffic-log" "$run/n$n/BYTELOG.LOG" "$n"
  echo "log $n $(wc -c <"$run/n$n/BYTELOG.LOG")" >>"$run/logs.txt"
done

# The server's request for a period, in a board directory of its own that
# shares the 10^7-record log under the server's name.
serverBoard() {
  dir="$run/server-$1"
  rm -rf "$dir"
  mkdir -p "$dir"
  ln "$run/n10000000/BYTELOG.LOG" "$dir/TRAFLOG.LOG" 2>/dev/null || cp "$run/n10000000/BYTELOG.LOG" "$dir/TRAFLOG.LOG"
  printf 'SP STAT < N7USR\r\n%s\r\nThe statistics, please.\r\n/EX\r\n' "$1" >"$dir/SERVER.IN"
}
serverBoard "$yearPeriod"
serverBoard "$monthPeriod"

# The logger's board: a message directory whose record 0 names the area WW,
# a message of 4 KB, and one of 10 MB with no marker lines.
logger="$run/logger"
rm -rf "$logger"
mkdir -p "$logger/system"
printf '%-21s%-41s%-132s' '' 'WW' '' >"$logger/system/DirMes.SYS"
mawk 'BEGIN {
  line = "Good evening from the club station; the new digipeater is on the air."
  for (i = 0; i < 59; ++i) printf "%s\r\n", line
  printf "%s\r\n", substr(line, 1, 42)
}' >"$logger/msg4k.txt"
mawk 'BEGIN {
  line = "A long bulletin: the minutes of the annual meeting, page after page."
  for (i = 0; i < 149796; ++i) printf "%s\r\n", line
  printf "%s\r\n", substr(line, 1, 38)
}' >"$logger/msg10m.txt"

# --- Measurements -----------------------------------------------------------
# mawk one-liner for a period: its total bytes and its counts per type letter.
awkProgram() {
  printf '/^%s/ { t += substr($0, 15); n[substr($0, 8, 1)]++ } END { print t; for (k in n) print k, n[k] }' "$1"
}

results="$run/results.txt"
: >"$results"
# row NAME RECORDS PROGRAM-SECONDS WC-SECONDS MAWK-SECONDS
row() { echo "$*" >>"$results"; }

for n in $sizes; do
  echo "== Report runs over $n records"
  cd "$run/n$n"
  set -- $("$timer" "$rounds" \
    "$bin/TALLYMAN.EXE" SYSOP 0 0 1 "$wholePeriod" ::: \
    "$bin/TALLYMAN.EXE" SYSOP 0 0 1 "$monthPeriod" ::: \
    @2 wc -l BYTELOG.LOG ::: \
    mawk "$(awkProgram "$wholePeriod")" BYTELOG.LOG ::: \
    mawk "$(awkProgram "$monthPeriod")" BYTELOG.LOG)
  row "TALLYMAN.EXE-whole-log $n $1 $3 $4"
  row "TALLYMAN.EXE-one-month $n $2 $3 $5"
  memory=$(/usr/bin/time -v "$bin/TALLYMAN.EXE" SYSOP 0 0 1 "$wholePeriod" 2>&1 >/dev/null |
    mawk '/Maximum resident set size/ { print $NF }')
  echo "memory $n $memory" >>"$results"
done

echo "== Report replies of the server over 10000000 records"
for period in "$yearPeriod" "$monthPeriod"; do
  cd "$run/server-$period"
  set -- $("$timer" "$rounds" \
    "$bin/SIZESRV.EXE" ::: \
    @2 wc -l TRAFLOG.LOG ::: \
    mawk "$(awkProgram "$period")" TRAFLOG.LOG)
  if [ "$period" = "$yearPeriod" ]; then name=SIZESRV.EXE-one-year; else name=SIZESRV.EXE-one-month; fi
  row "$name 10000000 $1 $2 $3"
done

echo "== Logger runs"
cd "$logger"
set -- $("$timer" "$quickRounds" \
  "$bin/BYTELOG.EXE" msg4k.txt B N0CALL ALL 0 ::: \
  /bin/true ::: \
  "$bin/BYTELOG.EXE" msg10m.txt B N0CALL ALL 0 ::: \
  wc -l msg10m.txt)
echo "logger $1 $2 $3 $4" >>"$results"
cd "$root"

# --- The table --------------------------------------------------------------
commit=$(git rev-parse --short HEAD 2>/dev/null || echo unknown)
if [ -n "$(git status --porcelain --untracked-files=no 2>/dev/null)" ]; then commit="$commit (with uncommitted changes)"; fi
cpu=$(mawk -F': *' '/^model name/ { print $2; exit }' /proc/cpuinfo 2>/dev/null || true)
machine="$(nproc) processors, ${cpu:-unknown CPU}"
date=$(date -u '+%Y-%m-%d %H:%M UTC')

mawk -v date="$date" -v machine="$machine" -v commit="$commit" -v runs="$((rounds - 1))" \
  -v quick="$((quickRounds - 1))" '
function ms(s) { return sprintf(s < 0.01 ? "%.2f ms" : "%.1f ms", s * 1000) }
function yes(ok) { return ok ? "yes" : "**no**" }
$1 == "log" { logs = logs sprintf("%s%s records: %.1f MB", logs == "" ? "" : "; ", $2, $3 / 1e6); next }
$1 == "memory" { memory[$2] = $3; order[++m] = $2; next }
$1 == "logger" { log4k = $2; truth = $3; log10m = $4; wc10m = $5; next }
{
  name = $1; gsub("-", " ", name)
  rows = rows sprintf("| %s | %s | %s | %s | %.2f | %s | %.1f |\n", name, $2, ms($3), ms($4), $3 / $4, ms($5), $5 / $3)
  if ($1 == "TALLYMAN.EXE-whole-log" && $2 == 10000000) { wcRatio = $3 / $4; awkRatio = $5 / $3 }
}
END {
  print "# Benchmark results"
  print ""
  print "Written by `sh bench/run-benchmarks.sh`: " date "; " machine "; commit " commit "."
  print ""
  print "Whole processes, started directly; each time is the median of " runs " runs after a warm-up, and the"
  print "programs and their references take turns within every round, so that the ratios hold on a busy"
  print "machine. The physical limit is reading the log twice (two `wc -l` runs); the sysop'"'"'s tool is a"
  print "`mawk` one-liner that gives only the period'"'"'s total bytes and its counts per type letter. The"
  print "logs come from bench/traffic_log_generator.cpp (about 20 bytes a record, 2,800 records a day"
  print "from 1 January 2020); the whole log is period 2, one month 2001, one year 20."
  print ""
  print "| Run | Records | Time | 2 × `wc -l` | Time / (2 × `wc -l`) | `mawk` | `mawk` / Time |"
  print "|---|---:|---:|---:|---:|---:|---:|"
  printf "%s", rows
  print ""
  print "Log sizes: " logs "."
  print ""
  print "Peak memory of the report run over the whole log (`/usr/bin/time -v`, maximum resident set):"
  print ""
  print "| Records | Peak memory |"
  print "|---:|---:|"
  for (i = 1; i <= m; ++i) printf "| %s | %d KiB |\n", order[i], memory[order[i]]
  low = memory[order[1]]; high = memory[order[m]]
  print ""
  print "The logger on one message (medians of " quick " runs after a warm-up):"
  print ""
  print "| Run | Time | Reference | Reference time | Time / reference |"
  print "|---|---:|---|---:|---:|"
  printf "| BYTELOG.EXE, 4 KB message | %s | `/bin/true` | %s | %.2f |\n", ms(log4k), ms(truth), log4k / truth
  printf "| BYTELOG.EXE, 10 MB message without marker lines | %s | `wc -l` on it | %s | %.2f |\n", ms(log10m), ms(wc10m), log10m / wc10m
  print ""
  print "| Target | Measured | Met |"
  print "|---|---:|---|"
  printf "| Whole 10^7-record log: at most 2.5 × two `wc -l` runs | %.2f × | %s |\n", wcRatio, yes(wcRatio <= 2.5)
  printf "| Whole 10^7-record log: at least 15 × faster than `mawk` | %.1f × | %s |\n", awkRatio, yes(awkRatio >= 15)
  printf "| Peak memory under 4 MiB | %d KiB at most | %s |\n", (high > low ? high : low), yes(high < 4096 && low < 4096)
  printf "| Peak memory the same (within 10%%) at 10^5 and 10^7 records | %+.1f %% | %s |\n", (high - low) * 100 / low, yes(high <= low * 1.1 && high >= low * 0.9)
  printf "| BYTELOG.EXE, 4 KB message: at most 1.5 × `/bin/true` | %.2f × | %s |\n", log4k / truth, yes(log4k / truth <= 1.5)
  printf "| BYTELOG.EXE, 10 MB message: at most 2 × `wc -l` | %.2f × | %s |\n", log10m / wc10m, yes(log10m / wc10m <= 2)
}' "$run/logs.txt" "$results" >bench/RESULTS.md

cat bench/RESULTS.md
echo
echo "Written to bench/RESULTS.md"
