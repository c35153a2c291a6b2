#include "csv_export.h"

#include <QDateTime>
#include <QSaveFile>
#include <string_view>

#include "measurement_frame.h"

namespace varendal {

namespace {

constexpr const char* kLineEnd = "\r\n";
// A line of a typical point, so the text is allocated once.
constexpr qsizetype kTypicalLineBytes = 80;

void append(QByteArray& out, std::string_view text) {
  out.append(text.data(), static_cast<qsizetype>(text.size()));
}

void appendLine(QByteArray& out, const PlotPoint& p, const QTimeZone& zone) {
  out += QDateTime::fromMSecsSinceEpoch(p.ms, zone).toString(Qt::ISODateWithMs).toUtf8();
  out += ',';
  append(out, formatAngle(p.xCenti, "."));
  out += ',';
  append(out, formatAngle(p.yCenti, "."));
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
  return {false, QStringLiteral("CSV导出失败：%1（%2）").arg(reason, path)};
}

}  // namespace

QByteArray CsvExport::bytes(const PointBuffer& points, const QTimeZone& zone) {
  QByteArray out;
  out.reserve(static_cast<qsizetype>(points.size() + 1) * kTypicalLineBytes);
  out += kHeader;
  out += kLineEnd;
  for (std::size_t i = 0; i < points.size(); ++i) appendLine(out, points.at(i), zone);
  return out;
}

CsvStatus CsvExport::write(const QString& path, const PointBuffer& points, const QTimeZone& zone) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return failure(path, file.errorString());
  const QByteArray text = bytes(points, zone);
  if (file.write(text) != text.size()) return failure(path, file.errorString());
  if (!file.commit()) return failure(path, file.errorString());
  return {true, QStringLiteral("已导出 %1 点：%2").arg(points.size()).arg(path)};
}

}  // namespace varendal
