#include "mqtt_publisher.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "mosquitto_broker.h"
#include "mqtt_test_subscriber.h"
#include "wait_for.h"

namespace varendal {
namespace {

constexpr std::int64_t kStart = 1798106400000;  // 2026-12-24T10:00:00.000Z
const MosquittoBroker::User kPublisherUser{QStringLiteral("station"), QStringLiteral("pub-Pa55")};
const MosquittoBroker::User kWatcherUser{QStringLiteral("watcher"), QStringLiteral("sub-Pa55")};

Measurement measurementFor(std::uint64_t n) {
  Measurement m;
  m.address = 2;
  m.xCenti = std::int32_t(n % 700) - 350;
  m.yCenti = -std::int32_t(n % 300);
  m.xRaw = 32768 + m.xCenti;
  m.yRaw = 32768 + m.yCenti;
  m.checkOk = n % 10 != 0;
  return m;
}

std::int64_t readAt(std::uint64_t n) { return kStart + std::int64_t(n) * 20; }

std::vector<std::string> expectedPayloads(std::uint64_t from, std::uint64_t to) {
  std::vector<std::string> payloads;
  for (std::uint64_t n = from; n <= to; ++n) {
    payloads.push_back(measurementPayload(readAt(n), n, measurementFor(n)));
  }
  return payloads;
}

class MqttPublisherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!MosquittoBroker::installed()) GTEST_SKIP() << MosquittoBroker::kMissing;
    ASSERT_TRUE(m_dir.isValid());
    ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("broker")));
  }

  QString path(const char* name) const { return QDir(m_dir.path()).filePath(name); }

  PublisherOptions options(int port, std::optional<MosquittoBroker::User> user = {}) const {
    PublisherOptions o;
    o.host = QStringLiteral("127.0.0.1");
    o.port = port;
    o.station = QStringLiteral("bench7");
    o.queueDirectory = path("queue");
    o.reconnectMinMs = 100;
    o.reconnectMaxMs = 400;
    if (user) o.credentials = BrokerCredentials{user->first, user->second};
    return o;
  }

  std::unique_ptr<MqttPublisher> publisher(const PublisherOptions& o) const {
    PublisherStart started = MqttPublisher::create(o);
    EXPECT_TRUE(started.error.isEmpty()) << started.error.toStdString();
    return std::move(started.publisher);
  }

  static void publishRange(MqttPublisher& publisher, std::uint64_t from, std::uint64_t to) {
    for (std::uint64_t n = from; n <= to; ++n) {
      publisher.publishMeasurement(measurementFor(n), readAt(n), n);
    }
  }

  void TearDown() override {
    if (HasFailure() && m_broker)
      std::fprintf(stderr, "broker log:\n%s", qPrintable(m_broker->log()));
  }

  MosquittoBroker& broker() {
    if (!m_broker) m_broker = std::make_unique<MosquittoBroker>(path("broker"));
    return *m_broker;
  }

  QTemporaryDir m_dir;
  std::unique_ptr<MosquittoBroker> m_broker;
  const std::string m_measurements = "varendal/bench7/2/measurement";
};

TEST_F(MqttPublisherTest, EveryMeasurementArrivesOnceWithItsPayload) {
  ASSERT_TRUE(broker().start());
  MqttTestSubscriber watcher(broker().port(), {"varendal/bench7/#"});
  ASSERT_TRUE(waitFor([&] { return watcher.subscriptions() == 1; }));

  auto p = publisher(options(broker().port()));
  QSignalSpy connected(p.get(), &MqttPublisher::connectedChanged);
  p->start();
  ASSERT_TRUE(waitFor([&] { return p->isConnected(); })) << p->lastError().toStdString();
  EXPECT_EQ(connected.count(), 1);
  publishRange(*p, 1, 200);
  ASSERT_TRUE(waitFor([&] {
    return watcher.count(m_measurements) >= 200 && p->queuedCount() == 0;
  })) << watcher.count(m_measurements)
      << " arrived";
  // A marker behind them, so that a late duplicate would be seen before the count is read.
  p->publishAlarm({2, AlarmKind::X, AlarmState::Raised, 51, readAt(201)});
  ASSERT_TRUE(waitFor([&] { return watcher.count("varendal/bench7/2/alarm") == 1; }));

  EXPECT_EQ(watcher.payloads(m_measurements), expectedPayloads(1, 200));
  EXPECT_EQ(watcher.payloads("varendal/bench7/2/alarm").at(0),
            R"({"t":"2026-12-24T10:00:04.020Z","kind":"x","state":"raised","value":0.51})");
  EXPECT_EQ(watcher.payloads("varendal/bench7/status"), std::vector<std::string>{"online"});
  EXPECT_EQ(p->droppedCount(), 0u);

  HealthFigures figures;
  figures.frames = 200;
  figures.rate = 50;
  p->publishHealth(2, figures, readAt(202));
  ASSERT_TRUE(waitFor([&] { return watcher.count("varendal/bench7/2/health") == 1; }));
  EXPECT_EQ(watcher.payloads("varendal/bench7/2/health").at(0),
            healthPayload(readAt(202), figures, 0, 0));
}

TEST_F(MqttPublisherTest, AFullQueueDropsTheOldestAndSaysHowMany) {
  ASSERT_TRUE(broker().start());
  const int port = broker().port();
  ASSERT_TRUE(broker().stop());
  PublisherOptions o = options(port);
  o.queueLimitMiB = 1;
  auto p = publisher(o);
  QSignalSpy dropped(p.get(), &MqttPublisher::droppedChanged);
  p->start();
  publishRange(*p, 1, 20000);  // about 2.5 MiB of records
  ASSERT_GT(dropped.count(), 0);
  EXPECT_EQ(dropped.last().at(0).value<std::uint64_t>(), p->droppedCount());
  EXPECT_EQ(p->droppedCount() + p->queuedCount(), 20000u);

  // What is left goes out once the broker is back: the newest, in order.
  ASSERT_TRUE(broker().start());
  MqttTestSubscriber watcher(port, {m_measurements});
  ASSERT_TRUE(waitFor([&] { return watcher.subscriptions() == 1; }));
  const std::uint64_t kept = p->queuedCount();
  ASSERT_TRUE(
      waitFor([&] { return watcher.count(m_measurements) >= kept && p->queuedCount() == 0; }));
  EXPECT_EQ(watcher.payloads(m_measurements), expectedPayloads(20001 - kept, 20000));
}

TEST_F(MqttPublisherTest, ABrokerOutageLosesNothingAndKeepsTheOrder) {
  ASSERT_TRUE(broker().setUsers({kWatcherUser, kPublisherUser}));
  ASSERT_TRUE(broker().start());
  MqttTestSubscriber watcher(broker().port(), {m_measurements}, kWatcherUser);
  ASSERT_TRUE(waitFor([&] { return watcher.subscriptions() == 1; }));
  auto p = publisher(options(broker().port(), kPublisherUser));
  p->start();
  ASSERT_TRUE(waitFor([&] { return p->isConnected(); })) << p->lastError().toStdString();
  publishRange(*p, 1, 100);
  ASSERT_TRUE(
      waitFor([&] { return watcher.count(m_measurements) == 100 && p->queuedCount() == 0; }));

  ASSERT_TRUE(broker().stop());
  ASSERT_TRUE(waitFor([&] { return !p->isConnected(); }));
  publishRange(*p, 101, 200);
  EXPECT_EQ(p->queuedCount(), 100u);

  // Back on the same port, first for the watcher only, so that it has subscribed again before
  // the queue drains: the broker keeps no session (persistence off).
  ASSERT_TRUE(broker().setUsers({kWatcherUser}));
  ASSERT_TRUE(broker().start());
  ASSERT_TRUE(waitFor([&] { return watcher.subscriptions() == 2; }));
  ASSERT_TRUE(waitFor([&] { return p->lastError().contains(QStringLiteral("refused")); }))
      << p->lastError().toStdString();
  EXPECT_EQ(p->queuedCount(), 100u);
  ASSERT_TRUE(broker().setUsers({kWatcherUser, kPublisherUser}));
  ASSERT_TRUE(broker().reload());

  ASSERT_TRUE(waitFor([&] {
    return watcher.count(m_measurements) >= 200 && p->queuedCount() == 0;
  })) << watcher.count(m_measurements)
      << " arrived, " << p->queuedCount() << " queued";
  EXPECT_EQ(watcher.payloads(m_measurements), expectedPayloads(1, 200));
  EXPECT_EQ(p->reconnectCount(), 1u);
  EXPECT_EQ(p->droppedCount(), 0u);
}

TEST_F(MqttPublisherTest, TheQueueOutlivesThePublisher) {
  ASSERT_TRUE(broker().start());
  const int port = broker().port();
  ASSERT_TRUE(broker().stop());
  {
    auto p = publisher(options(port));
    QSignalSpy errors(p.get(), &MqttPublisher::errorOccurred);
    p->start();
    publishRange(*p, 1, 50);
    ASSERT_TRUE(waitFor([&] { return errors.count() > 0; }));
    // The system's words, in the locale's language.
    EXPECT_EQ(errors.at(0).at(0).toString().toStdString(),
              QStringLiteral("broker 127.0.0.1:%1 cannot be reached: %2")
                  .arg(port)
                  .arg(QString::fromLocal8Bit(std::strerror(ECONNREFUSED)))
                  .toStdString());
    EXPECT_EQ(p->queuedCount(), 50u);
  }
  ASSERT_TRUE(broker().start());
  MqttTestSubscriber watcher(port, {m_measurements});
  ASSERT_TRUE(waitFor([&] { return watcher.subscriptions() == 1; }));
  auto p = publisher(options(port));
  EXPECT_EQ(p->queuedCount(), 50u);
  p->start();
  ASSERT_TRUE(
      waitFor([&] { return watcher.count(m_measurements) >= 50 && p->queuedCount() == 0; }));
  publishRange(*p, 51, 60);
  ASSERT_TRUE(
      waitFor([&] { return watcher.count(m_measurements) >= 60 && p->queuedCount() == 0; }));
  EXPECT_EQ(watcher.payloads(m_measurements), expectedPayloads(1, 60));
}

TEST_F(MqttPublisherTest, AKilledPublisherIsToldOfflineByTheBroker) {
  ASSERT_TRUE(broker().start());
  const std::string status = "varendal/child3/status";
  MqttTestSubscriber watcher(broker().port(), {status});
  ASSERT_TRUE(waitFor([&] { return watcher.subscriptions() == 1; }));

  QProcess child;
  child.start(QStringLiteral(VARENDAL_PUBLISH_CHILD),
              {QString::number(broker().port()), QStringLiteral("child3"), path("child-queue")});
  ASSERT_TRUE(child.waitForStarted(kWaitMs));
  ASSERT_TRUE(waitFor([&] {
    return child.readAllStandardOutput().contains("connected") ||
           child.state() != QProcess::Running;
  }));
  ASSERT_TRUE(
      waitFor([&] { return watcher.payloads(status) == std::vector<std::string>{"online"}; }));
  child.kill();  // SIGKILL: no goodbye, the broker's last will must speak
  ASSERT_TRUE(child.waitForFinished(kWaitMs));
  ASSERT_TRUE(waitFor([&] { return watcher.count(status) == 2; }));
  EXPECT_EQ(watcher.payloads(status), (std::vector<std::string>{"online", "offline"}));
  // Retained: a newcomer learns it at once.
  MqttTestSubscriber newcomer(broker().port(), {status});
  ASSERT_TRUE(waitFor([&] { return newcomer.count(status) == 1; }));
  EXPECT_EQ(newcomer.payloads(status).at(0), "offline");
  EXPECT_TRUE(newcomer.messages().at(0).retained);
}

TEST_F(MqttPublisherTest, AStoppedPublisherSaysOffline) {
  ASSERT_TRUE(broker().start());
  const std::string status = "varendal/bench7/status";
  MqttTestSubscriber watcher(broker().port(), {status});
  ASSERT_TRUE(waitFor([&] { return watcher.subscriptions() == 1; }));
  auto p = publisher(options(broker().port()));
  p->start();
  ASSERT_TRUE(waitFor([&] { return watcher.count(status) == 1; }));
  p->stop();
  EXPECT_FALSE(p->isConnected());
  ASSERT_TRUE(waitFor([&] { return watcher.count(status) == 2; }));
  EXPECT_EQ(watcher.payloads(status), (std::vector<std::string>{"online", "offline"}));
}

struct PasswordCase {
  const char* password;
  bool connects;
};

const PasswordCase kPasswords[] = {{"pub-Pa55", true}, {"wrong-Pa55", false}};

TEST_F(MqttPublisherTest, AWrongPasswordIsRefusedWithTheBrokersReason) {
  ASSERT_TRUE(broker().setUsers({kPublisherUser}));
  ASSERT_TRUE(broker().start());
  for (const auto& c : kPasswords) {
    SCOPED_TRACE(c.password);
    auto p = publisher(
        options(broker().port(), MosquittoBroker::User{kPublisherUser.first, c.password}));
    QSignalSpy errors(p.get(), &MqttPublisher::errorOccurred);
    p->start();
    if (c.connects) {
      ASSERT_TRUE(waitFor([&] { return p->isConnected(); })) << p->lastError().toStdString();
      EXPECT_EQ(errors.count(), 0);
      continue;
    }
    ASSERT_TRUE(waitFor([&] { return errors.count() > 0; }));
    const QString text = errors.at(0).at(0).toString();
    EXPECT_EQ(text.toStdString(), QStringLiteral("broker 127.0.0.1:%1 refused the connection: "
                                                 "Connection Refused: not authorised.")
                                      .arg(broker().port())
                                      .toStdString());
    EXPECT_FALSE(text.contains(QString::fromUtf8(c.password)));
    EXPECT_FALSE(p->isConnected());
  }
}

}  // namespace
}  // namespace varendal
