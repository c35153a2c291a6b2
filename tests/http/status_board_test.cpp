#include "status_board.h"

#include <gtest/gtest.h>

namespace varendal {
namespace {

constexpr qint64 kStart = 1798106400000;  // 2026-12-24T10:00:00.000Z

StatusBoard board() {
  return StatusBoard(
      {{"north", 2, "pier", SensorKind::Stream}, {"bus-a", 5, "deck", SensorKind::Bus}}, 1000);
}

// Names may be all digits, as a bus's sensors often are: they are never read as indexes.
TEST(StatusBoard, FindsSensorsByNameOnly) {
  const StatusBoard b({{"bus", 1, "2", SensorKind::Bus},
                       {"bus", 2, "1", SensorKind::Bus},
                       {"north", 5, "deck", SensorKind::Stream}},
                      10);
  const std::pair<const char16_t*, int> cases[] = {
      {u"deck", 2}, {u"1", 1}, {u"2", 0}, {u"0", -1}, {u"-1", -1}, {u"keel", -1}, {u"", -1},
  };
  for (const auto& [name, index] : cases) {
    SCOPED_TRACE(QString::fromUtf16(name).toStdString());
    EXPECT_EQ(b.findSensor(name), index);
  }
}

TEST(StatusBoard, SnapshotTakesAgeAndRateFromTheRings) {
  StatusBoard b = board();
  StationFigures station;
  station.station = "north";
  station.startMs = kStart;
  SensorFigures pier;
  pier.framesAccepted = 600;
  b.setFigures(station, {}, {pier});
  // 50 frames a second for 12 s on the pier; nothing from the deck.
  for (int i = 1; i <= 600; ++i)
    b.addPoint(0, kStart + 20 * i, 0.01 * i, -0.01 * i, quint64(2 * i));
  b.addPoint(7, kStart, 0, 0, 1);  // an unknown sensor is ignored

  const Snapshot s = b.snapshot(kStart + 12500);
  ASSERT_EQ(s.sensors.size(), 2u);
  const SensorStatus& p = s.sensors[0];
  EXPECT_EQ(p.key.name, "pier");
  EXPECT_EQ(p.figures.framesAccepted, 600u);
  ASSERT_TRUE(p.last);
  EXPECT_EQ(p.last->n, 1200u);
  EXPECT_DOUBLE_EQ(p.last->x, 6.0);
  EXPECT_DOUBLE_EQ(p.ageS, 0.5);
  EXPECT_DOUBLE_EQ(p.ratePerS, 47.5);  // 475 frames in the last 10 s (2.5 .. 12 s)
  EXPECT_FALSE(p.stale());

  const SensorStatus& d = s.sensors[1];
  EXPECT_FALSE(d.last);
  EXPECT_DOUBLE_EQ(d.ageS, 12.5);  // since the start
  EXPECT_EQ(d.ratePerS, 0);
  EXPECT_TRUE(d.stale());
  EXPECT_EQ(d.figures.framesAccepted, 0u);  // no figures given for it
}

TEST(StatusBoard, RateShortlyAfterTheStartIsOverWhatPassed) {
  StatusBoard b = board();
  StationFigures station;
  station.startMs = kStart;
  b.setFigures(station, {}, {});
  for (int i = 1; i <= 100; ++i) b.addPoint(0, kStart + 20 * i, 0, 0, quint64(i));
  EXPECT_DOUBLE_EQ(b.snapshot(kStart + 2000).sensors[0].ratePerS, 50.0);
}

TEST(StatusBoard, RecentGivesPointsAfterANumber) {
  StatusBoard b = board();
  for (int i = 1; i <= 5; ++i) b.addPoint(1, kStart + i, i, i, quint64(2 * i));
  EXPECT_EQ(b.recent(1).size(), 5u);
  ASSERT_EQ(b.recent(1, 6).size(), 2u);
  EXPECT_EQ(b.recent(1, 6)[0].n, 8u);
  EXPECT_TRUE(b.recent(0).empty());
  EXPECT_TRUE(b.recent(9).empty());
}

TEST(StatusBoard, NewestNIsTheNewestOfEverySensor) {
  StatusBoard b = board();
  EXPECT_EQ(b.newestN(), 0u);
  b.addPoint(1, kStart, 0, 0, 4);
  b.addPoint(0, kStart, 0, 0, 5);
  b.addPoint(1, kStart, 0, 0, 6);
  EXPECT_EQ(b.newestN(), 6u);
}

}  // namespace
}  // namespace varendal

namespace varendal {
namespace {

// The sensors of a bus share their line's points, so twenty lines of 256 addresses fit a
// small machine: what twenty-one streaming lines take, not 5121 full rings.
TEST(StatusBoard, TheSensorsOfABusShareTheirLinesPoints) {
  std::vector<SensorKey> keys;
  for (int line = 0; line < 20; ++line) {
    for (int address = 0; address < 256; ++address) {
      keys.push_back({QStringLiteral("bus-%1").arg(line), std::uint8_t(address),
                      QStringLiteral("%1-%2").arg(line).arg(address), SensorKind::Bus});
    }
  }
  keys.push_back({QStringLiteral("pier"), 2, QStringLiteral("pier"), SensorKind::Stream});
  const StatusBoard b(std::move(keys));
  std::size_t points = 0;
  for (int i = 0; i < b.sensorCount(); ++i) points += b.ringCapacity(i);
  EXPECT_EQ(b.ringCapacity(b.sensorCount() - 1), StatusBoard::kRingPoints) << "a line of its own";
  EXPECT_EQ(b.ringCapacity(0), StatusBoard::kRingPoints / 256);
  EXPECT_LE(points, 21 * StatusBoard::kRingPoints);
}

}  // namespace
}  // namespace varendal
