#include "publisher_thread.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <condition_variable>
#include <mutex>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "disk_queue.h"
#include "interposed_calls.h"
#include "mosquitto_broker.h"
#include "mqtt_test_subscriber.h"
#include "wait_for.h"

namespace varendal {
namespace {

constexpr std::int64_t kStart = 1798106400000;  // 2026-12-24T10:00:00.000Z
// Fixed, and passed both to the publisher in options() and to expectedPayloads(), since each
// payload is built with the run.
constexpr std::int64_t kRun = kStart - 1000;
// Has to agree with the station in options() and with the "2" passed to publishMeasurement; a
// change to one of them leaves the watcher subscribed to a topic on which no frame comes.
const std::string kTopic = "varendal/thread1/2/measurement";

// Frame 1 has xCenti -349, yCenti -1, xRaw 32419 and yRaw 32767. The values repeat after 2100
// frames, more than the 2000 that the longest fixed run here publishes.
Measurement measurementFor(std::uint64_t n) {
  Measurement m;
  m.address = 2;
  m.xCenti = std::int32_t(n % 700) - 350;
  m.yCenti = -std::int32_t(n % 300);
  m.xRaw = 32768 + m.xCenti;
  m.yRaw = 32768 + m.yCenti;
  m.checkOk = true;
  return m;
}

std::int64_t readAt(std::uint64_t n) { return kStart + std::int64_t(n) * 4; }

// Both ends are included, and the order is the order of publishing, which the comparisons rely on.
std::vector<std::string> expectedPayloads(std::uint64_t from, std::uint64_t to) {
  std::vector<std::string> payloads;
  for (std::uint64_t n = from; n <= to; ++n) {
    payloads.push_back(measurementPayload(readAt(n), kRun, n, measurementFor(n)));
  }
  return payloads;
}

// One owner: the caller's unique_ptr, never a QObject parent beside it.
template <typename... Args>
concept CreatableWith = requires(Args... args) {
  PublisherThread::create(args...);
};
static_assert(CreatableWith<PublisherOptions>);
static_assert(!CreatableWith<PublisherOptions, QObject*>,
              "a parent would make a second owner of the publisher's thread");

class PublisherThreadTest : public ::testing::Test {
 protected:
  // The broker is only constructed here; each test starts it when it needs it. After a skip
  // m_broker is still null, and TearDown runs all the same, hence its check.
  void SetUp() override {
    if (!MosquittoBroker::installed()) GTEST_SKIP() << MosquittoBroker::kMissing;
    ASSERT_TRUE(m_dir.isValid());
    ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("broker")));
    m_broker = std::make_unique<MosquittoBroker>(path("broker"));
  }
  void TearDown() override {
    // Undone here because the delay is not part of the fixture and would otherwise still hold for
    // the next test in this process.
    interposed::setLookupDelayMs(0);
    if (HasFailure() && m_broker)
      std::fprintf(stderr, "broker log:\n%s", qPrintable(m_broker->log()));
  }

  QString path(const char* name) const { return QDir(m_dir.path()).filePath(name); }

  PublisherOptions options(int port) const {
    PublisherOptions o;
    o.host = QStringLiteral("127.0.0.1");
    o.port = port;
    o.station = QStringLiteral("thread1");
    o.run = kRun;
    o.queueDirectory = path("queue");
    o.reconnectMinMs = 100;
    o.reconnectMaxMs = 400;
    return o;
  }

  // Declared before m_broker, so it is destroyed after it: the broker is gone before the directory
  // it works in is removed.
  QTemporaryDir m_dir;
  std::unique_ptr<MosquittoBroker> m_broker;
};

TEST_F(PublisherThreadTest, ASlowNameLookupNeverHoldsUpTheCallersThread) {
  ASSERT_TRUE(m_broker->start());
  MqttTestSubscriber watcher(m_broker->port(), {kTopic});
  ASSERT_TRUE(waitFor([&] { return watcher.subscriptions() == 1; }));
  // Set only once the watcher is subscribed, so that its own connection is not slowed.
  interposed::setLookupDelayMs(3000);
  PublisherOptions o = options(m_broker->port());
  o.host = QString::fromLatin1(interposed::kSlowHost);
  PublisherThreadStart made = PublisherThread::create(o);
  ASSERT_TRUE(made.publisher) << made.error.toStdString();
  PublisherThread& publisher = *made.publisher;

  // The caller's 3 ms poll, as the serial lines have it; a frame published on every tick while
  // the lookup goes on.
  const int lookupsBefore = interposed::lookupsEnded();
  // True from the start of the publisher's lookup to its end. With 0 ended before, it holds at 1
  // started and 0 ended, and no longer at 1 ended.
  const auto looking = [&] {
    return interposed::lookupsStarted() > lookupsBefore &&
           interposed::lookupsEnded() == lookupsBefore;
  };
  QElapsedTimer clock;
  // -1 means no tick yet: the first tick only sets the time from which the next gap is measured.
  qint64 last = -1;
  qint64 largestGapNs = 0;
  std::uint64_t n = 0;
  std::uint64_t duringLookup = 0;
  // A plain event loop, as the program runs: waitFor's own pauses would be measured too.
  QEventLoop loop;
  QTimer poll;
  poll.setTimerType(Qt::PreciseTimer);
  poll.setInterval(3);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    if (last >= 0) largestGapNs = std::max(largestGapNs, now - last);
    last = now;
    // n grows only while the lookup runs, so the frames are numbered 1 to n without a gap and all
    // of them were handed over before there could be a connection.
    if (looking()) {
      ++n;
      ++duringLookup;
      publisher.publishMeasurement("2", measurementFor(n), readAt(n), n);
    }
    if (interposed::lookupsEnded() > lookupsBefore) loop.quit();
  });
  // Ends the loop if the lookup never does; the assertion after exec() then tells the two endings
  // apart.
  QTimer::singleShot(kWaitMs, &loop, &QEventLoop::quit);
  clock.start();
  poll.start();
  publisher.start();
  loop.exec();
  ASSERT_GT(interposed::lookupsEnded(), lookupsBefore) << "the lookup did not end";
  // Copied before the wait below, because the poll timer is still running there and its callback
  // would go on raising largestGapNs.
  const qint64 gapDuringLookupNs = largestGapNs;
  const qint64 lookupNs = clock.nsecsElapsed();
  ASSERT_TRUE(waitFor([&] { return watcher.count(kTopic) >= n && publisher.queuedCount() == 0; }))
      << watcher.count(kTopic) << " of " << n << "; " << publisher.lastError().toStdString();
  poll.stop();
  std::printf(
      "largest gap of the caller's 3 ms timer during a %.0f ms lookup: %.2f ms (%llu "
      "frames published meanwhile)\n",
      double(lookupNs) / 1e6, double(gapDuringLookupNs) / 1e6,
      static_cast<unsigned long long>(duringLookup));
  // What was handed over during the lookup went out after it, all of it, in order.
  EXPECT_GT(duringLookup, 0u);
  // Comparing the whole list finds a lost, a doubled and a misplaced frame alike.
  EXPECT_EQ(watcher.payloads(kTopic), expectedPayloads(1, n));
  // Generous against the 3000 ms stall, so that a loaded machine cannot make it fail.
  EXPECT_LT(gapDuringLookupNs, 500'000'000);
  EXPECT_TRUE(publisher.isConnected());
}

TEST_F(PublisherThreadTest, FiguresAndTheirChangesReachTheCallersThread) {
  ASSERT_TRUE(m_broker->start());
  const std::string status = "varendal/thread1/status";
  MqttTestSubscriber watcher(m_broker->port(), {kTopic, status});
  ASSERT_TRUE(waitFor([&] { return watcher.subscriptions() == 2; }));  // one for each topic
  PublisherThreadStart made = PublisherThread::create(options(m_broker->port()));
  ASSERT_TRUE(made.publisher) << made.error.toStdString();
  PublisherThread& publisher = *made.publisher;
  EXPECT_EQ(publisher.run(), kRun);
  QThread* caller = QThread::currentThread();
  std::vector<bool> connections;
  std::vector<QThread*> heardOn;
  // No context object is given, so the lambda runs directly on whichever thread emits the signal.
  // That is what makes heardOn proof that the signal is emitted on the caller's thread.
  QObject::connect(&publisher, &PublisherThread::connectedChanged, [&](bool connected) {
    connections.push_back(connected);
    heardOn.push_back(QThread::currentThread());
  });
  QSignalSpy queued(&publisher, &PublisherThread::queuedChanged);
  publisher.start();
  ASSERT_TRUE(waitFor([&] { return publisher.isConnected(); }))
      << publisher.lastError().toStdString();
  // A separate wait, since isConnected() may turn true before the signal has been heard here.
  ASSERT_TRUE(waitFor([&] { return connections.size() == 1; }));
  for (std::uint64_t n = 1; n <= 300; ++n) {
    publisher.publishMeasurement("2", measurementFor(n), readAt(n), n);
  }
  ASSERT_TRUE(
      waitFor([&] { return watcher.count(kTopic) == 300 && publisher.queuedCount() == 0; }));
  // The queued count's last change is heard too, a moment later.
  ASSERT_TRUE(waitFor(
      [&] { return queued.count() > 0 && queued.last().at(0).value<std::uint64_t>() == 0; }));
  EXPECT_EQ(publisher.figures().dropped, 0u);
  EXPECT_TRUE(publisher.figures().lastError.isEmpty());

  publisher.stop();
  EXPECT_FALSE(publisher.isConnected());
  ASSERT_TRUE(waitFor([&] { return watcher.count(status) == 2; }));
  EXPECT_EQ(watcher.payloads(status), (std::vector<std::string>{"online", "offline"}));
  // The change to false may need the caller's event loop to run after stop() has returned, so it
  // is waited for and not expected at once.
  ASSERT_TRUE(waitFor([&] { return connections.size() == 2; }));
  EXPECT_EQ(connections, (std::vector<bool>{true, false}));
  EXPECT_EQ(heardOn, (std::vector<QThread*>{caller, caller}));
}

TEST_F(PublisherThreadTest, EveryHandedMessageIsQueuedBeforeTheThreadEnds) {
  ASSERT_TRUE(m_broker->start());
  const int port = m_broker->port();
  // The port is taken first and the broker then stopped, so connecting finds no broker, no message
  // can leave, and all 2000 have to be in the queue.
  ASSERT_TRUE(m_broker->stop());
  {
    // The publisher lives only in this block: it has to be destroyed before the test opens the
    // same queue directory itself.
    PublisherThreadStart made = PublisherThread::create(options(port));
    ASSERT_TRUE(made.publisher) << made.error.toStdString();
    made.publisher->start();
    for (std::uint64_t n = 1; n <= 2000; ++n) {
      made.publisher->publishMeasurement("2", measurementFor(n), readAt(n), n);
    }
    // Called straight after the last message is handed over, with no wait between, so the count
    // below holds only if stop() lets the thread take in what is still pending.
    made.publisher->stop();
    EXPECT_EQ(made.publisher->queuedCount(), 2000u);
  }
  DiskQueueOpen reopened = DiskQueue::open(path("queue"));
  ASSERT_TRUE(reopened.queue) << reopened.error.toStdString();
  std::vector<std::string> payloads;
  for (const QueuedMessage& m : reopened.queue->read(0, 5000)) payloads.push_back(m.payload);
  EXPECT_EQ(payloads, expectedPayloads(1, 2000));
}

// The caller's event loop runs on for a while: a pace of handing over, not a wait for a sign.
void pause(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

TEST_F(PublisherThreadTest, MessagesHandedOverAtAPaceAndAfterAQuietSpellAllArriveInOrder) {
  ASSERT_TRUE(m_broker->start());
  MqttTestSubscriber watcher(m_broker->port(), {kTopic});
  ASSERT_TRUE(waitFor([&] { return watcher.subscriptions() == 1; }));
  PublisherThreadStart made = PublisherThread::create(options(m_broker->port()));
  ASSERT_TRUE(made.publisher) << made.error.toStdString();
  PublisherThread& publisher = *made.publisher;
  publisher.start();
  ASSERT_TRUE(waitFor([&] { return publisher.isConnected(); }))
      << publisher.lastError().toStdString();
  // A stream: several of the thread's takes, each with what came since the one before.
  for (std::uint64_t n = 1; n <= 12; ++n) {
    publisher.publishMeasurement("2", measurementFor(n), readAt(n), n);
    pause(30);
  }
  ASSERT_TRUE(waitFor([&] { return watcher.count(kTopic) == 12; }));
  // Quiet long enough for a take to find nothing: the next ones must wake the thread again.
  pause(400);
  publisher.publishMeasurement("2", measurementFor(13), readAt(13), 13);
  ASSERT_TRUE(waitFor([&] { return watcher.count(kTopic) == 13; }));
  pause(400);
  for (std::uint64_t n = 14; n <= 16; ++n) {
    publisher.publishMeasurement("2", measurementFor(n), readAt(n), n);
  }
  ASSERT_TRUE(waitFor([&] { return watcher.count(kTopic) == 16; }));
  EXPECT_EQ(watcher.payloads(kTopic), expectedPayloads(1, 16));
  publisher.stop();
}

TEST_F(PublisherThreadTest, AQueueThatCannotBeOpenedFailsTheCreate) {
  // A plain file where a parent directory is needed makes the queue directory impossible to
  // create, whatever rights the test runs with. The create fails before any connection, so no
  // broker is started.
  QFile plain(path("plain"));
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.close();
  PublisherOptions o = options(1883);
  o.queueDirectory = path("plain") + QStringLiteral("/queue");
  const PublisherThreadStart made = PublisherThread::create(o);
  EXPECT_FALSE(made.publisher);
  EXPECT_EQ(made.error,
            QStringLiteral("queue directory \"%1\" cannot be made").arg(o.queueDirectory));
}

}  // namespace
}  // namespace varendal

namespace varendal {
namespace {

// A stop is bounded by a name lookup that hangs: it gives up on the thread after its wait
// instead of holding the program, and the thread ends by itself once the lookup returns.
TEST_F(PublisherThreadTest, AStopGivesUpOnANameLookupThatHangs) {
  std::mutex mutex;
  std::condition_variable changed;
  bool entered = false;
  bool letGo = false;
  PublisherOptions o = options(m_broker->port());
  o.resolve = [&](const QString&, int, QString&) {
    std::unique_lock lock(mutex);
    entered = true;
    changed.notify_all();
    changed.wait(lock, [&] { return letGo; });
    return std::vector<QString>{QStringLiteral("127.0.0.1")};
  };
  PublisherThreadStart made = PublisherThread::create(o);
  ASSERT_TRUE(made.publisher) << made.error.toStdString();
  made.publisher->start();
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return entered; }));
  }
  EXPECT_FALSE(made.publisher->stop(std::chrono::milliseconds(200)));
  EXPECT_FALSE(made.publisher->stop(std::chrono::milliseconds(0))) << "never waited for again";
  {
    const std::lock_guard lock(mutex);
    letGo = true;
  }
  changed.notify_all();
  made.publisher.reset();  // the thread, let go, ends
}

}  // namespace
}  // namespace varendal
