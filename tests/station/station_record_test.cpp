// The record as a sink of the pipeline: rows numbered by the pipeline and named by their
// line's device, the events between start and end, a failing record told once per spell.
#include "station_record.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <vector>

#include "fake_record_clock.h"
#include "frames.h"
#include "record_files.h"
#include "record_status.h"
#include "record_writer.h"

namespace varendal {
namespace {

AcceptedFrame accepted(std::uint8_t address, std::int16_t x, std::int64_t ms) {
  const ByteBlock bytes = measurementFrame(address, x, 0);
  return {decodeMeasurement(
              std::span<const std::uint8_t, kMeasurementFrameSize>(bytes.data(), bytes.size())),
          bytes, ms};
}

class StationRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    QObject::connect(&m_record, &StationRecord::failed,
                     [this](const QString& text, const QString&) { m_failures.push_back(text); });
    QObject::connect(&m_record, &StationRecord::resumed,
                     [this](quint64 lost) { m_resumed.push_back(lost); });
    m_pipeline.setRecord(&m_record);
    m_east = m_pipeline.addLine({QStringLiteral("east"), QStringLiteral("east-"), {}});
    m_west = m_pipeline.addLine({QStringLiteral("west"), QStringLiteral("west-"), {}});
    m_record.begin(QStringLiteral("test run"));
  }

  // A frame of the east line, read now; the event loop runs after it, as between two reads
  // of a port (it is how a removed record file is heard of).
  void take(std::int16_t x) {
    m_pipeline.take(m_east, QStringLiteral("/dev/ttyUSB0"), accepted(2, x, m_clock.nowMs()));
    m_clock.advanceMs(20);
    QCoreApplication::processEvents();
  }

  QString recordDir() const { return m_dir.filePath(QStringLiteral("record")); }

  const QDateTime m_start{QDate(2026, 12, 24), QTime(10, 0), QTimeZone::utc()};
  QTemporaryDir m_dir;
  FakeRecordClock m_clock{m_start};
  RecordWriter m_writer{recordDir(), QStringLiteral("st"), m_clock};
  StationRecord m_record{m_writer, m_clock};
  MeasurementPipeline m_pipeline{1};
  int m_east = 0;
  int m_west = 0;
  std::vector<QString> m_failures;
  std::vector<quint64> m_resumed;
};

TEST_F(StationRecordTest, EachRowHasThePipelinesNumberAndItsLinesDevice) {
  // Another sink numbered nothing: the numbers are the pipeline's, not the writer's own.
  m_pipeline.setRecord(nullptr);
  take(1);
  m_pipeline.setRecord(&m_record);
  take(2);
  m_pipeline.take(m_west, QStringLiteral("/dev/ttyUSB1"), accepted(2, 3, m_clock.nowMs()));
  take(4);
  m_record.writeEvent(RecordEvent::Reference, QStringLiteral("cleared"));
  ASSERT_TRUE(m_record.finish().ok);

  const RecordFiles files = readRecordDirectory(recordDir());
  ASSERT_EQ(files.rows.size(), 3u);
  const struct {
    std::uint64_t n;
    const char* port;
    int x;
  } expected[] = {{2, "/dev/ttyUSB0", 2}, {3, "/dev/ttyUSB1", 3}, {4, "/dev/ttyUSB0", 4}};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(files.rows[i].n, expected[i].n);
    EXPECT_EQ(files.rows[i].port, QString::fromLatin1(expected[i].port));
    EXPECT_EQ(files.rows[i].measurement.xCenti, expected[i].x);
  }
  EXPECT_EQ(m_record.rowsWritten(), 3u);
  EXPECT_EQ(files.words(), (std::vector<QString>{"start", "reference", "end"}));
  EXPECT_EQ(files.events.front().detail, QStringLiteral("test run"));
}

TEST_F(StationRecordTest, AFailingRecordIsToldOncePerSpellAndResumesByItself) {
  take(1);
  // The directory goes and a file stands in its way, so nothing can be made there.
  ASSERT_TRUE(QDir(recordDir()).removeRecursively());
  QFile blocker(recordDir());
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  // Heard of before the next frame.
  QCoreApplication::processEvents();
  for (int i = 0; i < 4; ++i) take(std::int16_t(2 + i));
  ASSERT_EQ(m_failures, std::vector<QString>{QString::fromUtf8(kRecordWriteFailed)});
  EXPECT_TRUE(m_record.failing());
  EXPECT_TRUE(m_resumed.empty());

  ASSERT_TRUE(QFile::remove(recordDir()));
  take(9);
  take(10);
  EXPECT_FALSE(m_record.failing());
  EXPECT_EQ(m_resumed, std::vector<quint64>{4});
  EXPECT_EQ(m_failures.size(), 1u);
  EXPECT_EQ(m_record.rowsFailed(), 4u);
  ASSERT_TRUE(m_record.finish().ok);

  const RecordFiles files = readRecordDirectory(recordDir());
  EXPECT_GE(files.count(QStringLiteral("record_failed")), 1);
  const qsizetype rowsLost = files.find(QStringLiteral("rows_lost"));
  ASSERT_GE(rowsLost, 0);
  EXPECT_EQ(files.events[std::size_t(rowsLost)].detail, QStringLiteral("4"));
  // The rows after the spell carry their numbers on, so the gap shows the loss (row 1 went
  // with the directory).
  std::vector<std::uint64_t> numbers;
  for (const RecordRow& row : files.rows) numbers.push_back(row.n);
  EXPECT_EQ(numbers, (std::vector<std::uint64_t>{6, 7}));
  EXPECT_EQ(recordResumedText(4),
            QStringLiteral("the record is written again; 4 row(s) could not be written"));
}

}  // namespace
}  // namespace varendal
