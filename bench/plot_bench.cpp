// plot_bench: how long a unit switch in the plot window holds up the event loop. A 1 ms timer
// notes the largest gap between its ticks while the window (offscreen) redraws on its own
// timer after the switch; each switch is compared with the switch from ° to mrad in the same
// run, and with the same wait while the window stands idle.
#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QValueAxis>
#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "event_wait.h"
#include "median.h"
#include "plot_window.h"
#include "result_table.h"

namespace varendal {
namespace {

constexpr qint64 kStartMs = 1'767'225'600'000;
constexpr int kFrames = 1000;
constexpr int kSettleMs = 150;
// Long enough for several of the window's 33 ms redraws after the switch.
constexpr int kWatchMs = 300;
constexpr int kDeadlineMs = 120'000;
// Every switch within twice the ° → mrad switch, which never was slow.
constexpr double kTargetRatio = 2.0;

struct Reading {
  const char* name;
  qint32 centi;
};
constexpr Reading kReadings[] = {{"30°", 3000}, {"89°", 8900}, {"-89°", -8900}};

// The largest gap between the ticks of a 1 ms timer since the last reset.
class GapMeter {
 public:
  GapMeter() {
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(1);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    m_timer.start();
    m_clock.start();
  }
  void reset() {
    m_last = m_clock.nsecsElapsed();
    m_largest = 0;
  }
  double largestMs() const {
    return double(std::max(m_largest, m_clock.nsecsElapsed() - m_last)) / 1e6;
  }

 private:
  void tick() {
    const qint64 now = m_clock.nsecsElapsed();
    m_largest = std::max(m_largest, now - m_last);
    m_last = now;
  }
  QTimer m_timer;
  QElapsedTimer m_clock;
  qint64 m_last = 0;
  qint64 m_largest = 0;
};

class Rig {
 public:
  explicit Rig(qint32 centi) {
    for (int i = 0; i < kFrames; ++i) {
      AcceptedFrame frame;
      const qint32 x = centi + (i % 7) - 3;
      const qint32 y = centi - (i % 5) + 2;
      frame.measurement = {2, 32768 + x, 32768 + y, x, y, true};
      frame.ms = kStartMs + i * 10;
      m_model.addFrame(frame);
    }
    m_window =
        std::make_unique<PlotWindow>(m_model, m_dir.filePath(QStringLiteral("relative_zero.ini")));
    m_window->resize(1000, 700);
    m_window->show();
    runEventLoopFor(kSettleMs);
  }

  // The largest gap while the window takes the unit and redraws; nothing picked: idle.
  double watch(std::optional<AngleUnit> unit) {
    m_meter.reset();
    if (unit) pick(*unit);
    QElapsedTimer t;
    t.start();
    runEventLoopUntil([&] { return t.elapsed() >= kWatchMs && (!unit || drawnIn(*unit)); },
                      kDeadlineMs);
    return m_meter.largestMs();
  }

  void pick(AngleUnit unit) {
    auto* box = m_window->findChild<QComboBox*>(QStringLiteral("unitBox"));
    for (std::size_t i = 0; i < kAngleUnits.size(); ++i) {
      if (kAngleUnits[i].unit == unit) box->setCurrentIndex(int(i));
    }
  }

 private:
  bool drawnIn(AngleUnit unit) const {
    const QList<QAbstractAxis*> axes = m_window->chartView()->chart()->axes(Qt::Vertical);
    return !axes.isEmpty() &&
           axes.front()->titleText().contains(QString::fromUtf8(angleUnitInfo(unit).name));
  }

  QTemporaryDir m_dir;
  PlotModel m_model{4096};
  std::unique_ptr<PlotWindow> m_window;
  GapMeter m_meter;
};

std::vector<ResultRow> readingRows(const Reading& reading, int rounds) {
  Rig rig(reading.centi);
  using Switch = std::pair<AngleUnit, AngleUnit>;
  std::map<Switch, std::vector<double>> gaps;
  std::vector<double> idle;
  for (int round = 0; round < rounds; ++round) {
    for (const AngleUnitInfo& from : kAngleUnits) {
      for (const AngleUnitInfo& to : kAngleUnits) {
        if (from.unit == to.unit) continue;
        rig.pick(from.unit);
        runEventLoopFor(kSettleMs);
        idle.push_back(rig.watch(std::nullopt));
        gaps[{from.unit, to.unit}].push_back(rig.watch(to.unit));
      }
    }
    std::fprintf(stderr, "%s: round %d of %d\n", reading.name, round + 1, rounds);
  }
  const double anchor = median(gaps[{AngleUnit::Degree, AngleUnit::Milliradian}]);
  const double idleMs = median(idle);
  Switch worst{};
  double worstMs = -1;
  for (const auto& [change, ms] : gaps) {
    if (median(ms) > worstMs) {
      worstMs = median(ms);
      worst = change;
    }
  }
  const QString condition =
      QStringLiteral("readings near %1, every unit after every other, median of %2 rounds")
          .arg(QString::fromUtf8(reading.name))
          .arg(rounds);
  const QString worstName =
      QStringLiteral("%1 → %2").arg(QString::fromUtf8(angleUnitInfo(worst.first).name),
                                    QString::fromUtf8(angleUnitInfo(worst.second).name));
  const double ratio = anchor > 0 ? worstMs / anchor : 0;
  return {
      {QStringLiteral("unit switch, largest event-loop gap vs the ° → mrad switch"), condition,
       QStringLiteral("%1× (worst %2: %3 ms; ° → mrad %4 ms)")
           .arg(ratio, 0, 'f', 2)
           .arg(worstName)
           .arg(worstMs, 0, 'f', 1)
           .arg(anchor, 0, 'f', 1),
       QStringLiteral("≤ %1×").arg(kTargetRatio, 0, 'f', 1), verdictOf(ratio <= kTargetRatio)},
      {QStringLiteral("unit switch, largest event-loop gap vs the idle window"), condition,
       QStringLiteral("%1× (worst %2 ms; idle %3 ms)")
           .arg(idleMs > 0 ? worstMs / idleMs : 0, 0, 'f', 1)
           .arg(worstMs, 0, 'f', 1)
           .arg(idleMs, 0, 'f', 1),
       QStringLiteral("none (information)"), kInfo},
  };
}

}  // namespace
}  // namespace varendal

int main(int argc, char** argv) {
  using namespace varendal;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const bool quick = app.arguments().contains(QStringLiteral("--quick"));
  const int rounds = quick ? 2 : 5;
  std::vector<ResultRow> rows;
  for (const Reading& reading : kReadings) {
    const std::vector<ResultRow> more = readingRows(reading, rounds);
    // As they come, so a slow run still tells something before its end.
    std::fprintf(stderr, "%s", markdownTable(more).toUtf8().constData());
    rows.insert(rows.end(), more.begin(), more.end());
  }
  std::printf("plot_bench, %s\n\n%s", quick ? "quick run" : "full run",
              markdownTable(rows).toUtf8().constData());
  return 0;
}
