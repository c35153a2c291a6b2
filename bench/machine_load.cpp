#include "machine_load.h"

#include <unistd.h>

#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "median.h"
#include "process_meter.h"
#include "station_plan.h"

namespace varendal {

namespace {

std::array<double, 3> loadAverage() {
  std::array<double, 3> load{};
  std::ifstream file("/proc/loadavg");
  file >> load[0] >> load[1] >> load[2];
  return load;
}

// utime + stime of every process whose parent chain reaches this one, this one included.
std::uint64_t ownTreeTicks() {
  struct Entry {
    pid_t parent = 0;
    std::uint64_t ticks = 0;
  };
  std::map<pid_t, Entry> all;
  std::error_code error;
  for (const auto& dir : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = dir.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream file(dir.path() / "stat");
    std::string text;
    if (!std::getline(file, text)) continue;
    // The name in parentheses may hold blanks; the fields after its last ')' do not.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(text.substr(close + 1));
    std::string field;
    Entry entry;
    std::uint64_t utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
      if (i == 4) entry.parent = pid_t(std::stol(field));
      if (i == 14) utime = std::stoull(field);
      if (i == 15) stime = std::stoull(field);
    }
    entry.ticks = utime + stime;
    all[pid_t(std::stol(name))] = entry;
  }
  const pid_t self = ::getpid();
  std::uint64_t ticks = 0;
  for (const auto& [pid, entry] : all) {
    pid_t at = pid;
    for (int depth = 0; depth < 64 && at > 1; ++depth) {
      if (at == self) {
        ticks += entry.ticks;
        break;
      }
      const auto up = all.find(at);
      if (up == all.end()) break;
      at = up->second.parent;
    }
  }
  return ticks;
}

QString loadText(const std::array<double, 3>& load) {
  return QStringLiteral("%1 %2 %3")
      .arg(load[0], 0, 'f', 2)
      .arg(load[1], 0, 'f', 2)
      .arg(load[2], 0, 'f', 2);
}

}  // namespace

MachineLoad::MachineLoad() : m_loadAtStart(loadAverage()) {}

MachineLoad::Ticks MachineLoad::now() {
  Ticks t;
  std::ifstream file("/proc/stat");
  std::string cpu;
  file >> cpu;  // "cpu": the sum over all CPUs
  // user nice system idle iowait irq softirq steal (guest time is inside user already)
  std::uint64_t field[8] = {};
  for (std::uint64_t& f : field) file >> f;
  for (const std::uint64_t f : field) t.total += f;
  t.busy = t.total - field[3] - field[4];
  t.own = ownTreeTicks();
  return t;
}

std::vector<Window> MachineLoad::measure(std::vector<Contender*>& contenders, int windowMs,
                                         std::optional<StraceWatch::Mode> strace,
                                         const QString& scratch) {
  const Ticks before = now();
  const std::int64_t startNs = monotonicNs();
  std::vector<Window> windows = measureSideBySide(contenders, windowMs, strace, scratch);
  const Ticks after = now();
  m_seconds += double(monotonicNs() - startNs) / 1e9;
  const std::uint64_t total = after.total - before.total;
  const std::uint64_t busy = after.busy - before.busy;
  // A child that ended inside the window takes its ticks with it: never below zero.
  const std::uint64_t own = std::min(busy, after.own > before.own ? after.own - before.own : 0);
  if (total > 0) {
    m_otherShares.push_back(double(busy - own) / double(total));
    std::fprintf(
        stderr,
        "  the machine in that window: other processes %.0f %% of its CPU, the bench %.1f %%\n",
        m_otherShares.back() * 100, double(own) / double(total) * 100);
  }
  m_sum.total += total;
  m_sum.busy += busy;
  m_sum.own += own;
  return windows;
}

QString MachineLoad::summary() const {
  const unsigned cpus = std::thread::hardware_concurrency();
  QString text =
      QStringLiteral("load average (1, 5, 15 min) %1 at the start, %2 at the end; %3 CPUs")
          .arg(loadText(m_loadAtStart), loadText(loadAverage()))
          .arg(cpus);
  if (m_sum.total == 0) return text + QStringLiteral("; no window measured");
  const double other = double(m_sum.busy - m_sum.own) / double(m_sum.total);
  const double own = double(m_sum.own) / double(m_sum.total);
  const Spread byWindow = spreadOf(m_otherShares);
  return text + QStringLiteral(
                    "; over the %1 measured windows (%2 s) other processes used %3 % of the "
                    "machine's CPU (%4 CPUs' worth; %5–%6 % by window), the bench and its "
                    "children %7 %")
                    .arg(m_otherShares.size())
                    .arg(m_seconds, 0, 'f', 0)
                    .arg(other * 100, 0, 'f', 0)
                    .arg(other * cpus, 0, 'f', 1)
                    .arg(byWindow.min * 100, 0, 'f', 0)
                    .arg(byWindow.max * 100, 0, 'f', 0)
                    .arg(own * 100, 0, 'f', 1);
}

std::vector<Window> measureRound(const StationPlan& plan, std::vector<Contender*>& contenders,
                                 int windowMs, std::optional<StraceWatch::Mode> strace) {
  const std::vector<Window> windows =
      plan.load ? plan.load->measure(contenders, windowMs, strace, plan.scratch)
                : measureSideBySide(contenders, windowMs, strace, plan.scratch);
  // A contender gone or idle in the window would give a ratio of nothing: its round counts
  // for no figure of it, with the reason.
  for (std::size_t i = 0; i < contenders.size(); ++i) {
    Contender& c = *contenders[i];
    if (!c.error.isEmpty()) continue;
    if (!windows[i].peakKb) {
      c.error = QStringLiteral("%1 ended inside the window: %2").arg(c.name, logTail(c));
    } else if (c.done && windows[i].done == 0) {
      c.error = QStringLiteral("%1 did nothing in the window: %2").arg(c.name, logTail(c));
    }
  }
  return windows;
}

}  // namespace varendal
