// Frames go through the real receive path (a fake port, the session and its receive cycle)
// into the record as the program wires it, and come out as the same bytes' values.
#include "record_feed.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <vector>

#include "fake_clock.h"
#include "fake_record_clock.h"
#include "fake_serial_port.h"
#include "frames.h"
#include "record_status.h"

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

// The window's session with its log, the record beside it, fed as the program feeds it.
class RecordFeedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    QObject::connect(&m_feed, &RecordFeed::failed,
                     [this](const QString& text, const QString&) { m_failures.push_back(text); });
    QObject::connect(&m_feed, &RecordFeed::resumed,
                     [this](quint64 lost) { m_resumed.push_back(lost); });
    ASSERT_TRUE(m_session.startUp(QStringLiteral("2")).ok);
    m_feed.begin(QStringLiteral("test run"));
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
  RecordFeed m_feed{m_session, m_writer, m_recordClock, [] { return kDevice; }};
  std::vector<QString> m_failures;
  std::vector<quint64> m_resumed;
};

TEST_F(RecordFeedTest, EveryAcceptedFrameIsOneRowOfItsOwnBytesValues) {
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
  ASSERT_TRUE(m_feed.finish().ok);

  auto rows = csvLines(m_writer.recordPath());
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.front().join(','), "time_utc,port,address,x_deg,y_deg,x_raw,y_raw,check,n");
  rows.erase(rows.begin());
  ASSERT_EQ(rows.size(), expected.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i], expected[i]);
  }
  EXPECT_TRUE(m_failures.empty());
}

TEST_F(RecordFeedTest, ThePortsLifeAndEveryCommandAreEventsBetweenStartAndEnd) {
  m_port.unplug();
  m_session.pollReconnect();
  m_session.end();
  ASSERT_TRUE(m_feed.finish().ok);

  const auto lines = csvLines(m_writer.eventsPath());
  std::vector<QByteArray> told;
  for (std::size_t i = 1; i < lines.size(); ++i) told.push_back(lines[i][1] + ' ' + lines[i][2]);
  const QByteArray device = kDevice.toLatin1();
  EXPECT_EQ(told, (std::vector<QByteArray>{"start test run", "opened " + device, "command 05",
                                           "command A1", "lost " + device, "reconnected " + device,
                                           "command A1", "closed " + device, "end "}));
}

TEST_F(RecordFeedTest, AFailingLogIsOneEventPerSpell) {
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
  ASSERT_TRUE(m_feed.finish().ok);

  const auto words = eventWords();
  EXPECT_EQ(std::count(words.begin(), words.end(), "log_failed"), 2);
  // The frames are all in the record, whatever the log did.
  EXPECT_EQ(csvLines(m_writer.recordPath()).size(), 1u + 5u);
}

TEST_F(RecordFeedTest, AFailingRecordIsToldOncePerSpellAndResumesByItself) {
  receive(measurementFrame(2, 1, 0));
  // The directory goes and a file stands in its way, so nothing can be made there.
  ASSERT_TRUE(QDir(recordDir()).removeRecursively());
  QFile blocker(recordDir());
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  for (int i = 0; i < 4; ++i) receive(measurementFrame(2, 2 + i, 0));
  ASSERT_EQ(m_failures, std::vector<QString>{QString::fromUtf8(kRecordWriteFailed)});
  EXPECT_TRUE(m_feed.failing());
  EXPECT_TRUE(m_resumed.empty());

  ASSERT_TRUE(QFile::remove(recordDir()));
  receive(measurementFrame(2, 9, 0));
  receive(measurementFrame(2, 10, 0));
  EXPECT_FALSE(m_feed.failing());
  EXPECT_EQ(m_resumed, std::vector<quint64>{4});
  EXPECT_EQ(m_failures.size(), 1u);
  ASSERT_TRUE(m_feed.finish().ok);

  const auto words = eventWords();
  EXPECT_NE(std::find(words.begin(), words.end(), "record_failed"), words.end());
  const auto lines = csvLines(m_writer.eventsPath());
  const auto rowsLost = std::find_if(lines.begin(), lines.end(),
                                     [](const auto& f) { return f.value(1) == "rows_lost"; });
  ASSERT_NE(rowsLost, lines.end());
  EXPECT_EQ(rowsLost->value(2), "4");
  // The rows after the spell carry their numbers on, so the gap shows the loss.
  const auto rows = csvLines(m_writer.recordPath());
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1].value(8), "6");
  EXPECT_EQ(rows[2].value(8), "7");
}

}  // namespace
}  // namespace varendal
