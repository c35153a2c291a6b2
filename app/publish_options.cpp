#include "publish_options.h"

#include <QStandardPaths>

#include "option_values.h"

namespace varendal {

namespace {

// Declaring and reading share these names, so the two cannot drift apart in spelling.
const QString kMqtt = QStringLiteral("mqtt");
const QString kMqttAuth = QStringLiteral("mqtt-auth");
const QString kMqttCa = QStringLiteral("mqtt-ca");
const QString kMqttQueue = QStringLiteral("mqtt-queue");
const QString kMqttQueueMb = QStringLiteral("mqtt-queue-mb");
const QString kAlarm = QStringLiteral("alarm");
const QString kStaleS = QStringLiteral("stale-s");

// 1 << 20 is 1048576 MiB, or 1 TiB, which fits an int, so the narrowing of the accepted value
// loses nothing.
constexpr qint64 kQueueMbLimit = qint64(1) << 20;
// One day in seconds.
constexpr qint64 kStaleSecondsLimit = 86400;

}  // namespace

// The defaults named in these texts are only words. When --mqtt-queue-mb or --stale-s is absent,
// readPublishOptions leaves the field alone and the struct's initial value stands.
void describePublishOptions(QCommandLineParser& parser) {
  parser.addOption({kMqtt,
                    QStringLiteral("Publish every frame, the alarms, health and status to the "
                                   "MQTT broker at HOST (port 1883 unless given)."),
                    QStringLiteral("HOST[:PORT]")});
  parser.addOption({kMqttAuth,
                    QStringLiteral("Log in to the broker with the user name on line 1 and the "
                                   "password on line 2 of FILE, readable by its owner only."),
                    QStringLiteral("FILE")});
  parser.addOption({kMqttCa, QStringLiteral("Reach the broker over TLS, checked against this CA."),
                    QStringLiteral("FILE")});
  parser.addOption({kMqttQueue,
                    QStringLiteral("Directory where messages wait for the broker (default: "
                                   "mqtt-queue in the --record directory, else in the "
                                   "program's data directory)."),
                    QStringLiteral("DIR")});
  parser.addOption({kMqttQueueMb,
                    QStringLiteral("Drop the oldest waiting messages past N MiB (default 512)."),
                    QStringLiteral("N")});
  parser.addOption({kAlarm,
                    QStringLiteral("Alarm limits in degrees and their hysteresis, e.g. "
                                   "x=0.50,y=0.50,tilt=0.60,hyst=0.05; any of them."),
                    QStringLiteral("LIMITS")});
  parser.addOption({kStaleS,
                    QStringLiteral("Alarm when output is asked and no frame came for N seconds "
                                   "(default 5)."),
                    QStringLiteral("N")});
}

std::optional<QString> readPublishOptions(const QCommandLineParser& parser,
                                          const QString& recordDirectory, const QString& station,
                                          PublishSettings& settings) {
  if (!parser.isSet(kMqtt)) {
    for (const QString& name : {kMqttAuth, kMqttCa, kMqttQueue, kMqttQueueMb, kAlarm, kStaleS}) {
      if (parser.isSet(name)) return QStringLiteral("--%1 needs --mqtt HOST[:PORT].").arg(name);
    }
    return std::nullopt;
  }
  settings.enabled = true;
  PublisherOptions& options = settings.publisher;
  options.station = station;
  const QString broker = parser.value(kMqtt);
  const auto address = brokerAddress(broker);
  if (address) {
    options.host = address->first;
    options.port = address->second;
  }
  if (!address) {
    return QStringLiteral(
               "--mqtt expects HOST or HOST:PORT with a port from 1 to 65535; got "
               "'%1'.")
        .arg(broker);
  }
  if (parser.isSet(kMqttAuth)) {
    const CredentialsLoad load = loadCredentials(parser.value(kMqttAuth));
    if (!load.credentials) return QStringLiteral("--mqtt-auth: %1").arg(load.error);
    options.credentials = load.credentials;
  }
  if (parser.isSet(kMqttCa)) {
    const QString ca = parser.value(kMqttCa);
    if (ca.isEmpty()) return QStringLiteral("--mqtt-ca expects a CA file.");
    options.caFile = absolutePath(ca);
  }
  if (parser.isSet(kMqttQueue)) {
    const QString queue = parser.value(kMqttQueue);
    if (queue.isEmpty()) return QStringLiteral("--mqtt-queue expects a directory.");
    options.queueDirectory = absolutePath(queue);
  } else if (!recordDirectory.isEmpty()) {
    options.queueDirectory = recordDirectory + QStringLiteral("/mqtt-queue");
  } else {
    options.queueDirectory = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                             QStringLiteral("/mqtt-queue");
  }
  if (parser.isSet(kMqttQueueMb)) {
    const QString value = parser.value(kMqttQueueMb);
    const auto mb = wholeNumber(value, 1, kQueueMbLimit);
    if (!mb) {
      return QStringLiteral(
                 "--mqtt-queue-mb expects a whole number of MiB from 1 to %1; got "
                 "'%2'.")
          .arg(kQueueMbLimit)
          .arg(value);
    }
    options.queueLimitMiB = int(*mb);
  }
  if (parser.isSet(kAlarm)) {
    const QString value = parser.value(kAlarm);
    const AlarmThresholdsParse parse = parseAlarmThresholds(value.toStdString());
    if (!parse.ok()) {
      return QStringLiteral(
                 "--alarm expects limits such as x=0.50,y=0.50,tilt=0.60,hyst=0.05: "
                 "%1")
          .arg(QString::fromStdString(parse.error));
    }
    settings.thresholds = parse.thresholds;
  }
  if (parser.isSet(kStaleS)) {
    const QString value = parser.value(kStaleS);
    const auto seconds = wholeNumber(value, 1, kStaleSecondsLimit);
    if (!seconds) {
      return QStringLiteral("--stale-s expects a whole number of seconds from 1 to %1; got '%2'.")
          .arg(kStaleSecondsLimit)
          .arg(value);
    }
    settings.thresholds.staleMs = *seconds * 1000;
  }
  return std::nullopt;
}

}  // namespace varendal
