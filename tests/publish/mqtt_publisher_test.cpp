#include "mqtt_publisher.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cerrno>
#include <string>
#include <vector>

#include "mosquitto_broker.h"
#include "mqtt_test_subscriber.h"
#include "numbered_measurements.h"
#include "run_claim.h"
#include "system_text.h"
#include "wait_for.h"

namespace varendal {
namespace {

using namespace numbered;

const MosquittoBroker::User kPublisherUser{QStringLiteral("station"), QStringLiteral("pub-Pa55")};
const MosquittoBroker::User kWatcherUser{QStringLiteral("watcher"), QStringLiteral("sub-Pa55")};

class MqttPublisherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip here keeps the test body from running, but TearDown still runs, so it has to cope
    // with a broker that was never created.
    if (!MosquittoBroker::installed()) GTEST_SKIP() << MosquittoBroker::kMissing;
    ASSERT_TRUE(m_dir.isValid());
    ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("broker")));
  }

  QString path(const char* name) const { return QDir(m_dir.path()).filePath(name); }

  // The short reconnect delays keep the outage tests quick. The queue directory is the same for
  // each publisher of a test, so a second one takes over what the first left behind.
  PublisherOptions options(int port, std::optional<MosquittoBroker::User> user = {}) const {
    PublisherOptions o;
    o.host = QStringLiteral("127.0.0.1");
    o.port = port;
    o.station = QStringLiteral("bench7");
    o.run = kRun;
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
      publisher.publishMeasurement("2", measurementFor(n), readAt(n), n);
    }
  }

  void TearDown() override {
    if (HasFailure() && m_broker)
      std::fprintf(stderr, "broker log:\n%s", qPrintable(m_broker->log()));
  }

  // Created on first use, once SetUp has made its directory. The same object then serves the whole
  // test, so a broker that was stopped comes back on the port the publisher was given.
  MosquittoBroker& broker() {
    if (!m_broker) m_broker = std::make_unique<MosquittoBroker>(path("broker"));
    return *m_broker;
  }

  // Declared before the broker, so it is destroyed after it and the directory outlasts the broker
  // object.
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
  p->publishAlarm("2", {2, AlarmKind::X, AlarmState::Raised, 51, readAt(201)});
  // The watcher can see the alarm before its acknowledgement is back; until then it counts
  // as queued, and the health below would say so.
  ASSERT_TRUE(waitFor(
      [&] { return watcher.count("varendal/bench7/2/alarm/x") == 1 && p->queuedCount() == 0; }));

  EXPECT_EQ(watcher.payloads(m_measurements), expectedPayloads(1, 200));
  EXPECT_EQ(watcher.payloads("varendal/bench7/2/alarm/x").at(0),
            R"({"t":"2026-12-24T10:00:04.020Z","kind":"x","state":"raised","value":0.51})");
  EXPECT_EQ(watcher.payloads("varendal/bench7/status"), std::vector<std::string>{"online"});
  EXPECT_EQ(p->droppedCount(), 0u);

  HealthFigures figures;
  figures.frames = 200;
  figures.rate = 50;
  p->publishHealth("2", figures, readAt(202));
  ASSERT_TRUE(waitFor([&] { return watcher.count("varendal/bench7/2/health") == 1; }));
  EXPECT_EQ(watcher.payloads("varendal/bench7/2/health").at(0),
            healthPayload(readAt(202), figures, 0, 0));
}

// More than the window of unacknowledged messages, handed over just before a clean stop:
// the stop sends them all while the broker takes them instead of leaving them queued.
TEST_F(MqttPublisherTest, ACleanStopSendsWhatWasHandedOverJustBefore) {
  ASSERT_TRUE(broker().start());
  MqttTestSubscriber watcher(broker().port(), {"varendal/bench7/#"});
  ASSERT_TRUE(waitFor([&] { return watcher.subscriptions() == 1; }));
  auto p = publisher(options(broker().port()));
  p->start();
  ASSERT_TRUE(waitFor([&] { return p->isConnected(); })) << p->lastError().toStdString();

  publishRange(*p, 1, 500);
  p->stop();
  EXPECT_EQ(p->queuedCount(), 0u);
  ASSERT_TRUE(waitFor([&] { return watcher.count(m_measurements) >= 500; }))
      << watcher.count(m_measurements) << " arrived";
  EXPECT_EQ(watcher.payloads(m_measurements), expectedPayloads(1, 500));
}

TEST_F(MqttPublisherTest, AFullQueueDropsTheOldestAndSaysHowMany) {
  ASSERT_TRUE(broker().setUsers({kWatcherUser}));
  ASSERT_TRUE(broker().start());
  const int port = broker().port();
  // Started and stopped to learn a port: the publisher needs the number while nothing listens
  // there.
  ASSERT_TRUE(broker().stop());
  PublisherOptions o = options(port, kPublisherUser);
  o.queueLimitMiB = 1;
  auto p = publisher(o);
  QSignalSpy dropped(p.get(), &MqttPublisher::droppedChanged);
  p->start();
  publishRange(*p, 1, 20000);  // about 3.5 MiB of records
  // Checked without waiting, so the signal has to come during the publish calls themselves.
  ASSERT_GT(dropped.count(), 0);
  // The signal carries the running total, not the number dropped that time.
  EXPECT_EQ(dropped.last().at(0).value<std::uint64_t>(), p->droppedCount());
  EXPECT_EQ(p->droppedCount() + p->queuedCount(), 20000u);

  // What is left goes out once the broker is back: the newest, in order. Back first for the
  // watcher only, so that it has subscribed before the queue drains.
  ASSERT_TRUE(broker().start());
  MqttTestSubscriber watcher(port, {m_measurements}, kWatcherUser);
  ASSERT_TRUE(waitFor([&] { return watcher.subscriptions() == 1; }));
  // Read while the broker still refuses the publisher's user, so nothing can drain meanwhile. If
  // 6000 were kept, the payloads expected below would run from 14001 to 20000.
  const std::uint64_t kept = p->queuedCount();
  ASSERT_TRUE(broker().setUsers({kWatcherUser, kPublisherUser}));
  ASSERT_TRUE(broker().reload());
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
  // Waited for first, so that the next 100 messages are queued with the connection known to be
  // down.
  ASSERT_TRUE(waitFor([&] { return !p->isConnected(); }));
  publishRange(*p, 101, 200);
  EXPECT_EQ(p->queuedCount(), 100u);

  // Back on the same port, first for the watcher only, so that it has subscribed again before
  // the queue drains: the broker keeps no session (persistence off).
  ASSERT_TRUE(broker().setUsers({kWatcherUser}));
  ASSERT_TRUE(broker().start());
  // The count goes up with each new subscription, so 2 means the watcher is back after the outage.
  ASSERT_TRUE(waitFor([&] { return watcher.subscriptions() == 2; }));
  ASSERT_TRUE(waitFor([&] { return p->lastError().contains(QStringLiteral("refused")); }))
      << p->lastError().toStdString();
  EXPECT_EQ(p->queuedCount(), 100u);
  ASSERT_TRUE(broker().setUsers({kWatcherUser, kPublisherUser}));
  // Reloading applies the new user list without a restart, which would cost the watcher its
  // subscription.
  ASSERT_TRUE(broker().reload());

  ASSERT_TRUE(waitFor([&] {
    return watcher.count(m_measurements) >= 200 && p->queuedCount() == 0;
  })) << watcher.count(m_measurements)
      << " arrived, " << p->queuedCount() << " queued";
  EXPECT_EQ(watcher.payloads(m_measurements), expectedPayloads(1, 200));
  // Tries that were refused do not count. The one connection regained after the outage does.
  EXPECT_EQ(p->reconnectCount(), 1u);
  EXPECT_EQ(p->droppedCount(), 0u);
}

TEST_F(MqttPublisherTest, TheQueueOutlivesThePublisher) {
  ASSERT_TRUE(broker().start());
  const int port = broker().port();
  ASSERT_TRUE(broker().stop());
  {
    auto p = publisher(options(port));
    // Connected before start(), so the first error is the one examined.
    QSignalSpy errors(p.get(), &MqttPublisher::errorOccurred);
    p->start();
    publishRange(*p, 1, 50);
    ASSERT_TRUE(waitFor([&] { return errors.count() > 0; }));
    // The system's words, in the locale's language.
    EXPECT_EQ(errors.at(0).at(0).toString().toStdString(),
              QStringLiteral("broker 127.0.0.1:%1 cannot be reached: %2")
                  .arg(port)
                  .arg(systemMessage(ECONNREFUSED))
                  .toStdString());
    // A failed connection takes nothing from the queue. Leaving the block then destroys the
    // publisher and frees the directory for the next one.
    EXPECT_EQ(p->queuedCount(), 50u);
  }
  ASSERT_TRUE(broker().start());
  MqttTestSubscriber watcher(port, {m_measurements});
  ASSERT_TRUE(waitFor([&] { return watcher.subscriptions() == 1; }));
  auto p = publisher(options(port));
  // Already 50 before start(), so create() itself takes up the queue that was left.
  EXPECT_EQ(p->queuedCount(), 50u);
  p->start();
  ASSERT_TRUE(
      waitFor([&] { return watcher.count(m_measurements) >= 50 && p->queuedCount() == 0; }));
  // Numbered on from the earlier messages, to show that new ones go out behind the old.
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

  // The publisher runs in a process of its own, because it has to die without closing its
  // connection in order and the test must live on.
  QProcess child;
  child.start(QStringLiteral(VARENDAL_PUBLISH_CHILD),
              {QString::number(broker().port()), QStringLiteral("child3"), path("child-queue")});
  ASSERT_TRUE(child.waitForStarted(kWaitMs));
  // Also ends when the child has exited, so a child that failed early does not use up the whole
  // wait.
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
  // The broker sets this flag on a stored message it hands to a new subscription.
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
  // An orderly MQTT disconnect makes the broker discard the last will, so the "offline" seen below
  // has to be sent by the publisher. The connection must be down by the time stop() returns.
  p->stop();
  EXPECT_FALSE(p->isConnected());
  ASSERT_TRUE(waitFor([&] { return watcher.count(status) == 2; }));
  EXPECT_EQ(watcher.payloads(status), (std::vector<std::string>{"online", "offline"}));
}

struct PasswordCase {
  const char* password;
  bool connects;
};

// The right password goes first: it shows that the account works, so the refusal that follows is
// down to the password.
const PasswordCase kPasswords[] = {{"pub-Pa55", true}, {"wrong-Pa55", false}};

TEST_F(MqttPublisherTest, AWrongPasswordIsRefusedWithTheBrokersReason) {
  ASSERT_TRUE(broker().setUsers({kPublisherUser}));
  ASSERT_TRUE(broker().start());
  for (const auto& c : kPasswords) {
    SCOPED_TRACE(c.password);
    // Destroyed at the end of each round, also by the continue, which frees the shared queue
    // directory for the next publisher.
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
    // The error text must not reveal the password that was tried.
    EXPECT_FALSE(text.contains(QString::fromUtf8(c.password)));
    EXPECT_FALSE(p->isConnected());
  }
}

TEST_F(MqttPublisherTest, AMessageTheLibraryRefusesIsToldCountedAndPassedOver) {
  ASSERT_TRUE(broker().start());
  MqttTestSubscriber watcher(broker().port(), {m_measurements});
  ASSERT_TRUE(waitFor([&] { return watcher.subscriptions() == 1; }));
  {
    // Left by another program: whole, checked records that no broker can be sent.
    DiskQueueOpen opened = DiskQueue::open(path("queue"));
    ASSERT_TRUE(opened.queue) << opened.error.toStdString();
    // MQTT allows the wildcard + in subscriptions but not in a topic published to. In the next
    // topic, the byte C3 opens a two-byte UTF-8 character that the slash does not complete.
    ASSERT_TRUE(opened.queue->append("varendal/bench7/+/measurement", "{}", 1, false).isEmpty());
    ASSERT_TRUE(opened.queue->append("varendal/bench7/\xC3/measurement", "{}", 1, false).isEmpty());
  }
  auto p = publisher(options(broker().port()));
  QSignalSpy notices(p.get(), &MqttPublisher::noticeOccurred);
  p->start();
  // These are queued behind the two bad records, so they arrive only if the publisher moves past
  // those.
  publishRange(*p, 1, 20);
  ASSERT_TRUE(waitFor([&] { return watcher.count(m_measurements) >= 20 && p->queuedCount() == 0; }))
      << p->lastError().toStdString();
  EXPECT_EQ(watcher.payloads(m_measurements), expectedPayloads(1, 20));
  EXPECT_EQ(p->droppedCount(), 2u);
  EXPECT_EQ(p->reconnectCount(), 0u);  // the connection was never given up for them
  ASSERT_TRUE(waitFor([&] { return notices.count() == 2; }));
  // The number in the text is the queue index, which starts at 0.
  EXPECT_EQ(notices.at(0).at(0).toString().toStdString(),
            "message 0 on topic \"varendal/bench7/+/measurement\" cannot be sent (Invalid "
            "function arguments provided.); it is counted as dropped");
  EXPECT_TRUE(notices.at(1).at(0).toString().startsWith(QStringLiteral("message 1 on topic ")));
}

TEST_F(MqttPublisherTest, DamageInTheOldestSegmentIsToldAndTheRestDelivered) {
  ASSERT_TRUE(broker().start());
  MqttTestSubscriber watcher(broker().port(), {m_measurements});
  ASSERT_TRUE(waitFor([&] { return watcher.subscriptions() == 1; }));
  PublisherOptions o = options(broker().port());
  o.queueLimitMiB = 1;  // segments of 128 KiB
  std::uint64_t total = 0;
  {
    // Three segments and a fourth begun, queued while no broker was there.
    auto p = publisher(o);
    const QDir queueDir(path("queue"));
    // One message at a time until the fourth file appears, so total depends on the record size and
    // is not fixed here.
    while (queueDir.entryList({QStringLiteral("*.seg")}).size() < 4) {
      ++total;
      publishRange(*p, total, total);
    }
  }
  const QDir queueDir(path("queue"));
  // entryList sorts by name unless told otherwise, and the first name is the oldest segment.
  const QString oldest = queueDir.filePath(queueDir.entryList({QStringLiteral("*.seg")}).at(0));
  QFile file(oldest);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  QByteArray bytes = file.readAll();
  // The commas on both sides keep this from matching a longer number such as 3000.
  const auto at = bytes.indexOf(",\"n\":300,");
  ASSERT_GT(at, 0);
  // Offset 6 is the middle digit: '0' becomes '4' and the payload reads 340. It is still
  // well-formed JSON of the same length, so the damage does not show in its form.
  bytes[at + 6] = char(bytes[at + 6] ^ 0x04);  // one flipped bit in message 300
  file.seek(0);
  file.write(bytes);
  file.close();

  auto p = publisher(o);
  QSignalSpy notices(p.get(), &MqttPublisher::noticeOccurred);
  p->start();
  ASSERT_TRUE(waitFor([&] {
    return watcher.count(m_measurements) >= total - 1 && p->queuedCount() == 0;
  })) << watcher.count(m_measurements)
      << " of " << total - 1;
  std::vector<std::string> expected = expectedPayloads(1, total);
  // Message 300 stands at offset 299, which is also its queue index in the notice below. The
  // messages after it in the same segment must still arrive.
  expected.erase(expected.begin() + 299);
  EXPECT_EQ(watcher.payloads(m_measurements), expected);
  EXPECT_EQ(p->droppedCount(), 1u);
  ASSERT_TRUE(waitFor([&] { return notices.count() == 1; }));
  EXPECT_EQ(notices.at(0).at(0).toString().toStdString(),
            QStringLiteral("queue file \"%1\" is damaged: messages 299 to 299 (1) cannot be read "
                           "back; they are counted as dropped")
                .arg(oldest)
                .toStdString());
}

struct UnreachableCase {
  const char* host;  // nullptr: 127.0.0.1 on a port where no broker listens
  const char* told;  // how the text begins after "broker HOST:PORT cannot be reached: "
};

// The first row leaves the reason empty because the system's words are compared separately in the
// loop. Names under .invalid are reserved and do not resolve, and a host name cannot contain a
// space.
const UnreachableCase kUnreachable[] = {
    {nullptr, ""},
    {"nonexistent.invalid", "the name \"nonexistent.invalid\" cannot be looked up: "},
    {"a b", "the name \"a b\" cannot be looked up: "},
};

TEST_F(MqttPublisherTest, WhyTheBrokerIsNotReachedIsToldFromTheStart) {
  ASSERT_TRUE(broker().start());
  const int port = broker().port();
  ASSERT_TRUE(broker().stop());
  for (const auto& c : kUnreachable) {
    SCOPED_TRACE(c.host ? c.host : "refused");
    PublisherOptions o = options(port);
    if (c.host) o.host = QString::fromUtf8(c.host);
    auto p = publisher(o);
    p->start();
    // Connected only once start() has returned, as a caller does: still hears the first.
    QSignalSpy errors(p.get(), &MqttPublisher::errorOccurred);
    QSignalSpy changes(p.get(), &MqttPublisher::lastErrorChanged);
    ASSERT_TRUE(waitFor([&] { return errors.count() > 0; }));
    const QString text = errors.at(0).at(0).toString();
    const QString begins = QStringLiteral("broker %1:%2 cannot be reached: %3")
                               .arg(o.host)
                               .arg(port)
                               .arg(QString::fromUtf8(c.told));
    EXPECT_TRUE(text.startsWith(begins)) << text.toStdString();
    // The resolver's wording can differ between machines, so for the names only its presence is
    // checked.
    EXPECT_GT(text.size(), begins.size()) << "the reason itself";
    if (!c.host) {
      EXPECT_TRUE(text.endsWith(systemMessage(ECONNREFUSED))) << text.toStdString();
    }
    EXPECT_EQ(p->lastError(), text);
    EXPECT_EQ(changes.at(0).at(0).toString(), text);
    // The publisher goes before its directory is removed, as it still has the queue open. The next
    // round then starts with an empty queue.
    p.reset();
    ASSERT_TRUE(QDir(path("queue")).removeRecursively());
  }
}

TEST_F(MqttPublisherTest, EachAlarmKindIsRetainedOnItsOwnTopicAndCanBeCleared) {
  ASSERT_TRUE(broker().start());
  const std::string alarms = "varendal/bench7/1-2/alarm/";
  auto p = publisher(options(broker().port()));
  p->start();
  ASSERT_TRUE(waitFor([&] { return p->isConnected(); })) << p->lastError().toStdString();
  const AlarmEvent x{2, AlarmKind::X, AlarmState::Raised, 51, readAt(1)};
  const AlarmEvent stale{2, AlarmKind::Stale, AlarmState::Raised, 500, readAt(2)};
  p->publishAlarm("1-2", x);
  p->publishAlarm("1-2", stale);
  // Both alarms have to be with the broker before the newcomer subscribes, so that it is served
  // the retained copies.
  ASSERT_TRUE(waitFor([&] { return p->queuedCount() == 0; }));

  MqttTestSubscriber newcomer(broker().port(), {alarms + "#"});
  ASSERT_TRUE(waitFor(
      [&] { return newcomer.count(alarms + "x") == 1 && newcomer.count(alarms + "stale") == 1; }));
  EXPECT_EQ(newcomer.payloads(alarms + "x").at(0), alarmPayload(x));
  EXPECT_EQ(newcomer.payloads(alarms + "stale").at(0), alarmPayload(stale));
  EXPECT_TRUE(newcomer.messages().at(0).retained);

  // x no longer watched: its retained state goes.
  p->clearAlarmTopic("1-2", AlarmKind::X);
  // The clearing passes through the queue like any message, so it must have left before the next
  // subscriber looks.
  ASSERT_TRUE(waitFor([&] { return p->queuedCount() == 0; }));
  MqttTestSubscriber later(broker().port(), {alarms + "#"});
  ASSERT_TRUE(waitFor([&] { return later.subscriptions() == 1; }));
  // A marker behind whatever is retained: once it is in, the retained ones would be too.
  const AlarmEvent y{2, AlarmKind::Y, AlarmState::Cleared, 10, readAt(3)};
  p->publishAlarm("1-2", y);
  ASSERT_TRUE(waitFor([&] { return later.count(alarms + "y") == 1; }));
  EXPECT_EQ(later.count(alarms + "x"), 0u);
  // Clearing one kind must leave the retained state of the other in place.
  EXPECT_EQ(later.payloads(alarms + "stale"), std::vector<std::string>{alarmPayload(stale)});
}

// As a stock /etc/hosts has it ("::1 localhost" first) while the broker listens on 127.0.0.1.
TEST_F(MqttPublisherTest, EveryAddressOfTheBrokersNameIsTriedInTurn) {
  ASSERT_TRUE(broker().start());
  MqttTestSubscriber watcher(broker().port(), {m_measurements});
  ASSERT_TRUE(waitFor([&] { return watcher.subscriptions() == 1; }));
  PublisherOptions o = options(broker().port());
  o.host = QStringLiteral("broker.test");
  std::vector<QString> asked;
  o.resolve = [&asked](const QString& host, int, QString&) {
    asked.push_back(host);
    return std::vector<QString>{QStringLiteral("::1"), QStringLiteral("127.0.0.1")};
  };
  auto p = publisher(o);
  p->start();
  ASSERT_TRUE(waitFor([&] { return p->isConnected(); })) << p->lastError().toStdString();
  publishRange(*p, 1, 5);
  ASSERT_TRUE(waitFor([&] { return watcher.count(m_measurements) == 5; }));
  EXPECT_EQ(asked, std::vector<QString>{QStringLiteral("broker.test")});
  EXPECT_EQ(p->lastError(), QString());
}

TEST_F(MqttPublisherTest, ANameNoneOfWhoseAddressesAnswersIsToldWithEachReason) {
  ASSERT_TRUE(broker().start());
  const int port = broker().port();
  ASSERT_TRUE(broker().stop());
  PublisherOptions o = options(port);
  o.host = QStringLiteral("broker.test");
  o.resolve = [](const QString&, int, QString&) {
    return std::vector<QString>{QStringLiteral("::1"), QStringLiteral("127.0.0.1")};
  };
  auto p = publisher(o);
  p->start();
  const QString refused = systemMessage(ECONNREFUSED);
  const QString want = QStringLiteral(
                           "broker broker.test:%1 cannot be reached: %2 (::1), %2 "
                           "(127.0.0.1)")
                           .arg(port)
                           .arg(refused);
  ASSERT_TRUE(waitFor([&] { return p->lastError() == want; })) << p->lastError().toStdString();
}

// Two stations of one name with their own queues on one broker: the second is told whose run
// is live there and publishes nothing, and the first goes on.
TEST_F(MqttPublisherTest, ASecondLiveRunOfTheStationIsRefusedAndPublishesNothing) {
  ASSERT_TRUE(broker().start());
  MqttTestSubscriber watcher(broker().port(), {"varendal/bench7/#"});
  ASSERT_TRUE(waitFor([&] { return watcher.subscriptions() == 1; }));
  auto first = publisher(options(broker().port()));
  first->start();
  ASSERT_TRUE(waitFor([&] { return first->isConnected(); }));
  ASSERT_TRUE(waitFor([&] { return watcher.count("varendal/bench7/status/run") == 1; }));

  PublisherOptions o = options(broker().port());
  o.queueDirectory = path("queue-second");
  o.run = kRun + 5000;
  auto second = publisher(o);
  QSignalSpy errors(second.get(), &MqttPublisher::errorOccurred);
  second->start();
  ASSERT_TRUE(waitFor([&] { return !second->refusal().isEmpty(); }))
      << second->lastError().toStdString();
  const QString told = second->refusal();
  EXPECT_TRUE(told.startsWith(QStringLiteral("another station \"bench7\" is live on broker "
                                             "127.0.0.1:%1: run %2, pid %3 on host ")
                                  .arg(broker().port())
                                  .arg(kRun)
                                  .arg(::getpid())))
      << told.toStdString();
  EXPECT_TRUE(told.contains(QStringLiteral("this one (run %1)").arg(kRun + 5000)));
  ASSERT_TRUE(waitFor([&] { return errors.count() >= 1; }));
  EXPECT_EQ(errors.last().at(0).toString(), told);
  EXPECT_FALSE(second->isConnected());
  second->publishMeasurement("2", measurementFor(99), readAt(99), 99);

  // The first is untouched: its retained status and claim stand, its messages go on.
  publishRange(*first, 1, 3);
  ASSERT_TRUE(waitFor([&] { return watcher.count(m_measurements) == 3; }));
  EXPECT_EQ(watcher.payloads(m_measurements), expectedPayloads(1, 3));
  EXPECT_EQ(watcher.payloads("varendal/bench7/status"), std::vector<std::string>{"online"});
  const auto claim = parseRunClaim(watcher.payloads("varendal/bench7/status/run").at(0));
  ASSERT_TRUE(claim);
  EXPECT_EQ(claim->run, kRun);
  EXPECT_EQ(watcher.count("varendal/bench7/status/run"), 1u);
}

TEST_F(MqttPublisherTest, ARunThatIsNotLiveOrIsThisStationsOwnDoesNotStopTheNext) {
  ASSERT_TRUE(broker().start());
  const struct {
    const char* what;
    bool firstStops;       // said "offline" before the next comes
    bool previousIsFirst;  // the next one's state names the first as its own previous run
  } cases[] = {
      {"the run before ended", true, false},
      {"this station's own run before, not yet seen dead by the broker", false, true},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ++round;
    PublisherOptions o = options(broker().port());
    o.queueDirectory = path(round == 1 ? "queue-1a" : "queue-2a");
    o.run = kRun + round * 100;
    auto first = publisher(o);
    first->start();
    ASSERT_TRUE(waitFor([&] { return first->isConnected(); }));
    if (c.firstStops) first->stop();
    PublisherOptions next = options(broker().port());
    next.queueDirectory = path(round == 1 ? "queue-1b" : "queue-2b");
    next.run = o.run + 1;
    if (c.previousIsFirst) next.previousRun = o.run;
    auto second = publisher(next);
    second->start();
    ASSERT_TRUE(waitFor([&] { return second->isConnected(); }))
        << second->lastError().toStdString();
    EXPECT_EQ(second->refusal(), QString());
    second->stop();
    first->stop();
  }
}

// Needs neither the fixture nor a broker, as create() refuses the name before any connection. The
// names tried are an empty one, one with the topic separator, one with a space, one with letters
// outside ASCII and one with a wildcard.
TEST(MqttPublisher, AStationNameOutsideTheRuleIsRefused) {
  for (const char* station : {"", "a/b", "north pier", "北坡", "x+"}) {
    SCOPED_TRACE(station);
    QTemporaryDir dir;
    PublisherOptions o;
    o.station = QString::fromUtf8(station);
    o.queueDirectory = dir.path();
    const PublisherStart started = MqttPublisher::create(o);
    EXPECT_FALSE(started.publisher);
    EXPECT_EQ(started.error.toStdString(),
              "station name \"" + std::string(station) +
                  "\" cannot stand in a topic: it must be 1 to 64 characters, each an ASCII "
                  "letter, a digit, \"-\" or \"_\"");
  }
}

}  // namespace
}  // namespace varendal
