#include "publish_figures.h"

#include <QDir>
#include <cstdio>
#include <functional>

#include "contender.h"
#include "event_wait.h"
#include "machine_load.h"
#include "median.h"
#include "mosquitto_broker.h"
#include "mqtt_test_subscriber.h"
#include "record_rows.h"
#include "station_launch.h"

namespace varendal {

namespace {

// One rate: where the frames come from and how the C publisher spreads its messages.
struct Cell {
  // Also goes into directory, log and station names, so two cells with the same rate would share
  // them.
  int rate;
  std::uint32_t baud;
  // Used by the feeder and the C publisher; the sensor source takes no address count.
  int addresses;
  // Text for the report only; the source that really runs is chosen by the rate in cellRows.
  QString source;
};

// The rates are tied to cellRows, which starts a virtual sensor when the rate is exactly 50 and
// the feeder for any other.
const Cell kCells[] = {
    {50, 9600, 1, QStringLiteral("one virtual sensor each at 9600 baud × speed 5")},
    {250, 38400, 5,
     QStringLiteral("the bench's frame feeder on a pty each, 38400 baud, 250 frames/s over "
                    "addresses 1-5 (five sensors' worth at 50/s; one sensor sends at most 50/s "
                    "and a bus at 38400 baud carries at most 149 polls/s)")},
};

// Counts the measurement messages of one station among those the watcher holds. The slash after
// the station name keeps a name such as s50x0 from matching a longer one that begins alike, and
// the suffix leaves out other topics such as health and status. The count runs from the start, so
// a window's share is the difference of two calls.
std::uint64_t measurementsOf(const MqttTestSubscriber& watcher, const QString& station) {
  const std::string prefix = "varendal/" + station.toStdString() + "/";
  std::uint64_t count = 0;
  for (const auto& m : watcher.messages()) {
    if (m.topic.starts_with(prefix) && m.topic.ends_with("/measurement")) ++count;
  }
  return count;
}

// One round at one rate: the program with --mqtt and without, and the C publisher.
struct Round {
  QString error;  // empty when all three ran
  Window with;
  Window without;
  Window anchor;
  std::uint64_t delivered = 0;  // the program's measurements that reached the broker
};

Round runRound(const StationPlan& plan, const Cell& cell, int round, int brokerPort,
               const MqttTestSubscriber& watcher) {
  std::fprintf(stderr, "publishing, round %d of %d: %d messages/s, %d s ...\n", round, plan.repeat,
               cell.rate, plan.seconds);
  Contender with, without, anchor;
  with.name = QStringLiteral("station with --mqtt");
  without.name = QStringLiteral("station without");
  anchor.name = QStringLiteral("C publisher");
  const QString broker = QStringLiteral("127.0.0.1:%1").arg(brokerPort);
  // Names of this round alone, so that the messages of earlier rounds count for none.
  const auto stationName = [&](int i) {
    return QStringLiteral("s%1x%2r%3").arg(cell.rate).arg(i).arg(round);
  };
  Contender* stations[] = {&with, &without};
  for (int i = 0; i < 2; ++i) {
    Contender& c = *stations[i];
    const QString dir =
        QDir(plan.scratch)
            .filePath(QStringLiteral("publish-%1-%2-%3").arg(cell.rate).arg(round).arg(i));
    QDir().mkpath(dir);
    c.done = [dir] { return recordRows(dir); };
    c.source = cell.rate == 50 ? startSensorSource(plan.selfProgram, cell.baud, c.error)
                               : startFeederSource(cell.baud, cell.rate, cell.addresses, c.error);
    if (!c.source) continue;
    StationLaunch launch;
    launch.device = c.source->devicePath();
    launch.baud = int(cell.baud);
    launch.speed = 5;
    launch.recordDirectory = dir;
    if (i == 0) launch.mqtt = broker;
    launch.station = stationName(i);
    if (!startStation(c.process, launch, QDir(dir).filePath(QStringLiteral("log.txt"))))
      c.error = c.process.error();
  }
  const QString anchorStation = QStringLiteral("anchor%1r%2").arg(cell.rate).arg(round);
  anchor.done = [&watcher, anchorStation] { return measurementsOf(watcher, anchorStation); };
  if (!anchor.process.start(
          anchorProgram("c_publisher"),
          {QStringLiteral("127.0.0.1"), QString::number(brokerPort), QString::number(cell.rate),
           anchorStation, QString::number(cell.addresses)},
          QDir(plan.scratch)
              .filePath(QStringLiteral("c_publisher-%1-%2.log").arg(cell.rate).arg(round)))) {
    anchor.error = anchor.process.error();
  }
  std::vector<Contender*> all = {&with, &without, &anchor};
  awaitFirstWork(all, plan.firstWorkMs);
  runEventLoopFor(plan.warmUpMs);
  const std::uint64_t deliveredBefore = measurementsOf(watcher, stationName(0));
  const std::vector<Window> w = measureRound(plan, all, plan.windowMs());
  const std::uint64_t delivered = measurementsOf(watcher, stationName(0)) - deliveredBefore;
  finish(all);
  QStringList reasons;
  for (const Contender* c : all) {
    if (!c->error.isEmpty()) reasons << c->error;
  }
  return {reasons.join(u"; "), w[0], w[1], w[2], delivered};
}

// Per frame: one measurement message each; health and status messages are in the cost.
double extraUs(const Round& r) {
  return (r.with.cpuPer(r.with.done) - r.without.cpuPer(r.without.done)) * 1e6;
}
double anchorUs(const Round& r) { return r.anchor.cpuPer(r.anchor.done) * 1e6; }

Spread over(const std::vector<Round>& rounds, const std::function<double(const Round&)>& of) {
  std::vector<double> values;
  for (const Round& r : rounds) {
    if (r.error.isEmpty()) values.push_back(of(r));
  }
  return spreadOf(values);
}

ResultRow rowOf(const Cell& cell, const std::vector<Round>& rounds) {
  const QString figure =
      QStringLiteral("publishing CPU per message, station / C publisher, %1 messages/s")
          .arg(cell.rate);
  const Spread ratio =
      over(rounds, [](const Round& r) { return anchorUs(r) > 0 ? extraUs(r) / anchorUs(r) : 0; });
  if (ratio.count == 0) {
    return {figure, cell.source, QStringLiteral("not measured: %1").arg(rounds.back().error),
            QStringLiteral("≤ 1.3×"), kMiss};
  }
  const auto mid = [&](const std::function<double(const Round&)>& of) {
    return over(rounds, of).median;
  };
  const QString measured = medianOfRounds(ratio, rounds.size());
  return {figure,
          QStringLiteral("%1; the program with --mqtt 127.0.0.1:PORT and without, and the C "
                         "publisher (QoS 1, TCP_NODELAY, a timerfd at %2/s), side by side for "
                         "%3 s, %4 with fresh programs, to a mosquitto of the bench's own "
                         "on loopback; per message: CPU per frame with minus without")
              .arg(cell.source)
              .arg(cell.rate)
              .arg(mid([](const Round& r) { return r.with.seconds; }), 0, 'f', 1)
              .arg(roundCount(rounds.size())),
          QStringLiteral("%1, %2; medians: %3 µs − %4 µs = %5 µs more per frame, against %6 µs "
                         "per message; %7 frames with, %8 without, %9 of them delivered in the "
                         "window; C publisher %10 delivered")
              .arg(ratioText(ratio), measured)
              .arg(mid([](const Round& r) { return r.with.cpuPer(r.with.done) * 1e6; }), 0, 'f', 1)
              .arg(mid([](const Round& r) { return r.without.cpuPer(r.without.done) * 1e6; }), 0,
                   'f', 1)
              .arg(mid(extraUs), 0, 'f', 1)
              .arg(mid(anchorUs), 0, 'f', 1)
              .arg(mid([](const Round& r) { return double(r.with.done); }), 0, 'f', 0)
              .arg(mid([](const Round& r) { return double(r.without.done); }), 0, 'f', 0)
              .arg(mid([](const Round& r) { return double(r.delivered); }), 0, 'f', 0)
              .arg(mid([](const Round& r) { return double(r.anchor.done); }), 0, 'f', 0),
          QStringLiteral("≤ 1.3×"), verdictOf(ratio.median > 0 && ratio.median <= 1.3)};
}

}  // namespace

std::vector<ResultRow> publishRows(const StationPlan& plan) {
  if (!MosquittoBroker::installed()) {
    return {{QStringLiteral("publishing CPU per message"), QStringLiteral("—"),
             QStringLiteral("not measured: %1").arg(QString::fromUtf8(MosquittoBroker::kMissing)),
             QStringLiteral("≤ 1.3×"), kSkip}};
  }
  const QString brokerDir = QDir(plan.scratch).filePath(QStringLiteral("broker"));
  QDir().mkpath(brokerDir);
  MosquittoBroker broker(brokerDir);
  if (!broker.start()) {
    return {{QStringLiteral("publishing CPU per message"), QStringLiteral("—"),
             QStringLiteral("not measured: the broker did not start: %1").arg(broker.log()),
             QStringLiteral("≤ 1.3×"), kMiss}};
  }
  MqttTestSubscriber watcher(broker.port(), {"varendal/#"});
  runEventLoopUntil([&] { return watcher.subscriptions() > 0; }, 10000);
  std::vector<Round> rounds[std::size(kCells)];
  for (int round = 1; round <= plan.repeat; ++round) {
    for (std::size_t c = 0; c < std::size(kCells); ++c)
      rounds[c].push_back(runRound(plan, kCells[c], round, broker.port(), watcher));
  }
  std::vector<ResultRow> rows;
  for (std::size_t c = 0; c < std::size(kCells); ++c) rows.push_back(rowOf(kCells[c], rounds[c]));
  return rows;
}

}  // namespace varendal
