/*
 * Checks how file names are made: a station name is first reduced to characters fit for a file
 * name, then joined with date and part number. The record and its events file share everything up
 * to the "-events" suffix.
 */
#include "record_names.h"

#include <gtest/gtest.h>
#include <QSysInfo>

namespace varendal {
namespace {

struct StationCase {
  QString given;
  QString name;
};

// Dots and slashes are dropped, so "../../etc" cannot lead to another folder. When nothing is left
// the name is "station", and a long name is cut at kStationNameMax.
const StationCase kStations[] = {
    {"north-1", "north-1"},
    {"pier_7", "pier_7"},
    {"my station/1", "mystation1"},
    {"../../etc", "etc"},
    {"a:b*c?d\"e<f>g|h\\i", "abcdefghi"},
    {"host.example.org", "hostexampleorg"},
    {"北京_1号", "北京_1号"},
    {"...", "station"},
    {" \t\n", "station"},
    {QString(100, u'x'), QString(kStationNameMax, u'x')},
};

TEST(RecordNames, StationNamesKeepLettersDigitsDashAndUnderscore) {
  for (const auto& c : kStations) {
    SCOPED_TRACE(c.given.toStdString());
    EXPECT_EQ(stationName(c.given), c.name);
  }
}

TEST(RecordNames, NoStationGivenTakesTheHostName) {
  // The host name goes through the same reduction, so a dotted one loses its dots.
  EXPECT_EQ(stationName(QString()), stationName(QSysInfo::machineHostName()));
  EXPECT_FALSE(stationName(QString()).isEmpty());
}

struct NameCase {
  int part;
  const char* record;
  const char* events;
};

// Part 1 carries no number; later parts add theirs after the date and before "-events".
const NameCase kNames[] = {
    {1, "varendal-north-1-2026-01-05.csv", "varendal-north-1-2026-01-05-events.csv"},
    {2, "varendal-north-1-2026-01-05-2.csv", "varendal-north-1-2026-01-05-2-events.csv"},
    {13, "varendal-north-1-2026-01-05-13.csv", "varendal-north-1-2026-01-05-13-events.csv"},
};

TEST(RecordNames, FilesAreNamedByStationDateAndPart) {
  for (const auto& c : kNames) {
    SCOPED_TRACE(c.part);
    EXPECT_EQ(recordFileName("north-1", QDate(2026, 1, 5), c.part), QString::fromUtf8(c.record));
    EXPECT_EQ(eventsFileName("north-1", QDate(2026, 1, 5), c.part), QString::fromUtf8(c.events));
  }
}

}  // namespace
}  // namespace varendal
