#!/bin/sh
# Whole-process benchmark of the three programs against the physical limit
# and the tools a sysop would use instead, the range reading alone, and
# trafficstat in one thread and on every processor. Builds the release preset, writes
# traffic logs of 10^5, 10^6, 10^7 and 10^8 records under build/bench-run
# (once: a log already there is used again; 10^8 records take 2 GB), times
# every program side by side with its references (medians of 7 runs after a
# warm-up, 3 at 10^8), and writes the table to build/bench-run/RESULTS.md.
#
#   sh bench/run-benchmarks.sh [--update]
#
# --update also writes the table to bench/RESULTS.md, the tracked copy.
# Installs nothing; says what is missing. Takes about 70 s with the logs in
# place, 10 to 15 s more the first time, while it writes them.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

update=no
for argument in "$@"; do
  case "$argument" in
    --update) update=yes ;;
    *)
      echo "usage: sh bench/run-benchmarks.sh [--update]" >&2
      exit 2
      ;;
  esac
done
started=$(date +%s)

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
largeRounds=4   # the same at 10^8 records, where a run takes a second or more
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
# The range reading alone, on the core library of the release build.
${CXX:-c++} -std=c++20 -O2 -Icore -o "$tools/scan-log-range" bench/scan_log_range.cpp build/release/core/libtraffic_core.a
timer="$tools/time-commands"

# --- Inputs -----------------------------------------------------------------
wholePeriod=2     # every record: the logs run from 2020 into 2029
monthPeriod=2001  # January 2020, a whole month in every log
yearPeriod=20     # the server takes periods of two characters or more

sizes="100000 1000000 10000000 100000000"
echo "== Traffic logs of $sizes records"
: >"$run/logs.txt"
for n in $sizes; do
  mkdir -p "$run/n$n"
  # The generator writes the same file for the same count: a log is written
  # again only when it is missing or not what this generator writes.
  log="$run/n$n/BYTELOG.LOG"
  made="$run/n$n/made.txt"
  generator=$(cksum <bench/traffic_log_generator.cpp)
  if [ ! -f "$log" ] || [ ! -f "$made" ] || [ "$(sed -n 1p "$made")" != "$generator" ] ||
    [ "$(sed -n 2p "$made")" != "$(wc -c <"$log")" ]; then
    echo "writing $log"
    rm -f "$made"
    "$tools/make-traffic-log" "$log" "$n"
    printf '%s\n%s\n' "$generator" "$(wc -c <"$log")" >"$made"
  fi
  echo "log $n $(wc -c <"$log")" >>"$run/logs.txt"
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

# Peak memory of one run (maximum resident set, KiB): the median and the
# largest of five runs, as "MEDIAN LARGEST". The peak moves by a few pages
# from run to run.
peak() {
  for i in 1 2 3 4 5; do
    /usr/bin/time -v "$@" 2>&1 >/dev/null | mawk '/Maximum resident set size/ { print $NF }'
  done | sort -n | mawk '{ v[NR] = $1 } END { print v[3], v[5] }'
}

results="$run/results.txt"
: >"$results"
# row NAME RECORDS PROGRAM-SECONDS WC-SECONDS MAWK-SECONDS (- where not run)
row() { echo "$*" >>"$results"; }

for n in $sizes; do
  echo "== Report runs over $n records"
  cd "$run/n$n"
  if [ "$n" -le 10000000 ]; then
    set -- $("$timer" "$rounds" \
      "$bin/TALLYMAN.EXE" SYSOP 0 0 1 "$wholePeriod" ::: \
      "$bin/TALLYMAN.EXE" SYSOP 0 0 1 "$monthPeriod" ::: \
      @2 wc -l BYTELOG.LOG ::: \
      mawk "$(awkProgram "$wholePeriod")" BYTELOG.LOG ::: \
      mawk "$(awkProgram "$monthPeriod")" BYTELOG.LOG)
    row "TALLYMAN.EXE-whole-log $n $1 $3 $4"
    row "TALLYMAN.EXE-one-month $n $2 $3 $5"
  else
    # mawk would take half a minute a run here; the rows show how the cost
    # of a record holds as the log grows.
    set -- $("$timer" "$largeRounds" \
      "$bin/TALLYMAN.EXE" SYSOP 0 0 1 "$wholePeriod" ::: \
      "$bin/TALLYMAN.EXE" SYSOP 0 0 1 "$monthPeriod" ::: \
      @2 wc -l BYTELOG.LOG)
    row "TALLYMAN.EXE-whole-log $n $1 $3 -"
    row "TALLYMAN.EXE-one-month $n $2 $3 -"
  fi
  echo "memory $n $(peak "$bin/TALLYMAN.EXE" SYSOP 0 0 1 "$wholePeriod")" >>"$results"
done

# The range reading alone (what each report run does first) against one
# `wc -l`: the reading at its floor.
echo "== The range reading alone over 10000000 records"
cd "$run/n10000000"
set -- $("$timer" "$rounds" "$tools/scan-log-range" . ::: wc -l BYTELOG.LOG)
echo "range 10000000 $1 $2" >>"$results"

# The one-pass reporter, where this build has it, against one `wc -l`: in
# one thread, two, four and one per core.
cores=$(nproc)
echo "== trafficstat over 10000000 records, 1, 2, 4 and $cores jobs"
if [ -x "$bin/trafficstat" ]; then
  set -- $("$timer" "$rounds" \
    "$bin/trafficstat" --format json --jobs 1 BYTELOG.LOG ::: \
    "$bin/trafficstat" --format json --jobs 2 BYTELOG.LOG ::: \
    "$bin/trafficstat" --format json --jobs 4 BYTELOG.LOG ::: \
    "$bin/trafficstat" --format json BYTELOG.LOG ::: \
    wc -l BYTELOG.LOG)
  wcTime=$5
  for jobs in 1 2 4 "$cores"; do
    echo "trafficstat $jobs $1 $wcTime $(peak "$bin/trafficstat" --format json --jobs "$jobs" BYTELOG.LOG)" >>"$results"
    shift
  done
else
  echo "no $bin/trafficstat in this build: its rows are left out"
fi

echo "== Report replies of the server over 10000000 records"
for period in "$yearPeriod" "$monthPeriod"; do
  cd "$run/server-$period"
  set -- $("$timer" "$rounds" \
    "$bin/SIZESRV.EXE" ::: \
    @2 wc -l TRAFLOG.LOG ::: \
    mawk "$(awkProgram "$period")" TRAFLOG.LOG)
  if [ "$period" = "$yearPeriod" ]; then name=SIZESRV.EXE-one-year; else name=SIZESRV.EXE-one-month; fi
  row "$name 10000000 $1 $2 $3"
  echo "programMemory SIZESRV.EXE,_period_$period $(peak "$bin/SIZESRV.EXE")" >>"$results"
done

echo "== Logger runs"
cd "$logger"
set -- $("$timer" "$quickRounds" \
  "$bin/BYTELOG.EXE" msg4k.txt B N0CALL ALL 0 ::: \
  /bin/true ::: \
  "$bin/BYTELOG.EXE" msg10m.txt B N0CALL ALL 0 ::: \
  wc -l msg10m.txt)
echo "logger $1 $2 $3 $4" >>"$results"
echo "programMemory BYTELOG.EXE,_10_MB_message $(peak "$bin/BYTELOG.EXE" msg10m.txt B N0CALL ALL 0)" >>"$results"
cd "$root"

# --- The table --------------------------------------------------------------
commit=$(git rev-parse --short HEAD 2>/dev/null || echo unknown)
if [ -n "$(git status --porcelain --untracked-files=no 2>/dev/null)" ]; then commit="$commit (with uncommitted changes)"; fi
cpu=$(mawk -F': *' '/^model name/ { print $2; exit }' /proc/cpuinfo 2>/dev/null || true)
machine="$(nproc) processors, ${cpu:-unknown CPU}"
date=$(date -u '+%Y-%m-%d %H:%M UTC')

mawk -v date="$date" -v machine="$machine" -v commit="$commit" -v runs="$((rounds - 1))" \
  -v largeRuns="$((largeRounds - 1))" -v quick="$((quickRounds - 1))" -v seconds="$(($(date +%s) - started))" '
function ms(s) { return sprintf(s < 0.01 ? "%.2f ms" : "%.1f ms", s * 1000) }
function yes(ok) { return ok ? "yes" : "**no**" }
$1 == "log" { logs = logs sprintf("%s%s records: %.1f MB", logs == "" ? "" : "; ", $2, $3 / 1e6); next }
$1 == "memory" { memory[$2] = $3; largest[$2] = $4; order[++m] = $2; next }
$1 == "logger" { log4k = $2; truth = $3; log10m = $4; wc10m = $5; next }
$1 == "range" { rangeTime = $3; rangeWc = $4; next }
$1 == "trafficstat" {
  jobs[++j] = $2; statTime[$2] = $3; statWc = $4; statMemory[$2] = $5; statLargest[$2] = $6; allJobs = $2
  next
}
$1 == "programMemory" { name = $2; gsub("_", " ", name); programs[++p] = name; programMemory[name] = $3; programLargest[name] = $4; next }
{
  name = $1; gsub("-", " ", name)
  perRecord = sprintf("%.1f ns", $3 / $2 * 1e9)
  if ($5 == "-") {
    rows = rows sprintf("| %s | %s | %s | %s | %s | %.2f | – | – |\n", name, $2, ms($3), perRecord, ms($4), $3 / $4)
  } else {
    rows = rows sprintf("| %s | %s | %s | %s | %s | %.2f | %s | %.1f |\n", name, $2, ms($3), perRecord, ms($4), $3 / $4, ms($5), $5 / $3)
  }
  if ($1 == "TALLYMAN.EXE-whole-log" && $2 == 10000000) { wcRatio = $3 / $4; awkRatio = $5 / $3; cost7 = $3 / $2 }
  if ($1 == "TALLYMAN.EXE-whole-log" && $2 == 100000000) { cost8 = $3 / $2; wcRatio8 = $3 / $4 }
  if ($1 == "TALLYMAN.EXE-one-month" && $2 == 10000000) monthRatio = $3 / $4
}
END {
  print "# Benchmark results"
  print ""
  print "Written by `sh bench/run-benchmarks.sh`: " date "; " machine "; commit " commit "; the whole"
  print "run took " seconds " s."
  print ""
  print "Whole processes, started directly; each time is the median of " runs " runs after a warm-up (" largeRuns " at"
  print "10^8 records), and the programs and their references take turns within every round, so that the"
  print "ratios hold on a busy machine. The physical limit is reading the log twice (two `wc -l` runs); the"
  print "sysop'"'"'s tool is a `mawk` one-liner that gives only the period'"'"'s total bytes and its counts per"
  print "type letter (left out at 10^8 records, where it takes half a minute a run). The logs come from"
  print "bench/traffic_log_generator.cpp (about 20 bytes a record, 2,800 records a day from 1 January 2020,"
  print "ten times as many a day at 10^8 records); the whole log is period 2, one month 2001, one year 20."
  print "The page cache holds the logs (each is read once before the counted runs)."
  print ""
  print "| Run | Records | Time | Time a record | 2 × `wc -l` | Time / (2 × `wc -l`) | `mawk` | `mawk` / Time |"
  print "|---|---:|---:|---:|---:|---:|---:|---:|"
  printf "%s", rows
  print ""
  print "The range reading alone (bench/scan_log_range.cpp: the first of the two readings of a report run),"
  print "and trafficstat in one thread, two, four and one per processor, against one `wc -l` run:"
  print ""
  print "| Run | Records | Time | `wc -l` | Time / `wc -l` | Peak memory, median | Largest |"
  print "|---|---:|---:|---:|---:|---:|---:|"
  printf "| range reading alone | 10000000 | %s | %s | %.2f | | |\n", ms(rangeTime), ms(rangeWc), rangeTime / rangeWc
  for (i = 1; i <= j; ++i) {
    n = jobs[i]
    printf "| trafficstat --format json --jobs %s | 10000000 | %s | %s | %.2f | %d KiB | %d KiB |\n", n, ms(statTime[n]), ms(statWc), statTime[n] / statWc, statMemory[n], statLargest[n]
  }
  if (j == 0) print "| trafficstat: not in this build (build/release/bin/trafficstat) | | | | | | |"
  print ""
  print "Log sizes: " logs "."
  print ""
  print "Peak memory of the report run over the whole log (`/usr/bin/time -v`, maximum resident set; the"
  print "median and the largest of five runs):"
  print ""
  print "| Run | Peak memory, median | Largest |"
  print "|---|---:|---:|"
  for (i = 1; i <= m; ++i) printf "| TALLYMAN.EXE, whole log of %s records | %d KiB | %d KiB |\n", order[i], memory[order[i]], largest[order[i]]
  for (i = 1; i <= p; ++i) printf "| %s | %d KiB | %d KiB |\n", programs[i], programMemory[programs[i]], programLargest[programs[i]]
  low = memory[order[1]]; high = 0
  for (i = 1; i <= m; ++i) if (largest[order[i]] > high) high = largest[order[i]]
  for (i = 1; i <= p; ++i) if (programLargest[programs[i]] > high) high = programLargest[programs[i]]
  last = memory[order[m]]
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
  printf "| Whole 10^7-record log: at most 1.75 × two `wc -l` runs | %.2f × | %s |\n", wcRatio, yes(wcRatio <= 1.75)
  printf "| Whole 10^7-record log: at least 9 × faster than `mawk` | %.1f × | %s |\n", awkRatio, yes(awkRatio >= 9)
  printf "| One month of the 10^7-record log: at most 1.35 × two `wc -l` runs | %.2f × | %s |\n", monthRatio, yes(monthRatio <= 1.35)
  printf "| The range reading alone, 10^7 records: at most 1.3 × one `wc -l` run | %.2f × | %s |\n", rangeTime / rangeWc, yes(rangeTime / rangeWc <= 1.3)
  if (j > 0) {
    printf "| trafficstat --format json, 10^7 records, %s jobs: at most 1.0 × one `wc -l` run | %.2f × | %s |\n", allJobs, statTime[allJobs] / statWc, yes(statTime[allJobs] / statWc <= 1.0)
    worst = 0
    for (i = 1; i <= j; ++i) if (statLargest[jobs[i]] / jobs[i] > worst) worst = statLargest[jobs[i]] / jobs[i]
    printf "| trafficstat: peak memory at most 4 MiB a job | %d KiB a job at most | %s |\n", worst, yes(worst <= 4096)
  }
  printf "| Time a record flat: whole 10^8-record log against 10^7 (within 10 %%) | %+.1f %% | %s |\n", (cost8 - cost7) * 100 / cost7, yes(cost8 <= cost7 * 1.1)
  printf "| The same measured in `wc -l` runs (Time / (2 × `wc -l`), 10^8 against 10^7, within 10 %%) | %+.1f %% | %s |\n", (wcRatio8 - wcRatio) * 100 / wcRatio, yes(wcRatio8 <= wcRatio * 1.1)
  printf "| Peak memory of the three programs at most 1.2 MiB | %d KiB at most | %s |\n", high, yes(high <= 1228.8)
  printf "| Peak memory does not grow from 10^5 to 10^8 records (medians; a drop is no growth, 5 %% for pages) | %+.1f %% | %s |\n", (last - low) * 100 / low, yes(last <= low * 1.05)
  printf "| BYTELOG.EXE, 4 KB message: at most 1.5 × `/bin/true` | %.2f × | %s |\n", log4k / truth, yes(log4k / truth <= 1.5)
  printf "| BYTELOG.EXE, 10 MB message: at most 2 × `wc -l` | %.2f × | %s |\n", log10m / wc10m, yes(log10m / wc10m <= 2)
}' "$run/logs.txt" "$results" >"$run/RESULTS.md"

cat "$run/RESULTS.md"
echo
echo "Written to build/bench-run/RESULTS.md"
if [ "$update" = yes ]; then
  cp "$run/RESULTS.md" bench/RESULTS.md
  echo "and to bench/RESULTS.md"
fi
