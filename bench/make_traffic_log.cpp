// make-traffic-log FILE N: writes a traffic log of N records for benchmarks
// and prints its first and last day.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "traffic_log_generator.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make-traffic-log FILE RECORDS\n");
    return 2;
  }
  traffic::bench::GeneratedLog log = traffic::bench::WriteTrafficLog(argv[1], std::atoll(argv[2]));
  std::printf("%lld records, %lld bytes, %s to %s\n", static_cast<long long>(log.records),
              static_cast<long long>(log.bytes), log.firstDay.c_str(), log.lastDay.c_str());
  return 0;
}
