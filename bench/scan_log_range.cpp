// scan-log-range DIRECTORY: the reporters' range reading alone over the
// BYTELOG.LOG of the directory, with its figures on standard output; for the
// benchmark's row that sets it against one `wc -l`.
#include <cstdio>

#include "log_reader.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: scan-log-range DIRECTORY\n", stderr);
    return 2;
  }
  const traffic::LogSettings settings{"BYTELOG.LOG", "cant find BYTELOG.LOG, halt now.", 1};
  // A log that cannot be read ends the run with the core's report.
  const traffic::LogRange range = traffic::ScanLogRange({argv[1]}, settings);
  std::printf("%ld %ld %ld %ld\n", static_cast<long>(range.firstDate), static_cast<long>(range.lastDate),
              static_cast<long>(range.dataLineCount), static_cast<long>(range.dayCount));
  return 0;
}
