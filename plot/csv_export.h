#pragma once

#include <QByteArray>
#include <QString>

#include "angle_unit.h"
#include "point_buffer.h"

namespace varendal {

// The outcome of an export: message is the text for the window's status line.
struct CsvStatus {
  bool ok = true;
  QString message;
};

// Writes the kept points as CSV in UTF-8 with CR LF line ends: a header line, then one line
// per point, oldest first. X and Y are the sensor's own angles in the chosen unit, named in
// the header; the relative zero is not taken off, the raw columns stay as read.
class CsvExport {
 public:
  static constexpr const char* kHeader = "时间,X轴(度),Y轴(度),X原始值,Y原始值,地址,校验结果";

  // kHeader for degrees; "X轴(mm/m)" and so on for the other units.
  static QByteArray header(AngleUnit unit);

  // The time is the record's: ISO 8601 in UTC with milliseconds ("…T10:00:00.020Z"), so a
  // file read in another zone or across a clock change still says when each point was read,
  // and an export lines up with the record's rows. Degrees keep the
  // sensor's "0.00"; other units have the decimals that give the 0.01° step back.
  static QByteArray bytes(const PointBuffer& points, AngleUnit unit = AngleUnit::Degree);

  // Replaces the file whole or leaves it as it was.
  static CsvStatus write(const QString& path, const PointBuffer& points,
                         AngleUnit unit = AngleUnit::Degree);
};

}  // namespace varendal
