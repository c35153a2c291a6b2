#include "csv_export.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "utc_time.h"

namespace varendal {
namespace {

// 2026-01-01 00:00:00.123 UTC.
constexpr qint64 kNewYear = 1767225600123;

PointBuffer twoPoints() {
  PointBuffer buffer(4);
  // The fields are time, X and Y in hundredths of a degree, raw X, raw Y, address and check
  // result: 123 becomes 1.23 and true becomes 数据校验正确.
  buffer.push({kNewYear, 123, -5, 33000, 32000, 2, true});
  // Takes the number ranges to their ends, and 123 ms + 20,877 ms carries into a whole 21.000 s,
  // which must still print three decimals.
  buffer.push({kNewYear + 20'877, -32768, 32767, 0, 65535, 255, false});
  return buffer;
}

const QByteArray kTwoPointsCsv =
    "时间,X轴(度),Y轴(度),X原始值,Y原始值,地址,校验结果\r\n"
    "2026-01-01T00:00:00.123Z,1.23,-0.05,33000,32000,2,数据校验正确\r\n"
    "2026-01-01T00:00:21.000Z,-327.68,327.67,0,65535,255,数据校验错误\r\n";

QByteArray bytesOf(const QString& path) {
  QFile file(path);
  // The marker keeps a file that can't be opened apart from one that is empty.
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

TEST(CsvExport, TwoPointsGiveExactBytes) {
  EXPECT_EQ(CsvExport::bytes(twoPoints()), kTwoPointsCsv);
}

TEST(CsvExport, TimesHaveTheRecordsForm) {
  PointBuffer buffer(1);
  buffer.push({kNewYear, 0, 0, 0, 0, 2, true});
  const QByteArray csv = CsvExport::bytes(buffer);
  const QByteArray time = QByteArray::fromStdString(formatUtcTime(kNewYear));
  EXPECT_TRUE(csv.contains("\r\n" + time + ",0.00,0.00,")) << csv.constData();
}

TEST(CsvExport, WritesTheFileAndSaysHowManyPoints) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("曲线.csv"));
  const CsvStatus status = CsvExport::write(path, twoPoints());
  EXPECT_TRUE(status.ok);
  EXPECT_EQ(status.message, QStringLiteral("已导出 2 点：") + path);
  EXPECT_EQ(bytesOf(path), kTwoPointsCsv);
}

TEST(CsvExport, UnwritablePathFailsWithAMessageAndWritesNothing) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("missing/points.csv"));
  const CsvStatus status = CsvExport::write(path, twoPoints());
  EXPECT_FALSE(status.ok);
  EXPECT_TRUE(status.message.startsWith(QStringLiteral("CSV导出失败：")))
      << status.message.toStdString();
  EXPECT_TRUE(status.message.contains(path));
  EXPECT_FALSE(QFile::exists(path));
}

struct UnitCase {
  AngleUnit unit;
  const char* header;
  const char* firstValues;  // X and Y of 1.23° and -0.05°
};

// Slopes go through the tangent, 1000 * tan 1.23° = 21.4708, milliradians through the arc,
// 21.4675, and arc seconds are 1.23 * 3600 = 4428.0.
const UnitCase kUnits[] = {
    {AngleUnit::Degree, "时间,X轴(度),Y轴(度),X原始值,Y原始值,地址,校验结果", "1.23,-0.05"},
    {AngleUnit::Milliradian, "时间,X轴(mrad),Y轴(mrad),X原始值,Y原始值,地址,校验结果",
     "21.4675,-0.8727"},
    {AngleUnit::MillimetrePerMetre, "时间,X轴(mm/m),Y轴(mm/m),X原始值,Y原始值,地址,校验结果",
     "21.4708,-0.8727"},
    {AngleUnit::Percent, "时间,X轴(%),Y轴(%),X原始值,Y原始值,地址,校验结果", "2.14708,-0.08727"},
    {AngleUnit::ArcSecond, "时间,X轴(角秒),Y轴(角秒),X原始值,Y原始值,地址,校验结果",
     "4428.0,-180.0"},
};

TEST(CsvExport, TheHeaderNamesTheUnitAndTheRawColumnsStay) {
  for (const auto& c : kUnits) {
    SCOPED_TRACE(c.header);
    const QByteArray csv = CsvExport::bytes(twoPoints(), c.unit);
    const QList<QByteArray> lines = csv.split('\n');
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], QByteArray(c.header) + "\r");
    EXPECT_EQ(lines[1], "2026-01-01T00:00:00.123Z," + QByteArray(c.firstValues) +
                            ",33000,32000,2,数据校验正确\r");
    EXPECT_TRUE(lines[2].endsWith(",0,65535,255,数据校验错误\r")) << lines[2].constData();
  }
}

TEST(CsvExport, WritesInTheUnitAsked) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("points.csv"));
  ASSERT_TRUE(CsvExport::write(path, twoPoints(), AngleUnit::Percent).ok);
  EXPECT_EQ(bytesOf(path), CsvExport::bytes(twoPoints(), AngleUnit::Percent));
}

}  // namespace
}  // namespace varendal
