// The window's program publishing: the plot window's link box shows the broker and the alarm.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QTemporaryDir>

#include "mosquitto_broker.h"
#include "mqtt_test_subscriber.h"
#include "plot_window.h"
#include "program.h"
#include "reference_store.h"
#include "station_alarms.h"
#include "wait_for.h"

namespace varendal {
namespace {

TEST(ProgramPublish, TheLinkBoxShowsTheBrokerAndTheAlarmInRed) {
  if (!MosquittoBroker::installed()) GTEST_SKIP() << MosquittoBroker::kMissing;
  QTemporaryDir dir;
  ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("broker")));
  MosquittoBroker broker(dir.filePath(QStringLiteral("broker")));
  ASSERT_TRUE(broker.start());
  const std::string alarm = "varendal/w/2/alarm/tilt";
  MqttTestSubscriber watcher(broker.port(), {alarm});
  ASSERT_TRUE(waitFor([&] { return watcher.subscriptions() == 1; }));

  AppOptions options;
  options.logDirectory = dir.filePath(QStringLiteral("log"));
  options.captionFile = dir.filePath(QStringLiteral("none.txt"));
  options.simulate = true;
  options.recordDirectory = dir.filePath(QStringLiteral("record"));
  options.station = QStringLiteral("w");
  options.publish.enabled = true;
  options.publish.publisher.host = QStringLiteral("127.0.0.1");
  options.publish.publisher.port = broker.port();
  options.publish.publisher.station = options.station;
  options.publish.publisher.queueDirectory = dir.filePath(QStringLiteral("queue"));
  // The virtual sensor leans far more than a hundredth of a degree on some axis.
  options.publish.thresholds.tiltCenti = 1;
  QString error;
  auto program = Program::create(options, error);
  ASSERT_TRUE(program) << error.toStdString();
  ASSERT_TRUE(program->sinks().broker());
  MainWindow& window = program->window();
  const auto button = [&](const char* name) {
    return window.findChild<QAbstractButton*>(QString::fromLatin1(name));
  };
  auto* label = program->showPlot().findChild<QLabel*>(QStringLiteral("publishLabel"));
  ASSERT_TRUE(label);
  button("Command1")->click();
  button("LX_shuchu")->click();
  ASSERT_TRUE(waitFor([&] { return label->text().contains(QStringLiteral("已连接")); }))
      << label->text().toStdString();
  ASSERT_TRUE(waitFor([&] { return label->text().contains(QStringLiteral("超限")); }));
  EXPECT_TRUE(label->text().contains(QStringLiteral("color:red")));
  // The present state goes out first, as the sensor becomes known; then the change.
  ASSERT_TRUE(waitFor([&] {
    for (const std::string& payload : watcher.payloads(alarm))
      if (payload.find("\"kind\":\"tilt\",\"state\":\"raised\"") != std::string::npos) return true;
    return false;
  })) << watcher.count(alarm);
  button("jieshu")->click();
}

TEST(ProgramPublish, TheAlarmsTakeEachChangeOfThePlotsZeroButNoneKeptByAPathAlone) {
  QTemporaryDir dir;
  // The plot keeps each port's zero in the user's configuration: here, the test's own.
  const QByteArray configHome = qgetenv("XDG_CONFIG_HOME");
  qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toLocal8Bit());
  AppOptions options;
  options.logDirectory = dir.filePath(QStringLiteral("log"));
  options.captionFile = dir.filePath(QStringLiteral("none.txt"));
  options.simulate = true;
  options.station = QStringLiteral("w");
  options.publish.enabled = true;
  options.publish.publisher.host = QStringLiteral("127.0.0.1");
  options.publish.publisher.port = 1;  // nothing listens there: the messages stay queued
  options.publish.publisher.station = options.station;
  options.publish.publisher.queueDirectory = dir.filePath(QStringLiteral("queue"));
  QString error;
  auto program = Program::create(options, error);
  ASSERT_TRUE(program) << error.toStdString();
  ASSERT_TRUE(program->sinks().broker());
  StationAlarms* alarms = program->sinks().alarms();
  ASSERT_TRUE(alarms);
  // Kept by an earlier run under the pseudo terminal's path, which that run's sensor had: a
  // path names no lasting sensor, so it is not this one's zero.
  const AxisPair kept{0.5, -0.25};
  ASSERT_TRUE(ReferenceStore(ReferenceStore::defaultFile()).save(program->simulatedDevice(), kept));
  program->window().findChild<QAbstractButton*>(QStringLiteral("Command1"))->click();
  EXPECT_EQ(alarms->reference(Program::kWindowLine), std::nullopt);
  PlotWindow& plot = program->showPlot();
  EXPECT_FALSE(plot.reference());
  emit plot.referenceChanged(true, kept.x, kept.y);
  EXPECT_EQ(alarms->reference(Program::kWindowLine), std::optional(kept));
  plot.findChild<QAbstractButton*>(QStringLiteral("clearZeroButton"))->click();
  EXPECT_EQ(alarms->reference(Program::kWindowLine), std::nullopt);
  program.reset();
  if (configHome.isNull()) {
    qunsetenv("XDG_CONFIG_HOME");
  } else {
    qputenv("XDG_CONFIG_HOME", configHome);
  }
}

}  // namespace
}  // namespace varendal
