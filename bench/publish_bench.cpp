// Publishing figures, each a ratio measured in one run: how fast a backlog drains once the
// broker is back, against the rate frames come in; and the CPU of eight addresses at 50
// frames a second with publishing against the same work without it.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <cstdio>

#include "alarm_monitor.h"
#include "mosquitto_broker.h"
#include "mqtt_publisher.h"
#include "mqtt_test_subscriber.h"
#include "process_meter.h"
#include "record_csv.h"
#include "result_table.h"
#include "wait_for.h"

namespace varendal {
namespace {

constexpr int kFrameRate = 50;
constexpr int kOutageSeconds = 60;
constexpr int kAddresses = 8;

Measurement syntheticFrame(std::uint8_t address, std::uint64_t n) {
  Measurement m;
  m.address = address;
  m.xCenti = std::int32_t(n % 900) - 450;
  m.yCenti = std::int32_t(n % 700) - 350;
  m.xRaw = 32768 + m.xCenti;
  m.yRaw = 32768 + m.yCenti;
  m.checkOk = true;
  return m;
}

PublisherOptions optionsFor(int port, const QString& queue) {
  PublisherOptions o;
  o.host = QStringLiteral("127.0.0.1");
  o.port = port;
  o.station = QStringLiteral("bench");
  o.queueDirectory = queue;
  o.reconnectMinMs = 100;
  o.reconnectMaxMs = 200;
  return o;
}

void progress(const char* text) {
  std::fprintf(stderr, "%s\n", text);
  std::fflush(stderr);
}

// A minute of one address at 50 frames/s queued while the broker is away; then the broker
// comes back while frames keep coming at 50/s, and the backlog drains behind the new ones.
std::vector<ResultRow> catchUp(const QString& root) {
  const int backlog = kOutageSeconds * kFrameRate;
  MosquittoBroker broker(QDir(root).filePath(QStringLiteral("broker-catch-up")));
  QDir().mkpath(QDir(root).filePath(QStringLiteral("broker-catch-up")));
  if (!broker.start() || !broker.stop()) return {{"catch-up", "broker", "not started", "", kMiss}};
  PublisherStart started =
      MqttPublisher::create(optionsFor(broker.port(), QDir(root).filePath("queue-catch-up")));
  MqttPublisher& publisher = *started.publisher;
  // Not started yet: everything stays queued, as while the broker is away.
  std::uint64_t n = 0;
  const std::int64_t t0 = 1798106400000;
  for (; n < std::uint64_t(backlog); ++n) {
    publisher.publishMeasurement(syntheticFrame(2, n), t0 + std::int64_t(n) * 20, n + 1);
  }
  broker.start();
  MqttTestSubscriber watcher(broker.port(), {"varendal/bench/2/measurement"});
  if (!waitFor([&] { return watcher.subscriptions() == 1; })) return {};

  QTimer live;
  live.setTimerType(Qt::PreciseTimer);
  QObject::connect(&live, &QTimer::timeout, [&] {
    publisher.publishMeasurement(syntheticFrame(2, n), t0 + std::int64_t(n) * 20, n + 1);
    ++n;
  });
  // Timed from the connection, so the connect itself is not in the figure.
  QElapsedTimer clock;
  QObject::connect(&publisher, &MqttPublisher::connectedChanged, [&](bool connected) {
    if (connected && !clock.isValid()) {
      clock.start();
      live.start(1000 / kFrameRate);
    }
  });
  publisher.start();
  // In order, so the backlog is through once that many have arrived.
  const std::string topic = "varendal/bench/2/measurement";
  const bool drained =
      waitFor([&] { return watcher.count(topic) >= std::size_t(backlog); }, 120000);
  const std::size_t delivered = watcher.count(topic);
  const double seconds = double(clock.nsecsElapsed()) / 1e9;
  live.stop();
  (void)waitFor([&] { return publisher.queuedCount() == 0 && watcher.count(topic) >= n; });
  const double drainRate = double(delivered) / seconds;
  const double ratio = drainRate / kFrameRate;
  return {
      {QStringLiteral("catch-up after an outage: drain rate / arrival rate"),
       QStringLiteral("%1 queued (%2 s at %3/s), live frames at %3/s behind them; the "
                      "backlog through %5 s after the connection (%4 delivered by then)")
           .arg(backlog)
           .arg(kOutageSeconds)
           .arg(kFrameRate)
           .arg(delivered)
           .arg(seconds, 0, 'f', 2),
       drained
           ? QStringLiteral("%1× (%2 messages/s)").arg(ratio, 0, 'f', 1).arg(drainRate, 0, 'f', 0)
           : QStringLiteral("did not drain"),
       QStringLiteral("≥ 20×"), verdictOf(drained && ratio >= 20)}};
}

// The work of eight addresses at 50 frames/s: a 3 ms poll tick that asks a pty how many bytes
// wait, like the program's, and each frame as a log line and a record row, each written to its
// file; with publishing, each frame also goes through the alarm monitor and the publisher to
// a broker in another process.
std::vector<ResultRow> cpuShare(const QString& root, int rounds, int roundMs) {
  const QString brokerDir = QDir(root).filePath(QStringLiteral("broker-cpu"));
  QDir().mkpath(brokerDir);
  MosquittoBroker broker(brokerDir);
  if (!broker.start()) return {{"cpu", "broker", "not started", "", kMiss}};
  PublisherStart started =
      MqttPublisher::create(optionsFor(broker.port(), QDir(root).filePath("queue-cpu")));
  MqttPublisher& publisher = *started.publisher;
  publisher.start();
  if (!waitFor([&] { return publisher.isConnected(); })) return {};
  AlarmMonitor alarms(parseAlarmThresholds("x=4.00,y=3.00,tilt=5.00,hyst=0.05").thresholds);

  const QByteArray recordPath = QFile::encodeName(QDir(root).filePath("record.csv"));
  const int recordFd = ::open(recordPath.constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  const QByteArray logPath = QFile::encodeName(QDir(root).filePath("log.txt"));
  const int logFd = ::open(logPath.constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  const int line = ::posix_openpt(O_RDWR | O_NOCTTY);
  bool publishing = false;
  std::uint64_t n = 0;
  QTimer poll;
  poll.setTimerType(Qt::PreciseTimer);
  QObject::connect(&poll, &QTimer::timeout, [line] {
    int waiting = 0;
    ::ioctl(line, FIONREAD, &waiting);
  });
  poll.start(3);
  QTimer frames;
  frames.setTimerType(Qt::PreciseTimer);
  QObject::connect(&frames, &QTimer::timeout, [&] {
    const std::int64_t ms = QDateTime::currentMSecsSinceEpoch();
    for (std::uint8_t a = 1; a <= kAddresses; ++a) {
      const Measurement m = syntheticFrame(a, ++n);
      const std::string row = formatRecordRow(ms, "/dev/ttyS0", m, n);
      const std::string logLine = formatAngle(m.xCenti) + "  " + formatAngle(m.yCenti) + "  " +
                                  std::string(verdictText(m.checkOk)) + "\r\n";
      if (::write(logFd, logLine.data(), logLine.size()) < 0) std::perror("log");
      if (::write(recordFd, row.data(), row.size()) < 0) std::perror("record");
      if (!publishing) continue;
      for (const AlarmEvent& e : alarms.onFrame(m, ms)) publisher.publishAlarm(e);
      publisher.publishMeasurement(m, ms, n);
    }
  });
  frames.start(1000 / kFrameRate);

  double with = 0, without = 0;
  std::uint64_t published = 0;
  for (int round = 0; round < 2 * rounds; ++round) {
    // The order swaps every round, so a drift in the machine's load weighs on both sides.
    publishing = (round % 4 == 0 || round % 4 == 3);
    QElapsedTimer settle;
    settle.start();
    (void)waitFor([&] { return settle.elapsed() >= 200; }, 1000);
    const double cpu0 = processCpuSeconds();
    const std::uint64_t n0 = n;
    QElapsedTimer span;
    span.start();
    (void)waitFor([&] { return span.elapsed() >= roundMs; }, roundMs + 1000);
    const double cpu = processCpuSeconds() - cpu0;
    (publishing ? with : without) += cpu;
    if (publishing) published += n - n0;
  }
  frames.stop();
  poll.stop();
  (void)waitFor([&] { return publisher.queuedCount() == 0; });
  ::close(recordFd);
  ::close(logFd);
  ::close(line);
  const double ratio = without > 0 ? with / without : 0;
  return {{QStringLiteral("CPU with publishing / without"),
           QStringLiteral("%1 addresses × %2 frames/s, 3 ms poll tick, log lines and record rows; "
                          "%3 rounds of "
                          "%4 s a side, %5 published, %6 left queued")
               .arg(kAddresses)
               .arg(kFrameRate)
               .arg(rounds)
               .arg(roundMs / 1000.0, 0, 'f', 1)
               .arg(published)
               .arg(publisher.queuedCount()),
           QStringLiteral("%1× (%2 s / %3 s CPU; %4 µs more per published message, %5% of a "
                          "core with publishing)")
               .arg(ratio, 0, 'f', 2)
               .arg(with, 0, 'f', 3)
               .arg(without, 0, 'f', 3)
               .arg(published > 0 ? (with - without) / double(published) * 1e6 : 0.0, 0, 'f', 1)
               .arg(with / (rounds * roundMs / 1000.0) * 100, 0, 'f', 2),
           QStringLiteral("≤ 1.5×"), verdictOf(ratio > 0 && ratio <= 1.5)}};
}

}  // namespace
}  // namespace varendal

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  using namespace varendal;
  const bool quick = app.arguments().contains(QStringLiteral("--quick"));
  if (!MosquittoBroker::installed()) {
    std::fprintf(stderr, "%s\n", MosquittoBroker::kMissing);
    return 1;
  }
  QTemporaryDir root;
  std::vector<ResultRow> rows;
  progress("catch-up after an outage");
  for (auto& row : catchUp(root.path())) rows.push_back(row);
  progress("CPU with and without publishing");
  for (auto& row : cpuShare(root.path(), quick ? 2 : 5, quick ? 1000 : 3000)) rows.push_back(row);
  QTextStream(stdout) << markdownTable(rows);
  return 0;
}
