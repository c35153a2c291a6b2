#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "contender.h"

namespace varendal {

struct StationPlan;

// How busy the shared machine was while the bench measured: the load average at the start
// and at the end, and the share of the machine's CPU that processes other than the bench
// and its children used during the measured windows (from /proc/stat, less the bench's own
// process tree), so that a reader can tell a quiet run from a crowded one.
class MachineLoad {
 public:
  MachineLoad();

  // measureSideBySide, with the machine's CPU and the bench's own noted over the window.
  std::vector<Window> measure(std::vector<Contender*>& contenders, int windowMs,
                              std::optional<StraceWatch::Mode> strace, const QString& scratch);

  // One line for the table's head; reads the load average at the end.
  QString summary() const;

 private:
  struct Ticks {
    std::uint64_t total = 0;  // every state of every CPU, in clock ticks
    std::uint64_t busy = 0;   // less idle and waiting for I/O
    std::uint64_t own = 0;    // the bench and every process under it
  };
  static Ticks now();

  std::array<double, 3> m_loadAtStart{};
  std::vector<double> m_otherShares;  // per window
  Ticks m_sum;
  double m_seconds = 0;
};

// Measures one round of a comparison side by side, through the plan's MachineLoad when it
// has one. A contender that ended or did nothing inside the window gets an error, so that
// its round gives no figure of it.
std::vector<Window> measureRound(const StationPlan& plan, std::vector<Contender*>& contenders,
                                 int windowMs,
                                 std::optional<StraceWatch::Mode> strace = std::nullopt);

}  // namespace varendal
