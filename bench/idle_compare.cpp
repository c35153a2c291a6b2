#include "idle_compare.h"

#include <QEvent>
#include <algorithm>

#include "event_wait.h"
#include "line_rates.h"
#include "median.h"
#include "process_meter.h"

namespace varendal {

namespace {

constexpr int kSettleMs = 200;  // lets the switch of timers pass before measuring
constexpr double kIdleTarget = 1.2;

// Counts a timer's ticks and times each from its timer event to the end of its last slot,
// which runs after every slot connected before it. Costs both sides alike.
class TickMeter : public QObject {
 public:
  explicit TickMeter(QTimer& timer) {
    timer.installEventFilter(this);
    m_connection = QObject::connect(&timer, &QTimer::timeout, [this] {
      m_slotNs += monotonicNs() - m_eventNs;
      ++m_ticks;
    });
  }
  ~TickMeter() override { QObject::disconnect(m_connection); }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Timer) m_eventNs = monotonicNs();
    return QObject::eventFilter(watched, event);
  }

  long ticks() const { return m_ticks; }
  std::int64_t slotNs() const { return m_slotNs; }

 private:
  QMetaObject::Connection m_connection;
  std::int64_t m_eventNs = 0;
  std::int64_t m_slotNs = 0;
  long m_ticks = 0;
};

IdleSample measure(QTimer& timer, const TickMeter& meter, int phaseMs) {
  timer.start();
  runEventLoopFor(kSettleMs);
  const long ticksBefore = meter.ticks();
  const std::int64_t slotBefore = meter.slotNs();
  const double cpuBefore = processCpuSeconds();
  const std::int64_t nsBefore = monotonicNs();
  runEventLoopFor(phaseMs);
  IdleSample s;
  s.cpuSeconds = processCpuSeconds() - cpuBefore;
  s.wallSeconds = double(monotonicNs() - nsBefore) / 1e9;
  s.ticks = meter.ticks() - ticksBefore;
  s.slotSeconds = double(meter.slotNs() - slotBefore) / 1e9;
  timer.stop();
  return s;
}

void addTo(IdleSample& sum, const IdleSample& s) {
  sum.cpuSeconds += s.cpuSeconds;
  sum.wallSeconds += s.wallSeconds;
  sum.ticks += s.ticks;
  sum.slotSeconds += s.slotSeconds;
}

}  // namespace

IdleComparison compareIdle(QTimer& programTimer, int phaseMs, int rounds) {
  QTimer bare;
  bare.setTimerType(Qt::PreciseTimer);
  bare.setInterval(kTickMs);
  const TickMeter bareMeter(bare);
  const TickMeter programMeter(programTimer);

  IdleComparison c;
  programTimer.stop();
  for (int round = 0; round < rounds; ++round) {
    // Program first in even rounds, bare first in odd ones, so a drift in the machine's
    // load weighs on both sides alike.
    IdleSample p, b;
    if (round % 2 == 0) {
      p = measure(programTimer, programMeter, phaseMs);
      b = measure(bare, bareMeter, phaseMs);
    } else {
      b = measure(bare, bareMeter, phaseMs);
      p = measure(programTimer, programMeter, phaseMs);
    }
    addTo(c.program, p);
    addTo(c.bare, b);
    c.roundRatios.push_back(b.cpuSeconds > 0 ? p.cpuSeconds / b.cpuSeconds : 0);
  }
  return c;
}

ResultRow idleRow(const QString& what, const IdleComparison& c, int phaseMs, int rounds) {
  const auto [low, high] = std::minmax_element(c.roundRatios.begin(), c.roundRatios.end());
  const bool measured = c.bare.cpuSeconds > 0 && low != c.roundRatios.end();
  const auto ticksPerSecond = [](const IdleSample& s) {
    return s.wallSeconds > 0 ? double(s.ticks) / s.wallSeconds : 0.0;
  };
  ResultRow row;
  row.figure = QStringLiteral("idle CPU vs bare loop");
  row.condition = QStringLiteral("%1; port open, 3 ms timer, no data; %2 rounds of %3 s a side")
                      .arg(what)
                      .arg(rounds)
                      .arg(phaseMs / 1000.0, 0, 'g', 3);
  row.value = QStringLiteral("%1× (rounds: median %2×, %3–%4×; %5 % vs %6 % of a core; ")
                  .arg(c.ratio(), 0, 'f', 2)
                  .arg(median(c.roundRatios), 0, 'f', 2)
                  .arg(measured ? *low : 0.0, 0, 'f', 2)
                  .arg(measured ? *high : 0.0, 0, 'f', 2)
                  .arg(100 * c.program.cpuShare(), 0, 'f', 2)
                  .arg(100 * c.bare.cpuShare(), 0, 'f', 2) +
              QStringLiteral(
                  "%1 vs %2 ticks/s; per tick %3 vs %4 µs CPU, of which timer event "
                  "to last slot %5 vs %6 µs)")
                  .arg(ticksPerSecond(c.program), 0, 'f', 0)
                  .arg(ticksPerSecond(c.bare), 0, 'f', 0)
                  .arg(c.program.cpuPerTickUs(), 0, 'f', 1)
                  .arg(c.bare.cpuPerTickUs(), 0, 'f', 1)
                  .arg(c.program.slotPerTickUs(), 0, 'f', 2)
                  .arg(c.bare.slotPerTickUs(), 0, 'f', 2);
  // The extra slot time is the tick's own work; added to the bare loop's cost per tick it
  // gives a figure that the machine's noise moves far less than the CPU clock does.
  const double bareTickUs = c.bare.cpuPerTickUs();
  if (bareTickUs > 0) {
    const double workUs = c.program.slotPerTickUs() - c.bare.slotPerTickUs();
    row.value += QStringLiteral("; from the slot times: %1×")
                     .arg((bareTickUs + workUs) / bareTickUs, 0, 'f', 2);
  }
  row.target = QStringLiteral("≤ 1.2×");
  row.verdict = verdictOf(measured && c.ratio() <= kIdleTarget);
  return row;
}

}  // namespace varendal
