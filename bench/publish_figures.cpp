/*
 * Starts a broker and one subscriber, then for each rate runs three contenders at once: the
 * station publishing, the same station without, and a C publisher. Each station reads a source of
 * its own and its progress is counted from the rows it records; the C publisher's is counted from
 * the messages the subscriber sees. The cost of publishing is the difference between the stations'
 * CPU per frame, set against the C publisher's CPU per message. Broker and subscriber live through
 * all rates, so the station names carry the rate to keep the counts apart.
 */
#include "publish_figures.h"

#include <QDir>
#include <cstdio>

#include "contender.h"
#include "event_wait.h"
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

// Measures one rate and gives one row. All three contenders are started first, then given time to
// do their first work and warm up, and only then measured over the same window, so that start-up
// cost stays out and the machine's load weighs on all alike.
std::vector<ResultRow> cellRows(const StationPlan& plan, const Cell& cell, int brokerPort,
                                const MqttTestSubscriber& watcher) {
  std::fprintf(stderr, "publishing: %d messages/s, %d s ...\n", cell.rate, plan.seconds);
  Contender with, without, anchor;
  with.name = QStringLiteral("station with --mqtt");
  without.name = QStringLiteral("station without");
  anchor.name = QStringLiteral("C publisher");
  const QString broker = QStringLiteral("127.0.0.1:%1").arg(brokerPort);
  Contender* stations[] = {&with, &without};
  for (int i = 0; i < 2; ++i) {
    Contender& c = *stations[i];
    const QString dir =
        QDir(plan.scratch).filePath(QStringLiteral("publish-%1-%2").arg(cell.rate).arg(i));
    QDir().mkpath(dir);
    // The directory is captured by value because this callback is still called after the loop
    // iteration has ended.
    c.done = [dir] { return recordRows(dir); };
    c.source = cell.rate == 50 ? startSensorSource(plan.selfProgram, cell.baud, c.error)
                               : startFeederSource(cell.baud, cell.rate, cell.addresses, c.error);
    // Without a source there is no device to hand to the station, so its process is not started.
    if (!c.source) continue;
    StationLaunch launch;
    launch.device = c.source->devicePath();
    launch.baud = int(cell.baud);
    launch.speed = 5;
    launch.recordDirectory = dir;
    // The only setting that adds publishing; apart from it the two differ just in directory,
    // device and station name.
    if (i == 0) launch.mqtt = broker;
    // Gives s50x0 and s50x1 at 50/s. The delivered count below builds the x0 name again, so both
    // places must change together.
    launch.station = QStringLiteral("s%1x%2").arg(cell.rate).arg(i);
    if (!startStation(c.process, launch, QDir(dir).filePath(QStringLiteral("log.txt"))))
      c.error = c.process.error();
  }
  const QString anchorStation = QStringLiteral("anchor%1").arg(cell.rate);
  // The C publisher keeps no record, so its work is what arrives at the watcher under its own
  // station name.
  anchor.done = [&watcher, anchorStation] { return measurementsOf(watcher, anchorStation); };
  if (!anchor.process.start(
          anchorProgram("c_publisher"),
          {QStringLiteral("127.0.0.1"), QString::number(brokerPort), QString::number(cell.rate),
           anchorStation, QString::number(cell.addresses)},
          QDir(plan.scratch).filePath(QStringLiteral("c_publisher-%1.log").arg(cell.rate)))) {
    anchor.error = anchor.process.error();
  }
  // This order fixes the indices below: w[0] is with publishing, w[1] without, w[2] the C
  // publisher.
  std::vector<Contender*> all = {&with, &without, &anchor};
  awaitFirstWork(all, plan.firstWorkMs);
  runEventLoopFor(plan.warmUpMs);
  // Read after the warm-up and again after the window, so earlier messages cancel out. The
  // difference is only reported; the ratio uses the stations' recorded frames.
  const std::uint64_t deliveredBefore =
      measurementsOf(watcher, QStringLiteral("s%1x0").arg(cell.rate));
  const std::vector<Window> w = measureSideBySide(all, plan.windowMs(), std::nullopt, plan.scratch);
  const std::uint64_t delivered =
      measurementsOf(watcher, QStringLiteral("s%1x0").arg(cell.rate)) - deliveredBefore;
  finish(all);

  const QString figure =
      QStringLiteral("publishing CPU per message, station / C publisher, %1 messages/s")
          .arg(cell.rate);
  // The ratio needs all three contenders, so one error is enough to give a row with the reasons in
  // place of a figure.
  QStringList reasons;
  for (const Contender* c : all) {
    if (!c->error.isEmpty()) reasons << c->error;
  }
  if (!reasons.isEmpty()) {
    return {{figure, cell.source, QStringLiteral("not measured: %1").arg(reasons.join(u"; ")),
             QStringLiteral("≤ 1.3×"), kMiss}};
  }
  // Per frame: one measurement message each; health and status messages are in the cost.
  const double extraUs = (w[0].cpuPer(w[0].done) - w[1].cpuPer(w[1].done)) * 1e6;
  const double anchorUs = w[2].cpuPer(w[2].done) * 1e6;
  // With 400 µs per frame with publishing, 340 µs without and 50 µs for the C publisher, the extra
  // 60 µs give 1.2×, within the target. A ratio of 0 stands for no C publisher CPU; the verdict
  // asks for more than 0, so neither that nor a negative difference can pass.
  const double ratio = anchorUs > 0 ? extraUs / anchorUs : 0;
  return {{figure,
           QStringLiteral("%1; the program with --mqtt 127.0.0.1:PORT and without, and the C "
                          "publisher (QoS 1, TCP_NODELAY, a timerfd at %2/s), side by side for "
                          "%3 s, to a mosquitto of the bench's own on loopback; per message: "
                          "CPU per frame with minus without")
               .arg(cell.source)
               .arg(cell.rate)
               .arg(w[0].seconds, 0, 'f', 1),
           QStringLiteral("%1× (%2 µs − %3 µs = %4 µs more per frame, against %5 µs per message; "
                          "%6 frames with, %7 without, %8 of them delivered in the window; C "
                          "publisher %9 delivered)")
               .arg(ratio, 0, 'f', 2)
               .arg(w[0].cpuPer(w[0].done) * 1e6, 0, 'f', 1)
               .arg(w[1].cpuPer(w[1].done) * 1e6, 0, 'f', 1)
               .arg(extraUs, 0, 'f', 1)
               .arg(anchorUs, 0, 'f', 1)
               .arg(w[0].done)
               .arg(w[1].done)
               .arg(delivered)
               .arg(w[2].done),
           QStringLiteral("≤ 1.3×"), verdictOf(ratio > 0 && ratio <= 1.3)}};
}

}  // namespace

// Gives one row per cell, or a single row when there is no broker to publish to: a skip if
// mosquitto is not installed, a miss if it is installed but does not start.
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
  // Declared after the broker, so it is destroyed first, while the broker object still exists.
  MqttTestSubscriber watcher(broker.port(), {"varendal/#"});
  // Messages published before the subscription is in place would not reach the watcher, so the
  // contenders are started after this wait.
  runEventLoopUntil([&] { return watcher.subscriptions() > 0; }, 10000);
  std::vector<ResultRow> rows;
  for (const Cell& cell : kCells) {
    for (ResultRow& row : cellRows(plan, cell, broker.port(), watcher)) rows.push_back(row);
  }
  return rows;
}

}  // namespace varendal
