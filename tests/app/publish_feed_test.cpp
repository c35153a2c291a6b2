// The feed between the session and the publisher, wired as the program wires it: after the
// record feed, frames through the real receive path.
#include "publish_feed.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "command_frames.h"
#include "fake_clock.h"
#include "fake_record_clock.h"
#include "fake_serial_port.h"
#include "frames.h"
#include "mosquitto_broker.h"
#include "mqtt_test_subscriber.h"
#include "record_feed.h"
#include "wait_for.h"

namespace varendal {
namespace {

// A fixed start in UTC, shared by both fake clocks, so times do not depend on the machine's clock
// or zone.
const QDateTime kStart{QDate(2026, 12, 24), QTime(10, 0), QTimeZone::utc()};

// Runs a real session, record writer and record feed on a fake port and two clocks moved by hand.
// The record feed is a member and so connects before makeFeed builds the publish feed. Members are
// destroyed in reverse order, so the feed goes before the publisher, writer and session it refers
// to; keep m_feed last when adding members.
class PublishFeedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    // The same address 2 that the test frames carry.
    m_session.setDeviceAddress(2);
    m_session.onPortNumberEdited();
    m_session.openToggle(QStringLiteral("1"));
    ASSERT_TRUE(m_port.isOpen());
  }

  // The publisher on port, and the feed made after the record feed as the program makes it.
  void makeFeed(int port, const AlarmThresholds& thresholds = {}) {
    // Creates the publisher but does not start it; a test that wants a connection calls start()
    // itself. The short reconnect times keep a retry from slowing the test.
    PublisherOptions o;
    o.host = QStringLiteral("127.0.0.1");
    o.port = port;
    o.station = QStringLiteral("tf");
    o.queueDirectory = m_dir.filePath(QStringLiteral("queue"));
    o.reconnectMinMs = 100;
    o.reconnectMaxMs = 400;
    PublisherStart made = MqttPublisher::create(o);
    ASSERT_TRUE(made.publisher) << made.error.toStdString();
    m_publisher = std::move(made.publisher);
    // The feed gets its time from the fake clock, so a silence can be made by moving the clock
    // instead of waiting.
    m_feed = std::make_unique<PublishFeed>(*m_publisher, m_session, &m_writer, thresholds,
                                           [this] { return m_clock.nowMs(); });
  }

  // The frame is processed by both ticks before time moves, so it carries the time from before the
  // call. The two clocks advance by the same 20 ms to stay in step.
  void receive(const ByteBlock& block) {
    m_port.receive(block);
    m_session.tick();
    m_session.tick();
    m_clock.advanceMs(20);
    m_recordClock.advanceMs(20);
  }

  // Closes the writer before reading its event file, so call this after the last frame of a test.
  // Only lines of exactly three fields with the word "alarm" are taken, and just their detail is
  // returned.
  std::vector<QByteArray> alarmDetails() {
    m_writer.close();
    std::vector<QByteArray> details;
    QFile file(m_writer.eventsPath());
    if (!file.open(QIODevice::ReadOnly)) return details;
    for (const QByteArray& line : file.readAll().split('\n')) {
      const QList<QByteArray> f = line.split(',');
      if (f.size() == 3 && f[1] == "alarm") details.push_back(f[2]);
    }
    return details;
  }

  QTemporaryDir m_dir;
  FakeSerialPort m_port;
  FakeClock m_clock{kStart};
  Session m_session{m_port, m_clock};
  FakeRecordClock m_recordClock{kStart};
  RecordWriter m_writer{m_dir.filePath(QStringLiteral("record")), QStringLiteral("tf"),
                        m_recordClock};
  RecordFeed m_recordFeed{m_session, m_writer, m_recordClock,
                          [] { return QStringLiteral("/dev/ttyUSB0"); }};
  std::unique_ptr<MqttPublisher> m_publisher;
  std::unique_ptr<PublishFeed> m_feed;
};

TEST_F(PublishFeedTest, EachMeasurementCarriesTheNumberOfItsRecordRow) {
  if (!MosquittoBroker::installed()) GTEST_SKIP() << MosquittoBroker::kMissing;
  ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("broker")));
  MosquittoBroker broker(m_dir.filePath(QStringLiteral("broker")));
  ASSERT_TRUE(broker.start());
  const std::string topic = "varendal/tf/2/measurement";
  MqttTestSubscriber watcher(broker.port(), {topic});
  // The subscription must stand before anything is published, or the watcher could miss the first
  // measurement.
  ASSERT_TRUE(waitFor([&] { return watcher.subscriptions() == 1; }));
  // Rows written before publishing began use up numbers 1 to 3.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(m_writer.writeRow(m_clock.nowMs(), QStringLiteral("/dev/ttyUSB0"), {}).ok);
  }
  makeFeed(broker.port());
  m_publisher->start();

  std::vector<std::string> expected;
  const std::vector<ByteBlock> frames = {measurementFrame(2, 105, -3),
                                         measurementFrame(2, 990, -990, false),
                                         measurementFrame(2, -1, 1)};
  // Three rows are already written, so the first frame becomes row 4 and the last row 6, which
  // leaves 7 as the next number.
  std::uint64_t n = 4;
  for (const ByteBlock& frame : frames) {
    // Read before receive(), which moves the clock on by 20 ms; read afterwards, the expected time
    // would be late.
    const std::int64_t ms = m_clock.nowMs();
    receive(frame);
    const Measurement m =
        decodeMeasurement(std::span<const std::uint8_t, kMeasurementFrameSize>(frame.data(), 15));
    expected.push_back(measurementPayload(ms, n++, m));
  }
  EXPECT_EQ(m_writer.nextNumber(), 7u);
  ASSERT_TRUE(waitFor([&] { return watcher.count(topic) >= expected.size(); }));
  EXPECT_EQ(watcher.payloads(topic), expected);
}

TEST_F(PublishFeedTest, AlarmsRaisedAndClearedAreRecordedAndShown) {
  // The x alarm is raised beyond 0.50 and clears below 0.50 - 0.05 = 0.45. So 0.60 raises it, 0.47
  // keeps it and 0.44 clears it.
  AlarmThresholds limits;
  limits.xCenti = 50;
  limits.hysteresisCenti = 5;
  limits.staleMs = 1000;
  makeFeed(1, limits);  // nothing listens there: the messages stay queued
  ASSERT_TRUE(m_session.commandPanel().sendCommand(code::kContinuousOutput, true));

  receive(measurementFrame(2, 40, 0));
  EXPECT_EQ(m_feed->alarmText(), QString());
  receive(measurementFrame(2, 60, 0));
  EXPECT_EQ(m_feed->alarmText(), QStringLiteral("超限"));
  receive(measurementFrame(2, 47, 0));  // within the hysteresis: still raised
  EXPECT_EQ(m_feed->alarmText(), QStringLiteral("超限"));
  receive(measurementFrame(2, 44, 0));
  EXPECT_EQ(m_feed->alarmText(), QString());
  // receive() has already added 20 ms since the last frame, so the silence is 1520 ms, past the
  // limit of 1000 and recorded as 1.52. The next frame arrives with the clock unmoved, so the
  // clearing shows 1.52 as well.
  m_clock.advanceMs(1500);
  m_feed->lookForStale();
  EXPECT_EQ(m_feed->alarmText(), QStringLiteral("无数据"));
  receive(measurementFrame(2, 0, 0));
  EXPECT_EQ(m_feed->alarmText(), QString());

  EXPECT_EQ(alarmDetails(), (std::vector<QByteArray>{
                                "address 2 x raised 0.60", "address 2 x cleared 0.44",
                                "address 2 stale raised 1.52", "address 2 stale cleared 1.52"}));
  // Five measurements and four alarm changes, none of them sent, make the 9 queued in the status
  // text.
  EXPECT_EQ(m_publisher->queuedCount(), 5u + 4u);
  EXPECT_EQ(m_feed->statusText(), QStringLiteral("mqtt 未连接, 9 queued, 0 dropped"));
}

TEST_F(PublishFeedTest, LimitsHoldAgainstTheAngleLessTheRelativeZero) {
  AlarmThresholds limits;
  limits.xCenti = 50;
  limits.hysteresisCenti = 5;
  makeFeed(1, limits);
  // A zero of 1.00 degree is 100 hundredths: 140 counts as 0.40 and stays under the limit, 160
  // counts as 0.60 and raises, 100 counts as 0.00 and clears.
  m_feed->setReference(AxisPair{1.00, 0.0});

  receive(measurementFrame(2, 140, 0));
  EXPECT_EQ(m_feed->alarmText(), QString());
  receive(measurementFrame(2, 160, 0));
  EXPECT_EQ(m_feed->alarmText(), QStringLiteral("超限"));
  receive(measurementFrame(2, 100, 0));
  EXPECT_EQ(m_feed->alarmText(), QString());
  // Without the zero the same 140 that passed before counts as 1.40 and raises the alarm, so the
  // change takes effect with the next frame.
  m_feed->setReference(std::nullopt);
  receive(measurementFrame(2, 140, 0));
  EXPECT_EQ(m_feed->alarmText(), QStringLiteral("超限"));

  EXPECT_EQ(alarmDetails(),
            (std::vector<QByteArray>{"address 2 x raised 0.60", "address 2 x cleared 0.00",
                                     "address 2 x raised 1.40"}));
}

}  // namespace
}  // namespace varendal
