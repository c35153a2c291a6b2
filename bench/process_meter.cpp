/*
 * Reads CPU time, memory, context switches and monotonic time from POSIX clocks, getrusage and the
 * Linux /proc files. The functions that take a pid return nullopt when they find no value, and CPU
 * time and switches are summed there over the process's threads. Nothing is kept between calls, so
 * a span is the difference of two readings.
 */
#include "process_meter.h"

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

namespace varendal {

namespace {

std::int64_t nanosecondsOf(const timespec& t) {
  // Widened before the multiplication, so the product is computed in 64 bits whatever the width of
  // time_t.
  return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

}  // namespace

double processCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(nanosecondsOf(t)) / 1e9;
}

std::optional<double> otherProcessCpuSeconds(std::int64_t pid) {
  std::error_code error;
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  std::int64_t ns = 0;
  bool any = false;
  // The error_code overload reports a directory that cannot be opened through error and gives an
  // empty range instead of throwing.
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    // schedstat: time on the CPU, time waiting, slices; the first is in nanoseconds.
    std::ifstream schedstat(task.path() / "schedstat");
    std::int64_t onCpu = 0;
    // A thread that ended after being listed fails to read and is skipped; the sum covers threads
    // still present.
    if (schedstat >> onCpu) {
      ns += onCpu;
      any = true;
    }
  }
  if (error || !any) return std::nullopt;
  return double(ns) / 1e9;
}

std::optional<std::int64_t> otherProcessPeakKb(std::int64_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  while (status >> key) {
    if (key == "VmHWM:") {
      std::int64_t kb = 0;
      if (status >> kb) return kb;
      return std::nullopt;
    }
    // Drops the rest of the line, so the next word read is again a key.
    status.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  }
  return std::nullopt;
}

std::optional<std::uint64_t> otherProcessSwitches(std::int64_t pid) {
  std::error_code error;
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  std::uint64_t switches = 0;
  bool any = false;
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    std::ifstream status(task.path() / "status");
    std::string key;
    while (status >> key) {
      std::uint64_t count = 0;
      // The count is read for these two keys alone; 12 voluntary and 3 involuntary switches add
      // 15.
      if ((key == "voluntary_ctxt_switches:" || key == "nonvoluntary_ctxt_switches:") &&
          status >> count) {
        switches += count;
        any = true;
      }
      status.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
  }
  if (error || !any) return std::nullopt;
  return switches;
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
  // statm counts pages, so 2000 resident pages of 4096 bytes give 8,192,000.
  return residentPages * sysconf(_SC_PAGESIZE);
}

std::int64_t peakResidentKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Linux gives this in kilobytes already, as a high-water mark that does not fall when memory is
  // freed.
  return usage.ru_maxrss;
}

}  // namespace varendal
