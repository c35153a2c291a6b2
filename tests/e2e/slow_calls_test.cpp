// The window program with a record and a broker while the system is slow: every name lookup
// takes 3 s and every fdatasync 300 ms (slow_calls, preloaded). Neither may hold up the
// thread that polls the port: the receive timer keeps its pace and every frame is kept.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

#include "mosquitto_broker.h"
#include "mqtt_test_subscriber.h"
#include "program.h"
#include "wait_for.h"

namespace varendal {
namespace {

int recordRows(const QString& directory) {
  int rows = 0;
  for (const QFileInfo& f : QDir(directory).entryInfoList({QStringLiteral("varendal-*.csv")})) {
    if (f.fileName().endsWith(QLatin1String("-events.csv"))) continue;
    QFile file(f.filePath());
    if (file.open(QIODevice::ReadOnly)) rows += int(file.readAll().count('\n')) - 1;
  }
  return rows;
}

TEST(SlowCalls, TheReceiveTimerNeverWaitsForANameLookupOrADiskSync) {
  if (qEnvironmentVariableIntValue("VARENDAL_SLOW_GETADDRINFO_MS") < 1000)
    GTEST_SKIP() << "runs with slow_calls preloaded (ctest sets it)";
  if (!MosquittoBroker::installed()) GTEST_SKIP() << MosquittoBroker::kMissing;
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QDir().mkpath(dir.filePath(QStringLiteral("broker")));
  MosquittoBroker broker(dir.filePath(QStringLiteral("broker")));
  ASSERT_TRUE(broker.start());
  MqttTestSubscriber consumer(broker.port(), {"varendal/slow/#"});
  ASSERT_TRUE(waitFor([&] { return consumer.subscriptions() >= 1; }, 60000));

  AppOptions options;
  options.logDirectory = dir.filePath(QStringLiteral("log"));
  options.captionFile = dir.filePath(QStringLiteral("none.txt"));
  options.simulate = true;
  options.recordDirectory = dir.filePath(QStringLiteral("record"));
  options.station = QStringLiteral("slow");
  options.publish.enabled = true;
  options.publish.publisher.host = QStringLiteral("localhost");  // looked up: 3 s
  options.publish.publisher.port = broker.port();
  options.publish.publisher.station = options.station;
  options.publish.publisher.queueDirectory = dir.filePath(QStringLiteral("queue"));
  QString error;
  auto program = Program::create(options, error);
  ASSERT_TRUE(program) << error.toStdString();

  // A timer beside the receive timer on the same thread: whatever holds up one holds up both.
  QElapsedTimer clock;
  clock.start();
  qint64 last = 0;
  qint64 largestGap = 0;
  QTimer beside;
  beside.setTimerType(Qt::PreciseTimer);
  beside.setInterval(3);
  QObject::connect(&beside, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed() / 1000;
    if (last) largestGap = std::max(largestGap, now - last);
    last = now;
  });
  beside.start();
  MainWindow& window = program->window();
  window.findChild<QAbstractButton*>(QStringLiteral("sudu5"))->click();
  window.findChild<QAbstractButton*>(QStringLiteral("Command1"))->click();
  window.findChild<QAbstractButton*>(QStringLiteral("LX_shuchu"))->click();
  // Through the lookup and several syncs: the broker is reached only after the 3 s lookup.
  ASSERT_TRUE(
      waitFor([&] { return consumer.count("varendal/slow/2/measurement") >= 250; }, 120000));
  const int rows = recordRows(options.recordDirectory);
  const std::uint64_t accepted = program->session().receiveCycle().counters().framesAccepted;
  beside.stop();
  std::printf("largest gap of a 3 ms timer beside the receive timer: %.1f ms\n",
              double(largestGap) / 1000.0);
  // Every frame the cycle accepted is a row (the last one may be on its way).
  EXPECT_GE(rows + 1, int(accepted));
  EXPECT_EQ(program->session().receiveCycle().counters().blocksDropped, 0u);
  // Far below one lookup or one sync: neither ran on this thread.
  EXPECT_LT(largestGap, 250000) << "the polling thread waited for a slow call";
}

}  // namespace
}  // namespace varendal
