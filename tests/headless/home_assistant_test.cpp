// The station with Home Assistant's discovery on a broker of the test's own, read by a paho
// client as Home Assistant reads it: the configs' fields, and at most one state a second per
// sensor while the sensor sends fifty frames a second.
#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include "mosquitto_broker.h"
#include "wait_for.h"

namespace varendal {
namespace {

// Debian's own interpreter, where python3-paho-mqtt installs.
const QString kPython = QStringLiteral("/usr/bin/python3");
const QString kState = QStringLiteral("varendal/ha/2/state");

bool pahoInstalled() {
  QProcess probe;
  probe.start(kPython, {QStringLiteral("-c"), QStringLiteral("import paho.mqtt.client")});
  return probe.waitForFinished(kWaitMs) && probe.exitStatus() == QProcess::NormalExit &&
         probe.exitCode() == 0;
}

class HomeAssistantDiscovery : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!MosquittoBroker::installed()) GTEST_SKIP() << MosquittoBroker::kMissing;
    if (!pahoInstalled()) GTEST_SKIP() << "python3-paho-mqtt is not installed";
    ASSERT_TRUE(m_dir.isValid());
    ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("broker")));
    m_broker = std::make_unique<MosquittoBroker>(m_dir.filePath(QStringLiteral("broker")));
    ASSERT_TRUE(m_broker->start());
  }
  void TearDown() override {
    for (QProcess* process : {&m_program, &m_consumer}) {
      if (process->state() == QProcess::NotRunning) continue;
      process->kill();
      process->waitForFinished(kWaitMs);
    }
    if (HasFailure()) {
      std::fprintf(stderr, "program:\n%s\nconsumer:\n%s\n",
                   m_program.readAllStandardError().constData(), m_consumerErr.constData());
    }
  }
  QString stationFile() {
    const QString path = m_dir.filePath(QStringLiteral("ha.conf"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("[station]\nname = ha\nrecord = record\n"
                              "[mqtt]\nhost = 127.0.0.1\nport = %1\nhome_assistant = true\n"
                              "[line.pier]\nport = 1\nspeed = 5\nalarm = x=0.50\n")
                   .arg(m_broker->port())
                   .toUtf8());
    return path;
  }

  QTemporaryDir m_dir;
  std::unique_ptr<MosquittoBroker> m_broker;
  QProcess m_program;
  QProcess m_consumer;
  QByteArray m_consumerErr;
};

TEST_F(HomeAssistantDiscovery, ConfigsCarryWhatDiscoveryReadsAndTheStateComesOnceASecond) {
  constexpr int kStates = 4;
  m_consumer.start(kPython, {QStringLiteral(VARENDAL_HA_CONSUMER),
                             QString::number(m_broker->port()), QStringLiteral("ha"),
                             QString::number(kStates), QString::number(kWaitMs / 1000), kState});
  ASSERT_TRUE(waitFor([&] {
    m_consumerErr += m_consumer.readAllStandardError();
    return m_consumerErr.contains("subscribed") || m_consumer.state() == QProcess::NotRunning;
  }));
  ASSERT_TRUE(m_consumerErr.contains("subscribed"));
  m_program.start(QStringLiteral(VARENDAL_PROGRAM),
                  {QStringLiteral("--headless"), QStringLiteral("--simulate"),
                   QStringLiteral("--config"), stationFile()});
  ASSERT_TRUE(waitFor([&] { return m_consumer.state() == QProcess::NotRunning; }));
  ASSERT_EQ(m_consumer.exitCode(), 0);
  const QJsonObject seen = QJsonDocument::fromJson(m_consumer.readAllStandardOutput()).object();

  // The sensor's values, read off its state topic.
  const QJsonObject configs = seen.value("configs").toObject();
  for (const char* value : {"x", "y", "tilt"}) {
    SCOPED_TRACE(value);
    const QString topic = QStringLiteral("homeassistant/sensor/varendal_ha/2_%1/config").arg(value);
    ASSERT_TRUE(configs.contains(topic)) << QJsonDocument(configs).toJson().toStdString();
    const QJsonObject config =
        QJsonDocument::fromJson(configs.value(topic).toArray().last().toString().toUtf8()).object();
    EXPECT_EQ(config.value("unique_id").toString(), QStringLiteral("varendal_ha_2_%1").arg(value));
    EXPECT_EQ(config.value("state_topic").toString(), kState);
    EXPECT_EQ(config.value("value_template").toString(),
              QStringLiteral("{{ value_json.%1 }}").arg(value));
    EXPECT_EQ(config.value("device").toObject().value("identifiers").toArray(),
              QJsonArray{"varendal_ha"});
    EXPECT_EQ(config.value("availability").toArray().first().toObject().value("topic").toString(),
              QStringLiteral("varendal/ha/status"));
  }
  // The watched kind is a binary sensor; a kind not watched has its config removed.
  const auto lastConfig = [&](const char* kind) {
    return configs
        .value(
            QStringLiteral("homeassistant/binary_sensor/varendal_ha/2_%1_alarm/config").arg(kind))
        .toArray()
        .last()
        .toString();
  };
  const QJsonObject xAlarm = QJsonDocument::fromJson(lastConfig("x").toUtf8()).object();
  EXPECT_EQ(xAlarm.value("state_topic").toString(), QStringLiteral("varendal/ha/2/alarm/x"));
  EXPECT_EQ(xAlarm.value("unique_id").toString(), QStringLiteral("varendal_ha_2_x_alarm"));
  EXPECT_EQ(lastConfig("y"), QString());
  EXPECT_EQ(lastConfig("tilt"), QString());

  // At most one state a second; each holds the three values the configs read.
  const QJsonArray states = seen.value("states").toObject().value(kState).toArray();
  ASSERT_GE(states.size(), kStates);
  for (qsizetype i = 1; i < states.size(); ++i) {
    const double gap = states[i].toObject().value("at").toDouble() -
                       states[i - 1].toObject().value("at").toDouble();
    // The station keeps a whole second between two; their way to the consumer may differ by
    // a little.
    EXPECT_GE(gap, 0.8) << "state " << i;
  }
  const QJsonObject state =
      QJsonDocument::fromJson(states.last().toObject().value("payload").toString().toUtf8())
          .object();
  for (const char* value : {"t", "x", "y", "tilt"}) EXPECT_TRUE(state.contains(value)) << value;
  ::kill(pid_t(m_program.processId()), SIGTERM);
  ASSERT_TRUE(m_program.waitForFinished(kWaitMs));
  EXPECT_EQ(m_program.exitCode(), 0);
}

}  // namespace
}  // namespace varendal
