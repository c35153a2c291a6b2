// The window's session as a line of the pipeline: frames through the real receive path (a
// fake port, the session and its receive cycle) come out of the record as the same bytes'
// values, numbered by the pipeline, and the session's life is the record's events.
#include "session_source.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <vector>

#include "command_frames.h"
#include "fake_clock.h"
#include "fake_record_clock.h"
#include "fake_serial_port.h"
#include "frames.h"
#include "measurement_pipeline.h"
#include "record_writer.h"
#include "session.h"
#include "station_record.h"

namespace varendal {
namespace {

const QString kDevice = QStringLiteral("/dev/ttyUSB7");

// The fields of one CSV line without quoting, which none of these holds.
std::vector<QList<QByteArray>> csvLines(const QString& path) {
  QFile file(path);
  std::vector<QList<QByteArray>> lines;
  if (!file.open(QIODevice::ReadOnly)) return lines;
  for (const QByteArray& line : file.readAll().split('\n')) {
    if (!line.isEmpty()) lines.push_back(line.split(','));
  }
  return lines;
}

// A signed hundredth as "-1.05": worked out here from the two bytes, not by the program.
QByteArray angleText(std::uint8_t high, std::uint8_t low) {
  const int centi = std::int16_t(std::uint16_t(high << 8 | low));
  const int magnitude = centi < 0 ? -centi : centi;
  return QStringLiteral("%1%2.%3")
      .arg(centi < 0 ? "-" : "")
      .arg(magnitude / 100)
      .arg(magnitude % 100, 2, 10, QLatin1Char('0'))
      .toLatin1();
}

// The row a frame read at ms must give, straight from its bytes.
QList<QByteArray> expectedRow(const ByteBlock& f, qint64 ms, int n) {
  std::uint8_t check = 0;
  for (const std::uint8_t b : f) check ^= b;
  const QDateTime at = QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
  return {at.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ")).toLatin1(),
          kDevice.toLatin1(),
          QByteArray::number(f[3]),
          angleText(f[9], f[10]),
          angleText(f[11], f[12]),
          QByteArray::number(f[5] << 8 | f[6]),
          QByteArray::number(f[7] << 8 | f[8]),
          check == 0 ? "ok" : "bad",
          QByteArray::number(n)};
}

ByteBlock withRaw(ByteBlock f, std::uint16_t xRaw, std::uint16_t yRaw) {
  f[5] = xRaw >> 8, f[6] = xRaw & 0xFF, f[7] = yRaw >> 8, f[8] = yRaw & 0xFF;
  f[14] = 0;
  f[14] = xorOf(std::span(f).first(14));
  return f;
}

// The window's session with its log, the pipeline and the record behind it; the source's
// events go to the record as the station's sinks take them.
class SessionSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    m_pipeline.setRecord(&m_record);
    QObject::connect(&m_source, &StationLine::event, &m_record, &StationRecord::writeEvent);
    QObject::connect(&m_source, &StationLine::opened,
                     [this](const QString& device) { m_opened.push_back(device); });
    QObject::connect(&m_source, &StationLine::askingChanged, [this](bool asking) {
      m_asking.push_back(asking ? int(m_source.askedAddresses().at(0)) : -1);
    });
    ASSERT_TRUE(m_session.startUp(QStringLiteral("2")).ok);
    m_record.begin(QStringLiteral("test run"));
    m_session.openToggle(QStringLiteral("1"));
    ASSERT_TRUE(m_port.isOpen());
    ASSERT_TRUE(m_session.commandPanel().sendCommand(code::kSpeed5, true));
    ASSERT_TRUE(m_session.commandPanel().sendCommand(code::kContinuousOutput, true));
  }

  // One block on the line, read by the ticks as the timer would read it.
  void receive(const ByteBlock& block) {
    m_port.receive(block);
    m_session.tick();
    m_session.tick();
    m_clock.advanceMs(20);
    m_recordClock.advanceMs(20);
  }

  QString recordDir() const { return m_dir.filePath(QStringLiteral("record")); }
  std::vector<QByteArray> eventWords() const {
    std::vector<QByteArray> words;
    for (const auto& fields : csvLines(m_writer.eventsPath())) words.push_back(fields.value(1));
    return words;
  }

  // Both clocks on the same moment, as the system's clock is for both in the program.
  const QDateTime m_start{QDate(2026, 12, 24), QTime(10, 0), QTimeZone::utc()};
  QTemporaryDir m_dir;
  FakeSerialPort m_port;
  FakeClock m_clock{m_start};
  Session m_session{m_port, m_dir.filePath(QStringLiteral("log")), m_clock};
  FakeRecordClock m_recordClock{m_start};
  RecordWriter m_writer{recordDir(), QStringLiteral("st"), m_recordClock};
  StationRecord m_record{m_writer, m_recordClock};
  MeasurementPipeline m_pipeline{1};
  SessionSource m_source{m_pipeline.addLine({QStringLiteral("window"), QString(), {}}), m_session,
                         [] { return kDevice; }, m_pipeline};
  std::vector<QString> m_opened;
  std::vector<int> m_asking;  // the address asked, -1 for no longer
};

TEST_F(SessionSourceTest, EveryAcceptedFrameIsOneRowOfItsOwnBytesValues) {
  const ByteBlock a = withRaw(measurementFrame(2, 105, -3), 0x8010, 0x7FF0);
  const ByteBlock b = withRaw(measurementFrame(255, -32768, 32767), 0xFFFF, 0x0000);
  const ByteBlock c = withRaw(measurementFrame(17, -1, 1), 0x1234, 0xABCD);
  const ByteBlock failing = measurementFrame(2, 990, -990, false);
  struct Block {
    ByteBlock bytes;
    std::vector<ByteBlock> accepted;  // the frames the cycle takes from it
  };
  const std::vector<Block> blocks = {
      {a, {a}},
      {joined({b, c}), {b, c}},                 // merged, taken apart
      {failing, {failing}},                     // a single frame is taken with its bad check
      {ByteBlock(a.begin(), a.end() - 1), {}},  // 14 bytes: dropped
      {joined({a, failing}), {}},               // a failing piece drops the block
      {c, {c}},
  };
  std::vector<QList<QByteArray>> expected;
  for (const Block& block : blocks) {
    const qint64 ms = m_clock.nowMs();
    for (const ByteBlock& f : block.accepted) {
      expected.push_back(expectedRow(f, ms, int(expected.size()) + 1));
    }
    receive(block.bytes);
  }
  m_session.end();
  ASSERT_TRUE(m_record.finish().ok);

  auto rows = csvLines(m_writer.recordPath());
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.front().join(','), "time_utc,port,address,x_deg,y_deg,x_raw,y_raw,check,n");
  rows.erase(rows.begin());
  ASSERT_EQ(rows.size(), expected.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i], expected[i]);
  }
  EXPECT_EQ(m_pipeline.count(), expected.size());
  EXPECT_FALSE(m_record.failing());
}

TEST_F(SessionSourceTest, ThePortsLifeAndEveryCommandAreEventsBetweenStartAndEnd) {
  m_port.unplug();
  m_session.pollReconnect();
  m_session.end();
  ASSERT_TRUE(m_record.finish().ok);

  const auto lines = csvLines(m_writer.eventsPath());
  std::vector<QByteArray> told;
  for (std::size_t i = 1; i < lines.size(); ++i) told.push_back(lines[i][1] + ' ' + lines[i][2]);
  const QByteArray device = kDevice.toLatin1();
  EXPECT_EQ(told, (std::vector<QByteArray>{"start test run", "opened " + device, "command 05",
                                           "command A1", "lost " + device, "reconnected " + device,
                                           "command A1", "closed " + device, "end "}));
  // The device taken at each open, for its relative zero.
  EXPECT_EQ(m_opened, (std::vector<QString>{kDevice, kDevice}));
}

TEST_F(SessionSourceTest, OutputIsAskedFromContinuousOutputUntilThePortIsClosed) {
  // Asked of the session's device address; the sensor is known from then on.
  EXPECT_EQ(m_asking, (std::vector<int>{2}));
  ASSERT_EQ(m_pipeline.sensors().count(), 1);
  EXPECT_EQ(m_pipeline.sensors().at(0).name, QStringLiteral("2"));
  // A vanished device is still expected back: its loss changes nothing.
  m_port.unplug();
  EXPECT_EQ(m_asking, (std::vector<int>{2}));
  m_session.pollReconnect();
  ASSERT_TRUE(m_port.isOpen());
  // The stream asked again of the same device after the reconnect: still asked, so a stale
  // alarm raised meanwhile is not cleared before a frame comes.
  EXPECT_EQ(m_asking, (std::vector<int>{2}));
  // Another address asked: the new one, not the old one.
  m_session.setDeviceAddress(5);
  ASSERT_TRUE(m_session.commandPanel().sendCommand(code::kContinuousOutput, true));
  EXPECT_EQ(m_source.askedAddresses(), std::vector<std::uint8_t>{5});
  EXPECT_EQ(m_asking.back(), 5);
  EXPECT_EQ(m_pipeline.sensors().count(), 2);
  // The operator closes the port: no longer asked.
  m_session.openToggle(QStringLiteral("1"));
  ASSERT_FALSE(m_port.isOpen());
  EXPECT_EQ(m_asking.back(), -1);
}

TEST_F(SessionSourceTest, AFailingLogIsOneEventPerSpell) {
  const QString working = m_session.log().workingPath();
  const auto breakLog = [&] {
    QFile::remove(working);
    ASSERT_TRUE(QDir().mkdir(working));  // a folder under the working name takes no line
  };
  breakLog();
  for (int i = 0; i < 3; ++i) receive(measurementFrame(2, i, 0));
  ASSERT_TRUE(QDir().rmdir(working));
  receive(measurementFrame(2, 10, 0));
  breakLog();
  receive(measurementFrame(2, 11, 0));
  ASSERT_TRUE(QDir().rmdir(working));
  ASSERT_TRUE(m_record.finish().ok);

  const auto words = eventWords();
  EXPECT_EQ(std::count(words.begin(), words.end(), "log_failed"), 2);
  // The frames are all in the record, whatever the log did.
  EXPECT_EQ(csvLines(m_writer.recordPath()).size(), 1u + 5u);
}

}  // namespace
}  // namespace varendal
