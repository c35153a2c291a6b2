// The headless bus recorder in this process against a virtual bus on a pseudo-terminal under
// a link the test owns.
#include "headless_bus_recorder.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTemporaryDir>
#include <set>

#include "headless_rig.h"
#include "pty_bus.h"

namespace varendal {
namespace {

// Shared by the virtual bus, the recorder's options and the per-address checks. The expected
// "polling 1-4" text and the status pattern in the tests spell out these four addresses, so they
// must change along with this list.
const std::vector<std::uint8_t> kAddresses = {1, 2, 3, 4};

// Bus and recorder meet only at the path from link(), and the tests judge the result from the
// record directory and the printed lines. Each test starts the bus before the recorder.
class HeadlessBusRecorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    // Switched on before any test starts the bus, because sentBy() later compares the record with
    // these kept frames.
    m_bus.keepSentFrames(true);
  }

  // Returns a recorder that is not started yet; the caller owns it and calls start() and stop().
  std::unique_ptr<HeadlessBusRecorder> makeRecorder() {
    AppOptions options;
    options.headless = true;
    options.recordDirectory = recordDir();
    options.station = QStringLiteral("t");
    options.baud = 9600;
    options.busAddresses = kAddresses;
    auto recorder = std::make_unique<HeadlessBusRecorder>(options, QMap<int, QString>{{1, link()}},
                                                          HeadlessTiming{60000, 100});
    // The lambda holds the fixture's pointer without a context object. That works because each
    // test keeps its recorder in a local variable, which is destroyed before the fixture.
    QObject::connect(recorder.get(), &HeadlessBusRecorder::printed,
                     [this](const QString& line) { m_printed << line; });
    return recorder;
  }
  QString link() const { return m_dir.filePath(QStringLiteral("bus")); }
  QString recordDir() const { return m_dir.filePath(QStringLiteral("record")); }
  // Rows of the record per address.
  std::map<int, int> rowsByAddress() const {
    // Reads the directory afresh on each call, so the waits can watch the count grow while
    // recording goes on.
    std::map<int, int> rows;
    for (const RecordRow& row : readRecordDirectory(recordDir()).rows)
      ++rows[row.measurement.address];
    return rows;
  }
  bool everyAddressHasRows(int atLeast) const {
    const std::map<int, int> rows = rowsByAddress();
    for (const std::uint8_t a : kAddresses) {
      // An address without rows is missing from the map rather than present with zero, so both
      // cases count as not enough.
      const auto it = rows.find(a);
      if (it == rows.end() || it->second < atLeast) return false;
    }
    return true;
  }
  qsizetype printedWith(const QString& text) const {
    return std::count_if(m_printed.begin(), m_printed.end(),
                         [&](const QString& line) { return line.contains(text); });
  }

  QTemporaryDir m_dir;
  // Must stay declared after m_dir: members are built in declaration order, and link() needs the
  // directory's path.
  PtyBus m_bus{BusSettings{.addresses = kAddresses, .baud = 9600, .seed = 3}, link().toStdString()};
  QStringList m_printed;
};

// What the sensor at this address sent, decoded as the program decodes it.
std::vector<Measurement> sentBy(const PtyBus& bus, std::uint8_t address) {
  std::vector<Measurement> frames;
  for (const ByteBlock& block : bus.sentFrames(address)) {
    // The fixed-size span below requires exactly one frame's length, so blocks of another size are
    // skipped.
    if (block.size() != kMeasurementFrameSize) continue;
    frames.push_back(decodeMeasurement(
        std::span<const std::uint8_t, kMeasurementFrameSize>(block.data(), kMeasurementFrameSize)));
  }
  return frames;
}

TEST_F(HeadlessBusRecorderTest, EveryRowIsAFrameItsSensorSent) {
  ASSERT_TRUE(m_bus.start().ok());
  const auto recorder = makeRecorder();
  recorder->start();
  ASSERT_TRUE(waitFor([&] { return everyAddressHasRows(10); }))
      << m_printed.join(u'\n').toStdString();
  // Stopping first lets the record end with "closed" and "end", and the sent frames are fetched
  // only after the last row was taken.
  recorder->stop();

  const RecordFiles record = readRecordDirectory(recordDir());
  EXPECT_EQ(record.badRows, 0);
  std::map<int, std::vector<Measurement>> sent;
  for (const std::uint8_t a : kAddresses) sent[a] = sentBy(m_bus, a);
  std::map<int, std::vector<RecordRow>> rows;
  for (const RecordRow& row : record.rows) {
    ASSERT_EQ(row.port, link());
    ASSERT_TRUE(sent.contains(row.measurement.address)) << int(row.measurement.address);
    rows[row.measurement.address].push_back(row);
  }
  // Each sensor's rows are its own frames, in the order it sent them.
  for (const std::uint8_t a : kAddresses) EXPECT_TRUE(inSentOrder(rows[a], sent[a])) << int(a);
  // Numbering runs across all sensors together: the first row is 1, the next 2, with no gap or
  // repeat.
  for (std::size_t i = 0; i < record.rows.size(); ++i) ASSERT_EQ(record.rows[i].n, i + 1);
  EXPECT_EQ(record.words(), (std::vector<QString>{"start", "opened", "closed", "end"}));
  EXPECT_EQ(record.events[1].detail, link());
  EXPECT_EQ(printedWith(QStringLiteral("polling 1-4 on ") + link()), 1);
}

TEST_F(HeadlessBusRecorderTest, AMutedSensorIsNoAnswerWhileTheOthersKeepTheirRate) {
  ASSERT_TRUE(m_bus.start().ok());
  const auto recorder = makeRecorder();
  recorder->start();
  ASSERT_TRUE(waitFor([&] { return everyAddressHasRows(5); }));
  m_bus.mute(3, true);
  // Only the three answering sensors have capture groups, so group 3 is the rate of address 4, not
  // of address 3.
  static const QRegularExpression kBus(
      QStringLiteral("; bus: 1 (\\d+\\.\\d)/s, 2 (\\d+\\.\\d)/s, 3 无应答, 4 (\\d+\\.\\d)/s$"));
  QString line;
  // The line lives outside the lambda so that a timeout prints the last status seen.
  ASSERT_TRUE(waitFor([&] {
    line = recorder->statusLine();
    const QRegularExpressionMatch match = kBus.match(line);
    if (!match.hasMatch()) return false;
    // One slow sensor keeps the wait going: rates of 6.2, 6.1 and 4.9 match the pattern but fail
    // on the third.
    for (int i = 1; i <= 3; ++i)
      if (match.captured(i).toDouble() < 5.0) return false;
    return true;
  })) << line.toStdString();
  EXPECT_TRUE(line.startsWith(QStringLiteral("status: "))) << line.toStdString();
  recorder->stop();
}

TEST_F(HeadlessBusRecorderTest, AVanishedBusIsReopenedAndPollingResumes) {
  ASSERT_TRUE(m_bus.start().ok());
  const auto recorder = makeRecorder();
  recorder->start();
  ASSERT_TRUE(waitFor([&] { return everyAddressHasRows(3); }));
  m_bus.stop();
  ASSERT_TRUE(waitFor([&] { return printedWith(QStringLiteral("串口已断开")) == 1; }))
      << m_printed.join(u'\n').toStdString();
  // Counted after the loss was reported, so the growth must come after it: with 14 rows here, the
  // wait ends at 26. The 12 are a total, not a share for each sensor.
  const qsizetype before = rowCount(recordDir());
  // The same bus object starts again under the same link path, which is the one the recorder was
  // given.
  ASSERT_TRUE(m_bus.start().ok());
  ASSERT_TRUE(waitFor([&] { return rowCount(recordDir()) >= before + 12; }))
      << m_printed.join(u'\n').toStdString();
  EXPECT_EQ(recorder->reconnects(), 1u);
  EXPECT_EQ(printedWith(QStringLiteral("串口已重连")), 1);
  recorder->stop();
  const RecordFiles record = readRecordDirectory(recordDir());
  EXPECT_EQ(record.words(),
            (std::vector<QString>{"start", "opened", "lost", "reconnected", "closed", "end"}));
}

}  // namespace
}  // namespace varendal
