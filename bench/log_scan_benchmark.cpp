// Throughput of the two scans of the traffic log, in bytes per second, over
// a generated log of a million records.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "log_reader.h"
#include "traffic_log_generator.h"

namespace {

// Times the range scan and the period gathering over one generated log, which both benchmarks take
// from SharedLog. The log is written at the first call, ahead of the timed loop, and deleted when
// the program exits.
constexpr traffic::LogSettings kSettings{"BYTELOG.LOG", "cant find BYTELOG.LOG, halt now.", 0};

struct BenchLog {
  std::string directory;
  traffic::bench::GeneratedLog log;
  BenchLog() {
    // mkdtemp writes the name it chose over the X's, so this must be a writable array.
    char pattern[] = "/tmp/logbench-XXXXXX";
    directory = ::mkdtemp(pattern);
    log = traffic::bench::WriteTrafficLog(directory + "/BYTELOG.LOG", 1000000);
  }
  ~BenchLog() {
    std::string path = directory + "/BYTELOG.LOG";
    ::unlink(path.c_str());
    ::rmdir(directory.c_str());
  }
};

BenchLog& SharedLog() {
  // Built once, although the library may call a benchmark function repeatedly to settle its
  // iteration count.
  static BenchLog log;
  return log;
}

void BM_ScanLogRange(benchmark::State& state) {
  BenchLog& bench = SharedLog();
  for (auto _ : state) {
    traffic::LogRange range = traffic::ScanLogRange({bench.directory}, kSettings);
    benchmark::DoNotOptimize(range);
  }
  state.SetBytesProcessed(state.iterations() * bench.log.bytes);
}
BENCHMARK(BM_ScanLogRange)->Unit(benchmark::kMillisecond);

void BM_GatherPeriodStatistics(benchmark::State& state) {
  BenchLog& bench = SharedLog();
  // The whole log's years, then one month of it.
  const std::string period = state.range(0) == 0 ? "2" : bench.log.lastDay.substr(0, 4);
  for (auto _ : state) {
    traffic::PeriodStatistics statistics = traffic::GatherPeriodStatistics({bench.directory}, kSettings, period);
    benchmark::DoNotOptimize(statistics);
  }
  // The log's full size counts for either period, so the two rates compare directly.
  state.SetBytesProcessed(state.iterations() * bench.log.bytes);
  state.SetLabel("period " + period);
}
// Argument 1 takes yymm from the last day: 201220 would give 2012.
BENCHMARK(BM_GatherPeriodStatistics)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
