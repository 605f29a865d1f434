#!/bin/sh
# The site of a long log against one JSON report of it: `trafficstat --site`
# over the 10^7-record log of run-benchmarks.sh (written here the same way
# when it is missing) must take at most twice the time of
# `trafficstat --format json` over the same log. Both tally the whole log
# once on every core; the site tallies it by months and writes a page per
# month and the index. Times, as medians of 7 runs after a warm-up, taking
# turns: the JSON report, the site into an empty folder (emptied before each
# run, outside the time), and the site again over an unchanged log (every
# page read and compared, none written).
#
#   sh bench/site-benchmark.sh [RECORDS]
#
# Installs nothing; says what is missing. Everything it makes lies under
# build/bench-run/.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
records=${1:-10000000}

for tool in cmake ninja "${CXX:-c++}"; do
  command -v "$tool" >/dev/null 2>&1 || {
    echo "site-benchmark: $tool is missing" >&2
    exit 1
  }
done

run="$root/build/bench-run"
tools="$run/tools"
bin="$root/build/release/bin"
mkdir -p "$tools"
echo "== Building the release preset"
if ! { cmake --preset release && cmake --build --preset release --target trafficstat; } >"$run/site-build.log" 2>&1; then
  cat "$run/site-build.log"
  exit 1
fi
${CXX:-c++} -std=c++20 -O2 -o "$tools/make-traffic-log" bench/make_traffic_log.cpp bench/traffic_log_generator.cpp
${CXX:-c++} -std=c++20 -O2 -o "$tools/time-commands" bench/time_commands.cpp

# The log as run-benchmarks.sh keeps it: written again only when missing or
# not what this generator writes.
mkdir -p "$run/n$records"
log="$run/n$records/BYTELOG.LOG"
made="$run/n$records/made.txt"
generator=$(cksum <bench/traffic_log_generator.cpp)
if [ ! -f "$log" ] || [ ! -f "$made" ] || [ "$(sed -n 1p "$made")" != "$generator" ] ||
  [ "$(sed -n 2p "$made")" != "$(wc -c <"$log")" ]; then
  echo "writing $log"
  rm -f "$made"
  "$tools/make-traffic-log" "$log" "$records"
  printf '%s\n%s\n' "$generator" "$(wc -c <"$log")" >"$made"
fi

site="$run/site-$records"
fresh="$run/site-fresh-$records"
rm -rf "$site" "$fresh"
"$bin/trafficstat" --site "$site" "$log"
pages=$(ls "$site" | wc -l)
echo "== $records records ($(wc -c <"$log") bytes), a site of $pages pages"

set -- $("$tools/time-commands" 8 "$bin/trafficstat" --format json "$log" \
  ::: rm -rf "$fresh" :: "$bin/trafficstat" --site "$fresh" "$log" \
  ::: "$bin/trafficstat" --site "$site" "$log")
json=$1 new=$2 again=$3
awk -v json="$json" -v new="$new" -v again="$again" -v pages="$pages" 'BEGIN {
  printf "trafficstat --format json:          %.3f s\n", json
  printf "trafficstat --site, empty folder:   %.3f s (%.2f times the JSON; %d pages)\n", new, new / json, pages
  printf "trafficstat --site, unchanged log:  %.3f s (%.2f times the JSON; no page written)\n", again, again / json
  if (new > 2 * json || again > 2 * json) { print "the site takes more than twice the JSON report"; exit 1 }
}'
