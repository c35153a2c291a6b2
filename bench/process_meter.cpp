#include "process_meter.h"

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <fstream>

namespace varendal {

namespace {

std::int64_t nanosecondsOf(const timespec& t) {
  return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

}  // namespace

double processCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(nanosecondsOf(t)) / 1e9;
}

std::int64_t monotonicNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return nanosecondsOf(t);
}

std::int64_t residentBytes() {
  // statm: total pages, resident pages, ...
  std::ifstream statm("/proc/self/statm");
  std::int64_t totalPages = 0;
  std::int64_t residentPages = 0;
  statm >> totalPages >> residentPages;
  return residentPages * sysconf(_SC_PAGESIZE);
}

std::int64_t peakResidentKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace varendal
