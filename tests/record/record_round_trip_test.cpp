// Rows written from the frames the receive cycle hands on read back as the same values.
#include <gtest/gtest.h>
#include <QFile>
#include <QTemporaryDir>

#include "fake_record_clock.h"
#include "receive_cycle.h"
#include "record_reader.h"
#include "record_writer.h"

namespace varendal {
namespace {

// The angles are given as 16-bit patterns, a negative one in two's complement: 0xFF9C is 65436 -
// 65536 = -100 hundredths, or -1.00 degree.
struct FrameCase {
  std::uint8_t address;
  std::uint16_t xRaw, yRaw, x, y;  // x and y as the two bytes of the signed angle
  bool passing;
};

// Holds both ends of the angle range and the smallest step on each side of zero. The order
// matters, as the test expects index 3 to fail its check.
const FrameCase kFrames[] = {
    {0, 0x0000, 0x0000, 0x0000, 0x0000, true},
    {255, 0xFFFF, 0xFFFF, 0x7FFF, 0x8000, true},   // 327.67, -327.68
    {2, 0x8010, 0x7FF0, 0xFFFF, 0x0001, true},     // -0.01, 0.01
    {2, 0x0001, 0xFFFE, 0x8001, 0x7FFE, false},    // check bad
    {17, 0x1234, 0xABCD, 0xFF9C, 0x0064, true},    // -1.00, 1.00
    {128, 0x00FF, 0xFF00, 0xFFF6, 0x03E8, false},  // -0.10, 10.00
};

ByteBlock frameOf(const FrameCase& c) {
  ByteBlock f{0xAA, 0xAA, 0x0F, c.address, 0xA1, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0};
  const std::uint16_t words[] = {c.xRaw, c.yRaw, c.x, c.y};
  for (int i = 0; i < 4; ++i) {
    // Each word goes in high byte first, from byte 5 on: yRaw 0xABCD (i = 1) puts 0xAB in byte 7
    // and 0xCD in byte 8.
    f[5 + 2 * i] = words[i] >> 8;
    f[6 + 2 * i] = words[i] & 0xFF;
  }
  // The XOR covers bytes 0 to 13, so it has to come after the words are in. Flipping it with a
  // non-zero value then gives a check that cannot match.
  f[14] = xorOf(std::span(f).first(14));
  if (!c.passing) f[14] ^= 0x33;
  return f;
}

AcceptedFrame acceptedOf(const FrameCase& c, qint64 ms) {
  const ByteBlock bytes = frameOf(c);
  // The span's length is fixed at compile time, so the block must be exactly kMeasurementFrameSize
  // bytes long.
  return {decodeMeasurement(
              std::span<const std::uint8_t, kMeasurementFrameSize>(bytes.data(), bytes.size())),
          bytes, ms};
}

TEST(RecordRoundTrip, FramesReadBackAsTheSameValuesAndAngleTexts) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  FakeRecordClock clock(QDateTime(QDate(2026, 12, 24), QTime(10, 0), QTimeZone::utc()));
  const QString port = QStringLiteral("/dev/serial/by-id/usb-x,\"y\"");
  std::vector<AcceptedFrame> frames;
  RecordWriter writer(dir.path(), QStringLiteral("st"), clock);
  for (const auto& c : kFrames) {
    frames.push_back(acceptedOf(c, clock.nowMs()));
    ASSERT_TRUE(writer.writeRow(frames.back().ms, port, frames.back().measurement).ok);
    clock.advanceMs(20);
  }
  ASSERT_TRUE(writer.close().ok);
  // Makes sure a row with a bad check is among those compared below.
  ASSERT_FALSE(frames[3].measurement.checkOk);

  const RecordRead read = RecordReader().read(writer.recordPath());
  ASSERT_TRUE(read.ok()) << read.detail.toStdString();
  EXPECT_EQ(read.badRows, 0);
  // Stops here on a wrong count, as the loop indexes both lists with the same i.
  ASSERT_EQ(read.rows.size(), frames.size());
  QFile file(writer.recordPath());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QList<QByteArray> lines = file.readAll().split('\n');
  for (std::size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    const Measurement& sent = frames[i].measurement;
    const RecordRow& row = read.rows[i];
    EXPECT_EQ(row.measurement, sent);
    EXPECT_EQ(row.ms, frames[i].ms);
    EXPECT_EQ(row.port, port);
    EXPECT_EQ(row.n, i + 1);
    EXPECT_EQ(formatAngle(row.measurement.xCenti), formatAngle(sent.xCenti));
    EXPECT_EQ(formatAngle(row.measurement.yCenti), formatAngle(sent.yCenti));
    // The file holds the angle texts exactly as the readout shows them with "." as mark.
    const QList<QByteArray> fields = lines[qsizetype(i) + 1].split(',');
    ASSERT_EQ(fields.size(), 10);  // the port holds one comma
    // The plain split ignores quoting, so the port fills fields 1 and 2 and the angles move from 3
    // and 4 to 4 and 5.
    EXPECT_EQ(fields[4].toStdString(), formatAngle(sent.xCenti));
    EXPECT_EQ(fields[5].toStdString(), formatAngle(sent.yCenti));
  }
}

}  // namespace
}  // namespace varendal
