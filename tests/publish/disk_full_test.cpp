// A disk the queue cannot write (full) or sync: the broker still has every measurement while
// it is connected, and the failure is told, never a silent drop.
#include <gtest/gtest.h>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <atomic>
#include <cerrno>
#include <string>
#include <vector>

#include "disk_queue.h"
#include "mosquitto_broker.h"
#include "mqtt_publisher.h"
#include "mqtt_test_subscriber.h"
#include "numbered_measurements.h"
#include "system_text.h"
#include "wait_for.h"

namespace varendal {
namespace {

using namespace numbered;

const std::string kTopic = "varendal/full1/2/measurement";

std::atomic<bool> g_full{false};
std::atomic<bool> g_syncFails{false};

ssize_t writeUnlessFull(int fd, const void* data, size_t size) {
  if (g_full) {
    errno = ENOSPC;
    return -1;
  }
  return ::write(fd, data, size);
}

int syncUnlessFailing(int fd) {
  if (g_syncFails) {
    errno = EIO;
    return -1;
  }
  return ::fdatasync(fd);
}

QueueFileCalls failingDisk() {
  QueueFileCalls calls;
  calls.write = writeUnlessFull;
  calls.fdatasync = syncUnlessFailing;
  return calls;
}

class DiskFullTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!MosquittoBroker::installed()) GTEST_SKIP() << MosquittoBroker::kMissing;
    ASSERT_TRUE(m_dir.isValid());
    ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("broker")));
    m_broker = std::make_unique<MosquittoBroker>(QDir(m_dir.path()).filePath("broker"));
    ASSERT_TRUE(m_broker->start());
    PublisherOptions o;
    o.host = QStringLiteral("127.0.0.1");
    o.port = m_broker->port();
    o.station = QStringLiteral("full1");
    o.run = kRun;
    o.queueDirectory = QDir(m_dir.path()).filePath("queue");
    o.reconnectMinMs = 100;
    o.reconnectMaxMs = 400;
    o.queueFileCalls = failingDisk();
    PublisherStart started = MqttPublisher::create(o);
    ASSERT_TRUE(started.publisher) << started.error.toStdString();
    m_publisher = std::move(started.publisher);
  }
  void TearDown() override {
    g_full = false;
    g_syncFails = false;
  }

  void publishRange(std::uint64_t from, std::uint64_t to) {
    for (std::uint64_t n = from; n <= to; ++n)
      m_publisher->publishMeasurement("2", measurementFor(n), readAt(n), n);
  }

  QTemporaryDir m_dir;
  std::unique_ptr<MosquittoBroker> m_broker;
  std::unique_ptr<MqttPublisher> m_publisher;
};

TEST_F(DiskFullTest, WhileConnectedEveryMeasurementArrivesInOrderWhateverTheDiskDoes) {
  MqttTestSubscriber watcher(m_broker->port(), {kTopic});
  ASSERT_TRUE(waitFor([&] { return watcher.subscriptions() == 1; }));
  QSignalSpy notices(m_publisher.get(), &MqttPublisher::noticeOccurred);
  m_publisher->start();
  ASSERT_TRUE(waitFor([&] { return m_publisher->isConnected(); }));

  publishRange(1, 100);
  g_full = true;
  publishRange(101, 400);
  ASSERT_TRUE(waitFor([&] { return watcher.count(kTopic) >= 400; }))
      << watcher.count(kTopic) << " arrived";
  g_full = false;
  publishRange(401, 500);
  ASSERT_TRUE(waitFor([&] { return watcher.count(kTopic) >= 500; }))
      << watcher.count(kTopic) << " arrived";

  EXPECT_EQ(watcher.payloads(kTopic), expectedPayloads(1, 500));
  EXPECT_EQ(m_publisher->droppedCount(), 0u);
  EXPECT_GE(m_publisher->unqueuedCount(), 300u);
  // Told once, with the system's words and what happens instead.
  ASSERT_TRUE(waitFor([&] { return notices.count() >= 1; }));
  const QString told = notices.at(0).at(0).toString();
  EXPECT_TRUE(told.contains(systemMessage(ENOSPC))) << told.toStdString();
  EXPECT_TRUE(told.contains(QStringLiteral("directly"))) << told.toStdString();
  EXPECT_EQ(notices.count(), 1);
}

TEST_F(DiskFullTest, WhatTheFullDiskRefusedBeforeTheConnectionArrivesOnceConnected) {
  g_full = true;
  publishRange(1, 50);
  EXPECT_EQ(m_publisher->queuedCount(), 0u);
  MqttTestSubscriber watcher(m_broker->port(), {kTopic});
  ASSERT_TRUE(waitFor([&] { return watcher.subscriptions() == 1; }));
  m_publisher->start();
  ASSERT_TRUE(waitFor([&] { return watcher.count(kTopic) >= 50; }))
      << watcher.count(kTopic) << " arrived";
  EXPECT_EQ(watcher.payloads(kTopic), expectedPayloads(1, 50));
  EXPECT_EQ(m_publisher->droppedCount(), 0u);
}

TEST(DiskQueueSyncFailure, AFailedSyncIsToldWithTheFileAndCounted) {
  QTemporaryDir dir;
  DiskQueueOpen opened = DiskQueue::open(dir.path(), 1 << 20, failingDisk());
  ASSERT_TRUE(opened.queue) << opened.error.toStdString();
  DiskQueue& queue = *opened.queue;
  ASSERT_TRUE(queue.append("varendal/s/2/measurement", "{}", 1, false).isEmpty());
  g_syncFails = true;
  queue.sync();
  g_syncFails = false;
  EXPECT_EQ(queue.syncFailureCount(), 1u);
  const QString told = queue.takeSyncFailure();
  EXPECT_TRUE(told.contains(QStringLiteral(".seg"))) << told.toStdString();
  EXPECT_TRUE(told.contains(systemMessage(EIO))) << told.toStdString();
  EXPECT_TRUE(queue.takeSyncFailure().isEmpty());
  // The message stands queued, and a sync that works tells nothing.
  EXPECT_EQ(queue.queuedCount(), 1u);
  ASSERT_TRUE(queue.append("varendal/s/2/measurement", "{}", 1, false).isEmpty());
  queue.sync();
  EXPECT_EQ(queue.syncFailureCount(), 1u);
  EXPECT_TRUE(queue.takeSyncFailure().isEmpty());
}

}  // namespace
}  // namespace varendal
