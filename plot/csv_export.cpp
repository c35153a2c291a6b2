#include "csv_export.h"

#include <QSaveFile>
#include <string_view>

#include "measurement_frame.h"
#include "utc_time.h"

namespace varendal {

namespace {

constexpr const char* kLineEnd = "\r\n";
// A line of a typical point, so the text is allocated once.
constexpr qsizetype kTypicalLineBytes = 80;

void append(QByteArray& out, std::string_view text) {
  out.append(text.data(), static_cast<qsizetype>(text.size()));
}

void appendAngle(QByteArray& out, qint32 centi, AngleUnit unit) {
  if (unit == AngleUnit::Degree) {
    // The integer hundredths are passed on as they are. The decimal point is given explicitly
    // because a comma would split the column.
    append(out, formatAngle(centi, "."));
  } else {
    out +=
        QByteArray::number(fromDegrees(centi / 100.0, unit), 'f', angleUnitInfo(unit).csvDecimals);
  }
}

void appendLine(QByteArray& out, const PlotPoint& p, AngleUnit unit) {
  append(out, formatUtcTime(p.ms));
  out += ',';
  appendAngle(out, p.xCenti, unit);
  out += ',';
  appendAngle(out, p.yCenti, unit);
  out += ',';
  out += QByteArray::number(p.xRaw);
  out += ',';
  out += QByteArray::number(p.yRaw);
  out += ',';
  out += QByteArray::number(p.address);
  out += ',';
  append(out, verdictText(p.checkOk));
  out += kLineEnd;
}

CsvStatus failure(const QString& path, const QString& reason) {
  // Both texts are filled in at once, so a "%2" inside the reason is not taken for a placeholder.
  return {false, QStringLiteral("CSV导出失败：%1（%2）").arg(reason, path)};
}

}  // namespace

QByteArray CsvExport::header(AngleUnit unit) {
  if (unit == AngleUnit::Degree) return kHeader;
  const QByteArray name = angleUnitInfo(unit).csvName;
  return "时间,X轴(" + name + "),Y轴(" + name + "),X原始值,Y原始值,地址,校验结果";
}

QByteArray CsvExport::bytes(const PointBuffer& points, AngleUnit unit) {
  QByteArray out;
  out.reserve(static_cast<qsizetype>(points.size() + 1) * kTypicalLineBytes);
  out += header(unit);
  out += kLineEnd;
  for (std::size_t i = 0; i < points.size(); ++i) appendLine(out, points.at(i), unit);
  return out;
}

CsvStatus CsvExport::write(const QString& path, const PointBuffer& points, AngleUnit unit) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return failure(path, file.errorString());
  const QByteArray text = bytes(points, unit);
  if (file.write(text) != text.size()) return failure(path, file.errorString());
  if (!file.commit()) return failure(path, file.errorString());
  return {true, QStringLiteral("已导出 %1 点：%2").arg(points.size()).arg(path)};
}

}  // namespace varendal
