#!/bin/sh
# The DOS programs' speed under dosbox, beside the same runs of the Linux
# build: the PG report over a traffic log of 10^5 records, and the logger on
# a 4 KB message. Under dosbox, one start runs a program a number of times
# (3 reports, 30 logger runs); a start that runs an empty program as often
# is timed too, and the difference, divided by the count, is the time of one
# run. Each start is timed three times and the least time counts. dosbox
# runs as fast as it can (cycles=max, the dynamic core, which real-mode code
# otherwise does without), and at cycles=fixed 20000, about a 486
# at 66 MHz, for a figure that does not depend on this machine. The Linux
# figures are medians of 21 runs.
#
# Then the report beside its floors: FLOOR.COM (bench/dos/floor.cpp, built
# with the same compiler and options) reads the same log in blocks of 64 KB
# and finds every line end with repne scasb, the least a reading of the log
# can cost; FLOOR.COM L reads it exactly as the reading rules have it (Ctrl-Z,
# CR LF, lines of 255 characters) and sums every line's size, the least a
# report's reading does. A report reads the log twice, so its time over two
# floor readings says how near it comes to that least; the goal is a report
# of at most two exact readings twice over (a ratio of at most 2, at fixed
# 20000 a report of about 1.6 s). The report runs with the period of the last
# month (most lines fail its test) and with a period that every record
# passes. Five rounds, each timing the empty program, both floors and both
# reports in turn, in the same dosbox setting; the ratios of each round are
# worked out from that round's figures, and the table gives the least, the
# median and the greatest (other programs on the machine make dosbox's times
# noisy). Writes the tables to build/bench-run/dos/DOS-RESULTS.md.
#
#   sh bench/dos-benchmarks.sh
#
# Needs dosbox, g++-multilib and faketime; installs nothing.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
missing=""
command -v dosbox >/dev/null 2>&1 || missing="$missing dosbox"
[ -f /usr/include/x86_64-linux-gnu/gnu/stubs-32.h ] || missing="$missing g++-multilib"
if [ -n "$missing" ]; then
  echo "dos-benchmarks: missing; install the Debian packages:$missing" >&2
  exit 1
fi

run="$root/build/bench-run/dos"
rm -rf "$run"
mkdir -p "$run/tools" "$run/board/system" "$run/programs"
echo "== Building the DOS and the release programs"
{ cmake --workflow --preset dos && cmake --preset release && cmake --build --preset release; } >"$run/build.log" 2>&1 || {
  cat "$run/build.log"
  exit 1
}
${CXX:-c++} -std=c++20 -O2 -o "$run/tools/make-traffic-log" bench/make_traffic_log.cpp bench/traffic_log_generator.cpp
${CXX:-c++} -std=c++20 -O2 -o "$run/tools/time-commands" bench/time_commands.cpp
cp build/dos/bin/*.EXE build/dos/tools/*.COM "$run/programs/"
[ -f "$run/programs/FLOOR.COM" ] || {
  echo "dos-benchmarks: build/dos/tools/FLOOR.COM was not built" >&2
  exit 1
}

# The board: a log of 10^5 records, a message of 4096 bytes, its directory.
"$run/tools/make-traffic-log" "$run/board/BYTELOG.LOG" 100000 >"$run/log.txt"
period=$(sed -n 's/.* to \([0-9]\{6\}\)$/\1/p' "$run/log.txt" | cut -c1-4)
awk 'BEGIN { for (i = 0; i < 120; i++) printf "Line %03d of a message of exactly four kilobytes.\r\n", i }' |
  head -c 4096 >"$run/board/MSG.TXT"
printf '%-21s%-41s%-132s' '' 'WW' '' >"$run/board/system/DirMes.SYS"
cp -R "$run/board" "$run/linux-board"

# Seconds of one dosbox start that runs `command` $runs times, the least of
# three starts.
dosbox_seconds() {
  cycles=$1
  shift
  best=""
  for attempt in 1 2 3; do
    seconds=$(dosbox_start "$cycles" "$@")
    best=$(echo "$seconds ${best:-$seconds}" | awk '{ print ($1 < $2) ? $1 : $2 }')
  done
  echo "$best"
}
dosbox_start() {
  cycles=$1
  shift
  {
    printf '[cpu]\ncore=dynamic\ncycles=%s\n[mixer]\nnosound=true\n[autoexec]\n' "$cycles"
    printf 'mount c "%s"\nmount d "%s"\nc:\n' "$run/board" "$run/programs"
    i=0
    while [ $i -lt $runs ]; do
      printf '%s > NUL\n' "$*"
      i=$((i + 1))
    done
    printf 'exit\n'
  } >"$run/dosbox.conf"
  start=$(date +%s.%N)
  SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 600 dosbox -conf "$run/dosbox.conf" -noconsole >/dev/null 2>&1
  end=$(date +%s.%N)
  echo "$start $end" | awk '{ printf "%.3f", $2 - $1 }'
}
per_run() { # cycles, command: milliseconds of one run, the empty program's start taken off
  empty=$(dosbox_seconds "$1" 'D:\ERRLEVEL.COM')
  full=$(dosbox_seconds "$1" "$2")
  echo "$empty $full $runs" | awk '{ v = ($2 - $1) * 1000 / $3; if (v < 0) v = 0; printf "%.0f", v }'
}
linux_ms() { # median milliseconds of 21 runs in the Linux board
  (cd "$run/linux-board" && "$run/tools/time-commands" 22 "$@") | awk '{ printf "%.2f", $1 * 1000 }'
}

echo "== Timing"
report='D:\TALLYMAN.EXE N7USR 0 0 12 '$period
logger='D:\BYTELOG.EXE MSG.TXT B N0SYS ALL 0'
{
  echo "# The DOS programs under dosbox and the Linux build"
  echo
  echo "Milliseconds per run; dosbox $(dosbox -version 2>/dev/null | sed -n 's/.*version \([0-9.a-z-]*\).*/\1/p' | head -1) on $(nproc) cores of this machine."
  echo
  echo "| Run | dosbox, cycles=max | dosbox, cycles=fixed 20000 | Linux |"
  echo "|---|---:|---:|---:|"
  runs=3
  echo "| TALLYMAN report over 10^5 records (period $period) | $(per_run max "$report") | $(per_run 'fixed 20000' "$report") | $(linux_ms "$root/build/release/bin/TALLYMAN.EXE" N7USR 0 0 12 "$period") |"
  runs=30
  echo "| BYTELOG on a 4 KB message | $(per_run max "$logger") | $(per_run 'fixed 20000' "$logger") | $(linux_ms "$root/build/release/bin/BYTELOG.EXE" MSG.TXT B N0SYS ALL 0) |"
} >"$run/DOS-RESULTS.md"

# One start of each, in one round: milliseconds of one run, the empty
# program's start taken off.
round_ms() { # cycles, command, runs per start, empty start's seconds
  runs=$3
  full=$(dosbox_start "$1" "$2")
  echo "$4 $full $3" | awk '{ v = ($2 - $1) * 1000 / $3; if (v < 0) v = 0; printf "%.0f", v }'
}
# least, median and greatest of the numbers on standard input
spread() { sort -n | awk '{ v[NR] = $1 } END { printf "%s / %s / %s", v[1], v[int((NR + 1) / 2)], v[NR] }'; }
every=$(echo "$period" | cut -c1-2)
floor='D:\FLOOR.COM BYTELOG.LOG'
exact='D:\FLOOR.COM BYTELOG.LOG L'
every_report='D:\TALLYMAN.EXE N7USR 0 0 12 '$every
{
  echo
  echo "## The report beside its floors"
  echo
  echo "Milliseconds of one run: FLOOR.COM reading the log and finding its CRs (floor), FLOOR.COM L"
  echo "reading it exactly and summing each line's size (exact), the reports; each report's time over"
  echo "two floor readings and over two exact readings (the goal: at most 2). Least / median / greatest"
  echo "of 5 rounds."
  echo
  echo "| dosbox cycles | floor | exact | report, period $period | over 2 floors | over 2 exact | report, period $every (every record) | over 2 floors | over 2 exact |"
  echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|"
} >>"$run/DOS-RESULTS.md"
for cycles in 'fixed 20000' max; do
  : >"$run/rounds.txt"
  for round in 1 2 3 4 5; do
    runs=1
    empty1=$(dosbox_start "$cycles" 'D:\ERRLEVEL.COM')
    runs=3
    empty3=$(dosbox_start "$cycles" 'D:\ERRLEVEL.COM')
    f=$(round_ms "$cycles" "$floor" 3 "$empty3")
    x=$(round_ms "$cycles" "$exact" 3 "$empty3")
    r=$(round_ms "$cycles" "$report" 1 "$empty1")
    e=$(round_ms "$cycles" "$every_report" 1 "$empty1")
    echo "$f $r $e $x" >>"$run/rounds.txt"
  done
  spread_of() { awk "{ print \$$1 }" "$run/rounds.txt" | spread; }
  ratio() { awk "\$$2 > 0 { printf \"%.2f\\n\", \$$1 / (2 * \$$2) }" "$run/rounds.txt" | spread; }
  echo "| $cycles | $(spread_of 1) | $(spread_of 4) | $(spread_of 2) | $(ratio 2 1) | $(ratio 2 4) | $(spread_of 3) | $(ratio 3 1) | $(ratio 3 4) |" >>"$run/DOS-RESULTS.md"
done
cat "$run/DOS-RESULTS.md"
