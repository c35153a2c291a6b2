#pragma once

#include <QByteArray>
#include <QString>
#include <QTimeZone>

#include "point_buffer.h"

namespace varendal {

// The outcome of an export: message is the text for the window's status line.
struct CsvStatus {
  bool ok = true;
  QString message;
};

// Writes the kept points as CSV in UTF-8 with CR LF line ends: a header line, then one line
// per point, oldest first.
class CsvExport {
 public:
  static constexpr const char* kHeader = "时间,X轴(度),Y轴(度),X原始值,Y原始值,地址,校验结果";

  // The time is ISO 8601 with milliseconds and the zone's offset, so a file read in another
  // zone or across a clock change still says when each point was read.
  static QByteArray bytes(const PointBuffer& points, const QTimeZone& zone);

  // Replaces the file whole or leaves it as it was.
  static CsvStatus write(const QString& path, const PointBuffer& points, const QTimeZone& zone);
};

}  // namespace varendal
