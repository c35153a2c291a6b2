#pragma once

#include <QDate>
#include <QString>

namespace varendal {

// Longest station name kept, so that the file names stay well within the system's limit.
inline constexpr int kStationNameMax = 64;

// The station part of the file names: given, else the host name, reduced to letters, digits,
// "-" and "_" and cut to kStationNameMax characters; "station" when nothing is left.
QString stationName(const QString& given);

// "varendal-<station>-<YYYY-MM-DD>.csv" for part 1, "…-<part>.csv" for the later parts.
QString recordFileName(const QString& station, QDate date, int part);
// The events file begun with that part: "varendal-<station>-<YYYY-MM-DD>[-<part>]-events.csv".
QString eventsFileName(const QString& station, QDate date, int part);

}  // namespace varendal
