#include "bus_figures.h"

#include <QDir>
#include <cstdio>
#include <functional>

#include "bus_timing.h"
#include "contender.h"
#include "event_wait.h"
#include "machine_load.h"
#include "median.h"
#include "record_rows.h"
#include "sim_child.h"
#include "station_launch.h"

namespace varendal {

namespace {

constexpr int kBauds[] = {9600, 38400};
const QString kAddresses = QStringLiteral("1-4");
constexpr std::int64_t kTurnaroundUs = 1000;  // varendal-sim's default and the program's

// Seconds per poll times 1000 for milliseconds and 1000 again for a thousand polls: 0.06 s of CPU
// over 300 polls gives 0.0002 s each, so 200 ms. With no polls done cpuPer yields 0, which the
// ratio below takes as no figure.
double msPer1000(const Window& w) { return w.cpuPer(w.done) * 1e6; }
double rate(const Window& w) { return w.seconds > 0 ? double(w.done) / w.seconds : 0; }

// One round at one baud: the station and the C poller, each on a bus of its own.
struct Round {
  QString error;  // empty when both ran
  Window station;
  Window poller;
};

Round runRound(const StationPlan& plan, int baud, int round) {
  std::fprintf(stderr, "bus, round %d of %d: %d baud, %d s ...\n", round, plan.repeat, baud,
               plan.seconds);
  SimChild buses[2];
  Contender station, poller;
  station.name = QStringLiteral("station");
  poller.name = QStringLiteral("C poller");
  Contender* both[] = {&station, &poller};
  for (int i = 0; i < 2; ++i) {
    Contender& c = *both[i];
    const QString dir =
        QDir(plan.scratch).filePath(QStringLiteral("bus-%1-%2-%3").arg(baud).arg(round).arg(i));
    QDir().mkpath(dir);
    c.done = [dir] { return recordRows(dir); };
    const std::optional<QString> device = buses[i].start(
        QStringLiteral(VARENDAL_SIM_PROGRAM),
        {QStringLiteral("--bus"), kAddresses, QStringLiteral("--baud"), QString::number(baud)},
        c.error);
    if (!device) continue;
    const QString log = QDir(dir).filePath(QStringLiteral("log.txt"));
    StationLaunch launch;
    launch.device = *device;
    launch.baud = baud;
    launch.busAddresses = kAddresses;
    launch.recordDirectory = dir;
    const bool started =
        i == 0 ? startStation(c.process, launch, log)
               : c.process.start(anchorProgram("c_poller"),
                                 {*device, QString::number(baud), QString::number(kTurnaroundUs),
                                  QDir(dir).filePath(QStringLiteral("record.csv")), kAddresses},
                                 log);
    if (!started) c.error = c.process.error();
  }
  std::vector<Contender*> all(std::begin(both), std::end(both));
  awaitFirstWork(all, plan.firstWorkMs);
  runEventLoopFor(plan.warmUpMs);
  const std::vector<Window> w = measureRound(plan, all, plan.windowMs());
  finish(all);
  QStringList reasons;
  for (const Contender* c : both) {
    if (!c->error.isEmpty()) reasons << c->error;
  }
  return {reasons.join(u"; "), w[0], w[1]};
}

Spread over(const std::vector<Round>& rounds, const std::function<double(const Round&)>& of) {
  std::vector<double> values;
  for (const Round& r : rounds) {
    if (r.error.isEmpty()) values.push_back(of(r));
  }
  return spreadOf(values);
}

std::vector<ResultRow> rowsOf(int baud, const std::vector<Round>& rounds) {
  const QString figureCpu =
      QStringLiteral("bus: CPU per 1000 answered polls, station / C poller, %1 baud").arg(baud);
  const QString figureRate =
      QStringLiteral("bus: polls answered per second, station / C poller, %1 baud").arg(baud);
  const Spread cpu = over(rounds, [](const Round& r) {
    return msPer1000(r.poller) > 0 ? msPer1000(r.station) / msPer1000(r.poller) : 0;
  });
  const Spread rates = over(rounds, [](const Round& r) {
    return rate(r.poller) > 0 ? rate(r.station) / rate(r.poller) : 0;
  });
  if (cpu.count == 0) {
    const QString why = QStringLiteral("not measured: %1").arg(rounds.back().error);
    return {{figureCpu, QStringLiteral("—"), why, QStringLiteral("≤ 1.5×"), kMiss},
            {figureRate, QStringLiteral("—"), why, QStringLiteral("≥ 0.99×"), kMiss}};
  }
  const QString measured = medianOfRounds(cpu, rounds.size());
  const QString condition =
      QStringLiteral(
          "%1 baud, varendal-sim --bus %2 (turnaround 1 ms) for each, side by side for %3 s, "
          "%4 with fresh programs and buses; answered polls = rows recorded; limit %5 "
          "polls/s")
          .arg(baud)
          .arg(kAddresses)
          .arg(over(rounds, [](const Round& r) { return r.station.seconds; }).median, 0, 'f', 1)
          .arg(roundCount(rounds.size()))
          .arg(busPollLimit(baud, kTurnaroundUs), 0, 'f', 1);
  const auto mid = [&](const std::function<double(const Round&)>& of) {
    return over(rounds, of).median;
  };
  return {{figureCpu, condition,
           QStringLiteral("%1, %2; medians: %3 vs %4 ms per 1000 answered polls")
               .arg(ratioText(cpu), measured)
               .arg(mid([](const Round& r) { return msPer1000(r.station); }), 0, 'f', 1)
               .arg(mid([](const Round& r) { return msPer1000(r.poller); }), 0, 'f', 1),
           QStringLiteral("≤ 1.5×"), verdictOf(cpu.median > 0 && cpu.median <= 1.5)},
          {figureRate, condition,
           QStringLiteral("%1, %2; medians: %3 vs %4 polls/s")
               .arg(ratioText(rates, 3), measured)
               .arg(mid([](const Round& r) { return rate(r.station); }), 0, 'f', 1)
               .arg(mid([](const Round& r) { return rate(r.poller); }), 0, 'f', 1),
           QStringLiteral("≥ 0.99×"), verdictOf(rates.median >= 0.99)}};
}

}  // namespace

std::vector<ResultRow> busRows(const StationPlan& plan) {
  std::vector<Round> rounds[std::size(kBauds)];
  for (int round = 1; round <= plan.repeat; ++round) {
    for (std::size_t b = 0; b < std::size(kBauds); ++b)
      rounds[b].push_back(runRound(plan, kBauds[b], round));
  }
  std::vector<ResultRow> rows;
  for (std::size_t b = 0; b < std::size(kBauds); ++b) {
    for (ResultRow& row : rowsOf(kBauds[b], rounds[b])) rows.push_back(row);
  }
  return rows;
}

}  // namespace varendal
