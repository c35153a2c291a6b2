// A station of a streaming sensor and a bus of three, run as a program, whose two devices
// vanish for twice the stale limit and come back, with a broker, a Prometheus scraping every
// second and the station's stderr all watching. A loss means the same on both kinds of line,
// and the figures tell what happened: one stale raised and one cleared per sensor, counters
// that never go down, no rate for a lost line.
#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <memory>

#include "mosquitto_broker.h"
#include "mqtt_test_subscriber.h"
#include "prometheus_server.h"
#include "pty_bus.h"
#include "pty_sensor.h"
#include "wait_for.h"

namespace varendal {
namespace {

constexpr int kLongMs = 90000;
constexpr int kStaleS = 2;

const QStringList kSensors = {QStringLiteral("east-2"), QStringLiteral("bus1-1"),
                              QStringLiteral("bus1-2"), QStringLiteral("bus1-3")};
const QStringList kBusSensors = {QStringLiteral("bus1-1"), QStringLiteral("bus1-2"),
                                 QStringLiteral("bus1-3")};

QString stationProgram() {
  return QCoreApplication::applicationDirPath() + QStringLiteral("/../../app/varendal-station");
}

QStringList eventLines(const QString& directory) {
  QStringList lines;
  for (const QFileInfo& f : QDir(directory).entryInfoList({QStringLiteral("*-events.csv")})) {
    QFile file(f.filePath());
    if (file.open(QIODevice::ReadOnly))
      lines << QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
  }
  return lines;
}

// "raised" and "cleared" of the sensor's stale alarm, in the order of the record's events.
QStringList staleInEvents(const QString& directory, const QString& sensor) {
  static const QRegularExpression kStale(
      QStringLiteral(",alarm,sensor (\\S+) address \\d+ stale (raised|cleared) "));
  QStringList states;
  for (const QString& line : eventLines(directory)) {
    const QRegularExpressionMatch m = kStale.match(line);
    if (m.hasMatch() && m.captured(1) == sensor) states << m.captured(2);
  }
  return states;
}

QStringList staleOnTopic(const MqttTestSubscriber& consumer, const QString& sensor) {
  QStringList states;
  const std::string topic = QStringLiteral("varendal/e2e/%1/alarm/stale").arg(sensor).toStdString();
  for (const std::string& payload : consumer.payloads(topic)) {
    states << QJsonDocument::fromJson(QByteArray::fromStdString(payload))
                  .object()
                  .value(QLatin1String("state"))
                  .toString();
  }
  return states;
}

// The values of an instant query's vector, by the sensor label (or "" without one).
std::map<QString, double> vectorOf(const PrometheusServer& prometheus, const QString& query) {
  std::map<QString, double> values;
  const std::optional<QJsonObject> data = prometheus.query(query);
  if (!data) return values;
  for (const QJsonValue& r : data->value(QLatin1String("result")).toArray()) {
    const QJsonObject o = r.toObject();
    const QJsonObject metric = o.value(QLatin1String("metric")).toObject();
    const QString key = metric.value(QLatin1String("__name__")).toString() + u'/' +
                        metric.value(QLatin1String("line")).toString() + u'/' +
                        metric.value(QLatin1String("sensor")).toString();
    values[key] = o.value(QLatin1String("value")).toArray().at(1).toString().toDouble();
  }
  return values;
}

TEST(StationOutage, BothLinesLostAndBackTellOneStalePerSensorAndCountersThatNeverGoDown) {
  if (!MosquittoBroker::installed()) GTEST_SKIP() << MosquittoBroker::kMissing;
  if (!PrometheusServer::installed()) GTEST_SKIP() << PrometheusServer::kMissing;
  if (!QFileInfo(stationProgram()).isExecutable()) GTEST_SKIP() << "varendal-station not built";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QDir().mkpath(dir.filePath(QStringLiteral("broker")));
  QDir().mkpath(dir.filePath(QStringLiteral("prometheus")));
  MosquittoBroker broker(dir.filePath(QStringLiteral("broker")));
  ASSERT_TRUE(broker.start()) << broker.log().toStdString();
  MqttTestSubscriber consumer(broker.port(), {"varendal/e2e/+/alarm/stale"});
  ASSERT_TRUE(waitFor([&] { return consumer.subscriptions() >= 1; }, kLongMs));

  const QString east = dir.filePath(QStringLiteral("east"));
  const QString busLink = dir.filePath(QStringLiteral("bus"));
  BusSettings busSettings;
  busSettings.addresses = {1, 2, 3};
  busSettings.baud = 38400;
  auto sensor = std::make_unique<PtySensor>(SensorSettings{}, east.toStdString());
  ASSERT_TRUE(sensor->start().ok());
  auto bus = std::make_unique<PtyBus>(busSettings, busLink.toStdString());
  ASSERT_TRUE(bus->start().ok());

  const QString record = dir.filePath(QStringLiteral("record"));
  const QString config = dir.filePath(QStringLiteral("station.conf"));
  {
    QFile file(config);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("[station]\nname = e2e\nrecord = %1\nstatus_interval_s = 1\n\n"
                              "[mqtt]\nhost = 127.0.0.1\nport = %2\nstale_s = %3\n\n"
                              "[http]\nlisten = 127.0.0.1:0\n\n"
                              "[line.east]\nport = %4\nbaud = 9600\nspeed = 5\naddress = 2\n\n"
                              "[line.bus1]\nport = %5\nbaud = 38400\nbus = 1-3\n")
                   .arg(record)
                   .arg(broker.port())
                   .arg(kStaleS)
                   .arg(east, busLink)
                   .toUtf8());
  }
  QProcess station;
  station.setProcessChannelMode(QProcess::MergedChannels);
  station.start(stationProgram(), {QStringLiteral("--config"), config});
  ASSERT_TRUE(station.waitForStarted(10000));
  QString output;
  const auto readOutput = [&] {
    output += QString::fromLocal8Bit(station.readAll());
    return output;
  };
  static const QRegularExpression kUrl(QStringLiteral("metrics on http://127\\.0\\.0\\.1:(\\d+)/"));
  ASSERT_TRUE(waitFor([&] { return kUrl.match(readOutput()).hasMatch(); }, kLongMs))
      << output.toStdString();
  const quint16 httpPort = quint16(kUrl.match(output).captured(1).toUInt());
  PrometheusServer prometheus(dir.filePath(QStringLiteral("prometheus")));
  ASSERT_TRUE(prometheus.start(httpPort)) << prometheus.log().toStdString();
  const auto scraped = [&](const QString& condition) {
    return waitFor([&] { return !vectorOf(prometheus, condition).empty(); }, kLongMs);
  };
  // Every sensor counted by a scrape before the outage.
  ASSERT_TRUE(scraped(QStringLiteral("count(varendal_frames_accepted_total > 5) == 4")));

  sensor.reset();
  bus.reset();
  QElapsedTimer away;
  away.start();
  ASSERT_TRUE(waitFor(
      [&] {
        readOutput();
        return std::all_of(kSensors.begin(), kSensors.end(), [&](const QString& s) {
          return staleInEvents(record, s) == QStringList{QStringLiteral("raised")};
        });
      },
      kLongMs))
      << output.toStdString();
  // Lost lines scraped, and as long as twice the stale limit.
  ASSERT_TRUE(scraped(QStringLiteral("count(varendal_line_up == 0) == 2")));
  ASSERT_TRUE(waitFor([&] { return away.elapsed() >= 2 * kStaleS * 1000; }, kLongMs));

  sensor = std::make_unique<PtySensor>(SensorSettings{}, east.toStdString());
  ASSERT_TRUE(sensor->start().ok());
  bus = std::make_unique<PtyBus>(busSettings, busLink.toStdString());
  ASSERT_TRUE(bus->start().ok());
  const auto clearedEverywhere = [&] {
    readOutput();
    return std::all_of(kSensors.begin(), kSensors.end(), [&](const QString& s) {
      return staleInEvents(record, s) ==
                 QStringList{QStringLiteral("raised"), QStringLiteral("cleared")} &&
             staleOnTopic(consumer, s).size() >= 3;
    });
  };
  ASSERT_TRUE(waitFor(clearedEverywhere, kLongMs)) << output.toStdString();
  // Counted after the reconnect by a scrape, on both lines.
  ASSERT_TRUE(scraped(QStringLiteral("count(varendal_line_reconnects_total == 1) == 2")));
  const QString pollsOverFrames = QStringLiteral(
      "min_over_time((varendal_bus_polls_sent_total - varendal_frames_accepted_total)[10m:1s])");
  const std::map<QString, double> margin = vectorOf(prometheus, pollsOverFrames);
  // Every counter the station has, each asked on its own: resets() drops the name.
  std::map<QString, std::map<QString, double>> resets;
  for (const auto& [series, count] : vectorOf(
           prometheus, QStringLiteral("count by (__name__) ({__name__=~\"varendal_.+_total\"})"))) {
    const QString name = series.section(u'/', 0, 0);
    resets[name] = vectorOf(prometheus, QStringLiteral("resets(%1[10m])").arg(name));
  }
  station.terminate();
  ASSERT_TRUE(station.waitForFinished(kLongMs));
  readOutput();

  for (const QString& s : kSensors) {
    SCOPED_TRACE(s.toStdString());
    EXPECT_EQ(staleInEvents(record, s),
              (QStringList{QStringLiteral("raised"), QStringLiteral("cleared")}));
    // After the present state published at the start: one raise, one clear.
    EXPECT_EQ(staleOnTopic(consumer, s),
              (QStringList{QStringLiteral("cleared"), QStringLiteral("raised"),
                           QStringLiteral("cleared")}));
  }
  // Every counter of every sensor and line, none reset within the run.
  EXPECT_GE(resets.size(), 7u);
  for (const auto& [name, series] : resets) {
    EXPECT_FALSE(series.empty()) << name.toStdString();
    for (const auto& [labels, count] : series)
      EXPECT_EQ(count, 0) << name.toStdString() << labels.toStdString();
  }
  ASSERT_EQ(margin.size(), 3u);
  for (const auto& [series, least] : margin) EXPECT_GE(least, 0) << series.toStdString();

  // The status line: never a rate for a lost line, never an impossible one.
  static const QRegularExpression kStatus(
      QStringLiteral("status: (\\d+) frames accepted, (\\d+\\.\\d) frames/s;"));
  static const QRegularExpression kBusPart(
      QStringLiteral("bus1: \\d+ reconnects; bus([^;]*?)(?:, mqtt|;|$)"));
  static const QRegularExpression kRate(QStringLiteral(" (\\d+\\.\\d)/s"));
  int lostStatus = 0;
  int shown = 0;
  quint64 lastFrames = 0;
  bool busLost = false;
  bool eastLost = false;
  for (const QString& line : output.split(u'\n')) {
    if (!line.contains(QStringLiteral("status:"))) {
      if (line.contains(QStringLiteral(" lost"))) {
        busLost = busLost || line.contains(QStringLiteral("bus1: "));
        eastLost = eastLost || line.contains(QStringLiteral("east: "));
      }
      if (line.contains(QStringLiteral(" reconnected"))) {
        busLost = busLost && !line.contains(QStringLiteral("bus1: "));
        eastLost = eastLost && !line.contains(QStringLiteral("east: "));
      }
    }
    const QRegularExpressionMatch m = kStatus.match(line);
    if (!m.hasMatch()) continue;
    ++shown;
    const quint64 frames = m.captured(1).toULongLong();
    EXPECT_GE(frames, lastFrames) << line.toStdString();
    lastFrames = frames;
    EXPECT_LT(m.captured(2).toDouble(), 1000.0) << line.toStdString();
    // Both lines lost: no rate at all.
    if (busLost && eastLost) {
      EXPECT_EQ(m.captured(2), QStringLiteral("0.0")) << line.toStdString();
    }
    const QString busPart = kBusPart.match(line).captured(1);
    EXPECT_FALSE(busPart.isEmpty()) << line.toStdString();
    if (busLost) {
      ++lostStatus;
      EXPECT_FALSE(kRate.match(busPart).hasMatch()) << line.toStdString();
    }
    for (auto r = kRate.globalMatch(busPart); r.hasNext();)
      EXPECT_LT(r.next().captured(1).toDouble(), 1000.0) << line.toStdString();
  }
  EXPECT_GT(shown, 4) << output.toStdString();
  EXPECT_GT(lostStatus, 0) << output.toStdString();
}

}  // namespace
}  // namespace varendal
