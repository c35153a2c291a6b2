/*
 * Compares two programs that poll a bus, each on its own simulated bus with its own directory, and
 * turns the counts into two table rows. The loop starts both, and what goes wrong with either is
 * kept in its Contender's error. Then the order matters: wait for the first rows, warm up, measure
 * both over one window, and end both before a row is built. Index 0 is the station and 1 the
 * poller, in the buses, the directories and the windows alike.
 */
#include "bus_figures.h"

#include <QDir>
#include <cstdio>

#include "bus_timing.h"
#include "contender.h"
#include "event_wait.h"
#include "record_rows.h"
#include "sim_child.h"
#include "station_launch.h"

namespace varendal {

namespace {

constexpr int kBaud = 38400;
const QString kAddresses = QStringLiteral("1-4");
constexpr std::int64_t kTurnaroundUs = 1000;  // varendal-sim's default and the program's

// Seconds per poll times 1000 for milliseconds and 1000 again for a thousand polls: 0.06 s of CPU
// over 300 polls gives 0.0002 s each, so 200 ms. With no polls done cpuPer yields 0, which the
// ratio below takes as no figure.
double msPer1000(const Window& w) { return w.cpuPer(w.done) * 1e6; }
double rate(const Window& w) { return w.seconds > 0 ? double(w.done) / w.seconds : 0; }

}  // namespace

std::vector<ResultRow> busRows(const StationPlan& plan) {
  std::fprintf(stderr, "bus: %d s ...\n", plan.seconds);
  // Declared ahead of the contenders so that it is destroyed after them: ChildProcess kills a
  // program still running before the SimChild behind its device goes.
  SimChild buses[2];
  Contender station, poller;
  station.name = QStringLiteral("station");
  poller.name = QStringLiteral("C poller");
  Contender* both[] = {&station, &poller};
  for (int i = 0; i < 2; ++i) {
    Contender& c = *both[i];
    const QString dir = QDir(plan.scratch).filePath(QStringLiteral("bus-%1").arg(i));
    QDir().mkpath(dir);
    // Captures dir by value, because the function is called long after this turn of the loop has
    // ended.
    c.done = [dir] { return recordRows(dir); };
    const std::optional<QString> device = buses[i].start(
        QStringLiteral(VARENDAL_SIM_PROGRAM),
        {QStringLiteral("--bus"), kAddresses, QStringLiteral("--baud"), QString::number(kBaud)},
        c.error);
    // The other contender is still started and run; this one keeps no process and ends up in the
    // "not measured" text.
    if (!device) continue;
    const QString log = QDir(dir).filePath(QStringLiteral("log.txt"));
    StationLaunch launch;
    launch.device = *device;
    launch.baud = kBaud;
    launch.busAddresses = kAddresses;
    launch.recordDirectory = dir;
    const bool started =
        i == 0 ? startStation(c.process, launch, log)
               : c.process.start(anchorProgram("c_poller"),
                                 {*device, QString::number(kBaud), QString::number(kTurnaroundUs),
                                  QDir(dir).filePath(QStringLiteral("record.csv")), kAddresses},
                                 log);
    if (!started) c.error = c.process.error();
  }
  std::vector<Contender*> all(std::begin(both), std::end(both));
  awaitFirstWork(all, plan.firstWorkMs);
  runEventLoopFor(plan.warmUpMs);
  const std::vector<Window> w = measureSideBySide(all, plan.windowMs(), std::nullopt, plan.scratch);
  // Comes before the error check so that both processes are ended even when one of them failed.
  finish(all);

  const QString figureCpu = QStringLiteral("bus: CPU per 1000 answered polls, station / C poller");
  const QString figureRate = QStringLiteral("bus: polls answered per second, station / C poller");
  // A ratio needs both sides, so one failure makes both rows a miss, with each reason given.
  if (!station.error.isEmpty() || !poller.error.isEmpty()) {
    QStringList reasons;
    for (const Contender* c : both) {
      if (!c->error.isEmpty()) reasons << c->error;
    }
    const QString why = QStringLiteral("not measured: %1").arg(reasons.join(u"; "));
    return {{figureCpu, QStringLiteral("—"), why, QStringLiteral("≤ 1.5×"), kMiss},
            {figureRate, QStringLiteral("—"), why, QStringLiteral("≥ 0.99×"), kMiss}};
  }
  const QString condition =
      QStringLiteral(
          "%1 baud, varendal-sim --bus %2 (turnaround 1 ms) for each, side by side "
          "for %3 s; answered polls = rows recorded; limit %4 polls/s")
          .arg(kBaud)
          .arg(kAddresses)
          .arg(w[0].seconds, 0, 'f', 1)
          .arg(busPollLimit(kBaud, kTurnaroundUs), 0, 'f', 1);
  // A zero on either side gives ratio 0, and the verdict asks for more than 0, so a station that
  // answered nothing cannot pass as cheap. With 90 ms against 75 ms the ratio is 1.2 and passes;
  // 29.5 against 30 polls a second is 0.983 and misses.
  const double cpuRatio = msPer1000(w[1]) > 0 ? msPer1000(w[0]) / msPer1000(w[1]) : 0;
  const double rateRatio = rate(w[1]) > 0 ? rate(w[0]) / rate(w[1]) : 0;
  return {{figureCpu, condition,
           QStringLiteral("%1× (%2 vs %3 ms per 1000 answered polls)")
               .arg(cpuRatio, 0, 'f', 2)
               .arg(msPer1000(w[0]), 0, 'f', 1)
               .arg(msPer1000(w[1]), 0, 'f', 1),
           QStringLiteral("≤ 1.5×"), verdictOf(cpuRatio > 0 && cpuRatio <= 1.5)},
          {figureRate, condition,
           QStringLiteral("%1× (%2 vs %3 polls/s)")
               .arg(rateRatio, 0, 'f', 3)
               .arg(rate(w[0]), 0, 'f', 1)
               .arg(rate(w[1]), 0, 'f', 1),
           QStringLiteral("≥ 0.99×"), verdictOf(rateRatio >= 0.99)}};
}

}  // namespace varendal
