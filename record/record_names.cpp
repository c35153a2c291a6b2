/*
 * Builds the record and events file names from one shared stem, so the two files of a part differ
 * only in their ending. The station is put in as passed; reducing it is a separate step.
 */
#include "record_names.h"

#include <QSysInfo>

namespace varendal {

namespace {

QString stem(const QString& station, QDate date, int part) {
  // Both values go in with one arg call, so a "%2" inside station would stay text.
  QString name = QStringLiteral("varendal-%1-%2").arg(station, date.toString(Qt::ISODate));
  if (part > 1) name += QStringLiteral("-%1").arg(part);
  return name;
}

}  // namespace

QString stationName(const QString& given) {
  const QString source = given.isEmpty() ? QSysInfo::machineHostName() : given;
  QString name;
  int kept = 0;
  // By code point, so that a letter outside the basic plane is kept whole.
  for (const char32_t c : source.toUcs4()) {
    if (kept == kStationNameMax) break;
    if (QChar::isLetter(c) || QChar::isDigit(c) || c == U'-' || c == U'_') {
      name += QString::fromUcs4(&c, 1);
      ++kept;
    }
  }
  // A given name such as "///" ends here too, without trying the host name.
  return name.isEmpty() ? QStringLiteral("station") : name;
}

QString recordFileName(const QString& station, QDate date, int part) {
  return stem(station, date, part) + QStringLiteral(".csv");
}

QString eventsFileName(const QString& station, QDate date, int part) {
  return stem(station, date, part) + QStringLiteral("-events.csv");
}

}  // namespace varendal
