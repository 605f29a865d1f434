#!/usr/bin/env bash
# Reliability checks beyond the two test workflows:
#  1. every fuzz target under libFuzzer with the address and undefined-
#     behaviour sanitizers, for a bounded time each (FUZZ_SECONDS, 60 by
#     default), all at once; any crash or broken invariant fails;
#  2. the process tests of the release build under valgrind (memcheck),
#     every program run they start included; any error or definite leak
#     fails.
# Run from .ci/run; `bash .ci/reliability.sh fuzz` or `... valgrind` runs one
# part alone.
set -euo pipefail
cd "$(dirname "$0")/.."

parts="${1:-fuzz valgrind}"
fuzz_seconds="${FUZZ_SECONDS:-60}"
fuzz_targets=(whole_number line_reader server_request lookup_area log_report tally_pieces)

# What a fresh Debian machine lacks: clang with its libFuzzer runtime, and
# valgrind.
need=()
if ! command -v clang++ >/dev/null; then
  need+=(clang libclang-rt-14-dev)
elif [ ! -f "$(clang++ --print-runtime-dir)/libclang_rt.fuzzer-x86_64.a" ]; then
  need+=(libclang-rt-14-dev)
fi
command -v valgrind >/dev/null || need+=(valgrind)
if [ ${#need[@]} -gt 0 ]; then
  echo "Installing: ${need[*]}"
  apt-get update -q
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${need[@]}"
fi

run_fuzzers() {
  echo "== Fuzz targets, ${fuzz_seconds} s each (libFuzzer, address and undefined-behaviour sanitizers)"
  cmake --preset fuzz >/dev/null
  cmake --build build/fuzz --target fuzzers
  local runs=build/fuzz/runs
  rm -rf "$runs"
  local pids=()
  for target in "${fuzz_targets[@]}"; do
    # New inputs go to a corpus of this run; the saved seeds stay as they are.
    mkdir -p "$runs/$target/corpus" "$runs/$target/findings"
    build/fuzz/tests/fuzz/"${target}"_fuzzer -max_total_time="$fuzz_seconds" -print_final_stats=1 \
      -artifact_prefix="$runs/$target/findings/" "$runs/$target/corpus" "tests/fuzz/corpus/$target" \
      >"$runs/$target/log" 2>&1 &
    pids+=($!)
  done
  local failed=0
  for i in "${!pids[@]}"; do
    local target=${fuzz_targets[$i]}
    if ! wait "${pids[$i]}"; then
      echo "fuzz target $target: FINDING"
      grep -v '^#' "$runs/$target/log" | tail -40
      for finding in "$runs/$target/findings"/*; do
        [ -f "$finding" ] && { echo "input $finding:"; od -c "$finding" | head -20; }
      done
      failed=1
    fi
    local executions coverage
    executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$runs/$target/log")
    coverage=$(grep -o 'cov: [0-9]*' "$runs/$target/log" | tail -1)
    printf 'fuzz target %-15s %12s executions, %s, %s inputs in its corpus\n' "$target" "${executions:-?}" \
      "${coverage:-cov: ?}" "$(ls "$runs/$target/corpus" | wc -l)"
  done
  return $failed
}

# The names of a gtest binary's tests that match a filter.
list_tests() {
  "$1" --gtest_list_tests --gtest_filter="$2" | awk '/^[^ ]/ { suite = $1 } /^  / { print suite $1 }'
}

run_valgrind() {
  echo "== Process tests of the release build under valgrind"
  # The release flags with the tests, the programs linked dynamically so that
  # valgrind sees into the C library; warnings are the other builds' concern.
  cmake --preset release -B build/rel -DTRAFFIC_BUILD_TESTS=ON -DTRAFFIC_VALGRIND=ON \
    -DTRAFFIC_WARNINGS_AS_ERRORS=OFF >/dev/null
  cmake --build build/rel
  local logs="$PWD/build/rel/valgrind"  # absolute: the programs run in their boards
  rm -rf "$logs"
  mkdir -p "$logs"
  # Left out: the load and kill runs (thousands of runs, and kills meant for
  # the program that would meet valgrind instead), and the runs that start
  # the logger under another argv[0], which valgrind does not hand on.
  local plan=(
    "logger_tests LoggerProcess.*-LoggerProcess.TheLogIsNamedAfterTheProgram*"
    "pgstat_tests TallymanProcess.*"
    "mailserver_tests SizesrvProcess.*"
    "reliability_tests FullDisk.*:BadInput.*:Load.SixteenServers*"
  )
  : >"$logs/tests"
  for entry in "${plan[@]}"; do
    set -- $entry
    for name in $(list_tests "build/rel/tests/$1" "$2"); do echo "build/rel/tests/$1 $name" >>"$logs/tests"; done
  done
  echo "$(wc -l <"$logs/tests") tests, each in its own valgrind"
  local failed=0
  # shellcheck disable=SC2016
  xargs -P "$(nproc)" -L 1 sh -c '
    log="$0"; binary="$1"; name="$2"
    if ! valgrind --quiet --trace-children=yes --trace-children-skip="*/sh,*/dash,*/bash" --vgdb=no \
         --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite --show-leak-kinds=definite \
         --log-file="$log/%p.valgrind" "$binary" --gtest_filter="$name" >"$log/$name.out" 2>&1; then
      echo "FAILED under valgrind: $name"; tail -30 "$log/$name.out"; exit 1
    fi' "$logs" <"$logs/tests" || failed=1
  for report in "$logs"/*.valgrind; do
    if [ -s "$report" ]; then
      echo "valgrind report $report:"
      cat "$report"
      failed=1
    fi
  done
  local programs
  programs=$(ls "$logs"/*.valgrind | wc -l)
  echo "valgrind: $programs processes checked (test processes and every program run they started)"
  return $failed
}

for part in $parts; do
  case "$part" in
    fuzz) run_fuzzers ;;
    valgrind) run_valgrind ;;
    *) echo "unknown part: $part" >&2; exit 2 ;;
  esac
done
