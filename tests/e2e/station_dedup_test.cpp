// A station of two lines run as a program, as a service runs it: a streaming sensor and a bus
// of four on pseudo-terminals, its broker reached through a relay the test can cut. A consumer
// that keeps one message per (topic, run, n) must end with exactly the record's rows, after an
// outage, a SIGKILL and a restart, and a clean stop with messages still queued.
#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <map>
#include <set>
#include <tuple>

#include "mosquitto_broker.h"
#include "mqtt_test_subscriber.h"
#include "pty_bus.h"
#include "pty_sensor.h"
#include "run_claim.h"
#include "tcp_cut_proxy.h"
#include "wait_for.h"

namespace varendal {
namespace {

using Key = std::tuple<std::string, long long, long long>;  // topic, run, n

constexpr int kLongMs = 90000;

QString stationProgram() {
  return QCoreApplication::applicationDirPath() + QStringLiteral("/../../app/varendal-station");
}

QStringList lines(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

// Every row of the record as the key its message carries: each record file belongs to one run,
// which the start event of its events file names.
std::set<Key> recordKeys(const QString& directory, const std::map<QString, QString>& topicOfDevice,
                         std::size_t* rows = nullptr) {
  std::set<Key> keys;
  std::size_t count = 0;
  const QDir dir(directory);
  for (const QString& name : dir.entryList({QStringLiteral("*.csv")}, QDir::Files)) {
    if (name.endsWith(QLatin1String("-events.csv"))) continue;
    const QString events = dir.filePath(name.chopped(4) + QStringLiteral("-events.csv"));
    long long run = -1;
    for (const QString& line : lines(events)) {
      const auto match = QRegularExpression(QStringLiteral(",start,.* run (\\d+)")).match(line);
      if (match.hasMatch()) run = match.captured(1).toLongLong();
    }
    const QStringList rowLines = lines(dir.filePath(name));
    for (qsizetype i = 1; i < rowLines.size(); ++i) {
      const QStringList f = rowLines[i].split(u',');
      if (f.size() < 9) continue;
      const auto topic = topicOfDevice.find(f[1]);
      const QString sensor = topic == topicOfDevice.end() ? QStringLiteral("?") : topic->second;
      const QString leaf = sensor.isEmpty() || sensor.endsWith(u'-') ? sensor + f[2] : sensor;
      keys.emplace(QStringLiteral("varendal/e2e/%1/measurement").arg(leaf).toStdString(), run,
                   f[8].toLongLong());
      ++count;
    }
  }
  if (rows) *rows = count;
  return keys;
}

std::set<Key> consumerKeys(const MqttTestSubscriber& consumer, std::size_t* messages = nullptr) {
  std::set<Key> keys;
  std::size_t count = 0;
  for (const MqttTestSubscriber::Message& m : consumer.messages()) {
    if (!QString::fromStdString(m.topic).endsWith(QLatin1String("/measurement"))) continue;
    const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(m.payload)).object();
    keys.emplace(m.topic, o.value(QLatin1String("run")).toInteger(-1),
                 o.value(QLatin1String("n")).toInteger(-1));
    ++count;
  }
  if (messages) *messages = count;
  return keys;
}

class StationRun {
 public:
  explicit StationRun(const QString& config, const QProcessEnvironment& environment =
                                                 QProcessEnvironment::systemEnvironment()) {
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.setProcessEnvironment(environment);
    m_process.start(stationProgram(), {QStringLiteral("--config"), config});
  }
  ~StationRun() {
    if (m_process.state() != QProcess::NotRunning) {
      m_process.kill();
      m_process.waitForFinished(10000);
    }
  }
  bool started() { return m_process.waitForStarted(10000); }
  void signal(int number) { ::kill(pid_t(m_process.processId()), number); }
  bool endedWith(int code) {
    if (!waitFor([&] { return m_process.state() == QProcess::NotRunning; }, kLongMs)) return false;
    return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == code;
  }
  bool killed() {
    return waitFor([&] { return m_process.state() == QProcess::NotRunning; }, kLongMs);
  }
  QString output() { return QString::fromLocal8Bit(m_process.readAll()); }

 private:
  QProcess m_process;
};

TEST(StationDedup, AConsumerKeepingOneMessagePerTopicRunAndNHoldsExactlyTheRecordsRows) {
  if (!MosquittoBroker::installed()) GTEST_SKIP() << MosquittoBroker::kMissing;
  if (!QFileInfo(stationProgram()).isExecutable()) GTEST_SKIP() << "varendal-station not built";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QDir().mkpath(dir.filePath(QStringLiteral("broker")));
  MosquittoBroker broker(dir.filePath(QStringLiteral("broker")));
  ASSERT_TRUE(broker.start()) << broker.log().toStdString();
  // The consumer stays connected throughout; only the station's way to the broker is cut.
  MqttTestSubscriber consumer(broker.port(), {"varendal/e2e/#"});
  ASSERT_TRUE(waitFor([&] { return consumer.subscriptions() >= 1; }, kLongMs));
  TcpCutProxy relay(quint16(broker.port()));

  const QString east = dir.filePath(QStringLiteral("east"));
  const QString busLink = dir.filePath(QStringLiteral("bus"));
  auto sensor = std::make_unique<PtySensor>(SensorSettings{}, east.toStdString());
  ASSERT_TRUE(sensor->start().ok());
  BusSettings busSettings;
  busSettings.addresses = {1, 2, 3, 4};
  busSettings.baud = 38400;
  auto bus = std::make_unique<PtyBus>(busSettings, busLink.toStdString());
  ASSERT_TRUE(bus->start().ok());
  // Both sensors answer at address 2: their topics must still differ.
  // The symlinks go with the sensors: their targets are taken now.
  std::map<QString, QString> topicOfDevice = {
      {east, QStringLiteral("east-")},
      {QFileInfo(east).symLinkTarget(), QStringLiteral("east-")},
      {busLink, QStringLiteral("bus1-")},
      {QFileInfo(busLink).symLinkTarget(), QStringLiteral("bus1-")}};

  const QString record = dir.filePath(QStringLiteral("record"));
  const QString config = dir.filePath(QStringLiteral("station.conf"));
  {
    QFile file(config);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("[station]\nname = e2e\nrecord = %1\nstatus_interval_s = 5\n\n"
                              "[mqtt]\nhost = 127.0.0.1\nport = %2\n\n"
                              "[line.east]\nport = %3\nbaud = 9600\nspeed = 5\naddress = 2\n\n"
                              "[line.bus1]\nport = %4\nbaud = 38400\nbus = 1-4\n")
                   .arg(record)
                   .arg(relay.port())
                   .arg(east, busLink)
                   .toUtf8());
  }
  std::size_t rows = 0;
  const auto rowsReach = [&](std::size_t atLeast) {
    return waitFor(
        [&] {
          recordKeys(record, topicOfDevice, &rows);
          return rows >= atLeast;
        },
        kLongMs);
  };

  const auto allDelivered = [&] {
    return waitFor(
        [&] {
          const std::set<Key> want = recordKeys(record, topicOfDevice);
          const std::set<Key> got = consumerKeys(consumer);
          return std::includes(got.begin(), got.end(), want.begin(), want.end());
        },
        kLongMs);
  };
  {
    StationRun run(config);
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(rowsReach(150)) << run.output().toStdString();
    // An outage: what is read meanwhile waits in the queue.
    relay.setOpen(false);
    ASSERT_TRUE(rowsReach(rows + 150));
    relay.setOpen(true);
    ASSERT_TRUE(rowsReach(rows + 100));
    // The sensors fall silent and everything read reaches the consumer; the kill then finds
    // the queue's acknowledged mark behind, so the restart sends some again.
    sensor.reset();
    for (const std::uint8_t a : busSettings.addresses) bus->mute(a, true);
    ASSERT_TRUE(allDelivered());
    run.signal(SIGKILL);
    ASSERT_TRUE(run.killed());
  }
  sensor = std::make_unique<PtySensor>(SensorSettings{}, east.toStdString());
  ASSERT_TRUE(sensor->start().ok());
  topicOfDevice[QFileInfo(east).symLinkTarget()] = QStringLiteral("east-");
  for (const std::uint8_t a : busSettings.addresses) bus->mute(a, false);
  {
    StationRun run(config);
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(rowsReach(rows + 150)) << run.output().toStdString();
    // A clean stop while the broker cannot be reached: the queue keeps what was not sent.
    relay.setOpen(false);
    ASSERT_TRUE(rowsReach(rows + 100));
    run.signal(SIGTERM);
    ASSERT_TRUE(run.endedWith(0)) << run.output().toStdString();
  }
  relay.setOpen(true);
  // Started once more with no sensor left to read, so everything queued goes out.
  sensor.reset();
  bus.reset();
  const std::set<Key> expected = recordKeys(record, topicOfDevice, &rows);
  StationRun drain(config);
  ASSERT_TRUE(drain.started());
  std::size_t messages = 0;
  const bool delivered = waitFor(
      [&] {
        const std::set<Key> got = consumerKeys(consumer, &messages);
        return std::includes(got.begin(), got.end(), expected.begin(), expected.end());
      },
      kLongMs);
  drain.signal(SIGTERM);
  ASSERT_TRUE(drain.endedWith(0));
  const std::set<Key> got = consumerKeys(consumer, &messages);
  const std::set<Key> after = recordKeys(record, topicOfDevice, &rows);
  EXPECT_TRUE(delivered) << expected.size() << " rows, " << got.size() << " kept";
  EXPECT_EQ(got, after) << "rows " << after.size() << ", kept " << got.size() << " of " << messages
                        << " messages";
  EXPECT_EQ(after.size(), rows) << "every row's key is its own";
}

// Killed again and again while it reads, its queue's syncs slow (the publisher's thread then
// waits while measurements are handed over): every row the record holds still reaches the
// broker, and one message beyond the record per kill at most, the reading whose row the kill
// stopped.
TEST(StationDedup, EveryRowRecordedBeforeEachKillReachesTheBroker) {
  if (!MosquittoBroker::installed()) GTEST_SKIP() << MosquittoBroker::kMissing;
  if (!QFileInfo(stationProgram()).isExecutable()) GTEST_SKIP() << "varendal-station not built";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QDir().mkpath(dir.filePath(QStringLiteral("broker")));
  MosquittoBroker broker(dir.filePath(QStringLiteral("broker")));
  ASSERT_TRUE(broker.start()) << broker.log().toStdString();
  MqttTestSubscriber consumer(broker.port(), {"varendal/e2e/#"});
  ASSERT_TRUE(waitFor([&] { return consumer.subscriptions() >= 1; }, kLongMs));

  const QString east = dir.filePath(QStringLiteral("east"));
  const QString record = dir.filePath(QStringLiteral("record"));
  const QString config = dir.filePath(QStringLiteral("station.conf"));
  {
    QFile file(config);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("[station]\nname = e2e\nrecord = %1\n\n"
                              "[mqtt]\nhost = 127.0.0.1\nport = %2\n\n"
                              "[line.east]\nport = %3\nbaud = 9600\nspeed = 5\naddress = 2\n")
                   .arg(record)
                   .arg(broker.port())
                   .arg(east)
                   .toUtf8());
  }
  QProcessEnvironment slowDisk = QProcessEnvironment::systemEnvironment();
  slowDisk.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(VARENDAL_SLOW_CALLS));
  slowDisk.insert(QStringLiteral("VARENDAL_SLOW_FDATASYNC_MS"), QStringLiteral("400"));
  slowDisk.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("verify_asan_link_order=0"));

  std::map<QString, QString> topicOfDevice = {{east, QStringLiteral("")}};
  std::unique_ptr<PtySensor> sensor;
  std::size_t rows = 0;
  constexpr int kKills = 12;
  for (int kill = 0; kill < kKills; ++kill) {
    SCOPED_TRACE(kill);
    // A sensor of its own for each run: a killed reader may leave its port held.
    sensor = std::make_unique<PtySensor>(SensorSettings{}, east.toStdString());
    ASSERT_TRUE(sensor->start().ok());
    topicOfDevice[QFileInfo(east).symLinkTarget()] = QString();
    StationRun run(config, slowDisk);
    ASSERT_TRUE(run.started());
    const std::size_t before = rows;
    // On into the run by a different count of rows each time, so the kills fall anywhere.
    ASSERT_TRUE(waitFor(
        [&] {
          recordKeys(record, topicOfDevice, &rows);
          return rows >= before + 40 + std::size_t(kill * 7 % 23);
        },
        kLongMs))
        << run.output().toStdString();
    run.signal(SIGKILL);
    ASSERT_TRUE(run.killed());
  }
  sensor.reset();
  // Once more with nothing to read, so that everything queued goes out.
  const std::set<Key> recorded = recordKeys(record, topicOfDevice, &rows);
  StationRun drain(config);
  ASSERT_TRUE(drain.started());
  // Up and connected before it is told to stop, so the stop meets its handlers.
  QString said;
  ASSERT_TRUE(waitFor(
      [&] {
        said += drain.output();
        return said.contains(QStringLiteral("mqtt connected"));
      },
      kLongMs))
      << said.toStdString();
  const bool delivered = waitFor(
      [&] {
        const std::set<Key> got = consumerKeys(consumer);
        return std::includes(got.begin(), got.end(), recorded.begin(), recorded.end());
      },
      kLongMs);
  drain.signal(SIGTERM);
  ASSERT_TRUE(drain.endedWith(0)) << (said + drain.output()).toStdString();
  const std::set<Key> got = consumerKeys(consumer);
  std::vector<Key> missing;
  std::set_difference(recorded.begin(), recorded.end(), got.begin(), got.end(),
                      std::back_inserter(missing));
  EXPECT_TRUE(delivered && missing.empty())
      << missing.size() << " of " << recorded.size() << " rows never reached the broker";
  // Beyond the record only the reading after a run's last row, whose row the kill stopped.
  std::map<long long, long long> lastRow;
  for (const Key& k : recorded)
    lastRow[std::get<1>(k)] = std::max(lastRow[std::get<1>(k)], std::get<2>(k));
  for (const Key& k : got) {
    if (recorded.contains(k)) continue;
    EXPECT_EQ(std::get<2>(k), lastRow[std::get<1>(k)] + 1)
        << "run " << std::get<1>(k) << " n " << std::get<2>(k) << " is not in the record";
  }
  std::set<long long> runs;
  for (const Key& k : recorded) runs.insert(std::get<1>(k));
  EXPECT_EQ(runs.size(), std::size_t(kKills)) << "each run has its own id";
}

// Two stations of one name with their own record (and so their own state) on one broker: the
// second is told which run is live there and exits 1; the first goes on, still "online".
TEST(StationDedup, ASecondStationOfTheSameNameOnTheBrokerExitsNamingTheFirst) {
  if (!MosquittoBroker::installed()) GTEST_SKIP() << MosquittoBroker::kMissing;
  if (!QFileInfo(stationProgram()).isExecutable()) GTEST_SKIP() << "varendal-station not built";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QDir().mkpath(dir.filePath(QStringLiteral("broker")));
  MosquittoBroker broker(dir.filePath(QStringLiteral("broker")));
  ASSERT_TRUE(broker.start()) << broker.log().toStdString();
  MqttTestSubscriber consumer(broker.port(), {"varendal/e2e/#"});
  ASSERT_TRUE(waitFor([&] { return consumer.subscriptions() >= 1; }, kLongMs));
  const QString east = dir.filePath(QStringLiteral("east"));
  PtySensor sensor(SensorSettings{}, east.toStdString());
  ASSERT_TRUE(sensor.start().ok());
  const auto configFor = [&](const char* name) {
    const QString config = dir.filePath(QStringLiteral("%1.conf").arg(QLatin1String(name)));
    QFile file(config);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("[station]\nname = e2e\nrecord = %1\n\n"
                              "[mqtt]\nhost = 127.0.0.1\nport = %2\n\n"
                              "[line.east]\nport = %3\nbaud = 9600\naddress = 2\n")
                   .arg(dir.filePath(QLatin1String(name)))
                   .arg(broker.port())
                   .arg(east)
                   .toUtf8());
    return config;
  };
  StationRun first(configFor("first"));
  ASSERT_TRUE(first.started());
  ASSERT_TRUE(waitFor([&] { return consumer.count("varendal/e2e/status/run") >= 1; }, kLongMs));
  const auto claim = parseRunClaim(consumer.payloads("varendal/e2e/status/run").back());
  ASSERT_TRUE(claim);

  StationRun second(configFor("second"));
  ASSERT_TRUE(second.started());
  ASSERT_TRUE(second.endedWith(1));
  const QString said = second.output();
  EXPECT_TRUE(said.contains(QStringLiteral("another station \"e2e\" is live on broker "
                                           "127.0.0.1:%1: run %2, pid %3 on host ")
                                .arg(broker.port())
                                .arg(claim->run)
                                .arg(claim->pid)))
      << said.toStdString();
  EXPECT_EQ(consumer.payloads("varendal/e2e/status"), std::vector<std::string>{"online"});
  EXPECT_EQ(consumer.count("varendal/e2e/status/run"), 1u);
  first.signal(SIGTERM);
  ASSERT_TRUE(first.endedWith(0)) << first.output().toStdString();
}

}  // namespace
}  // namespace varendal
