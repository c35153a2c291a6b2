#include "replay_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace varendal {
namespace {

constexpr qint64 kT0 = 1'798'106'400'000;  // 2026-12-24T10:00:00Z

// The raw counts follow from the angles by adding 32768, so -32768 gives 0 and 32767 gives 65535,
// the two ends of the 16-bit range.
RecordRow rowOf(qint64 ms, quint8 address, qint32 x, qint32 y, bool ok, std::uint64_t n) {
  return {ms, QStringLiteral("/dev/ttyS0"), {address, 32768 + x, 32768 + y, x, y, ok}, n};
}

// Copies the model's points into a vector, so that a whole track is compared in one step.
std::vector<PlotPoint> pointsOf(const PlotModel& model) {
  std::vector<PlotPoint> out;
  for (std::size_t i = 0; i < model.points().size(); ++i) out.push_back(model.points().at(i));
  return out;
}

struct TrackCase {
  quint8 address;
  std::vector<PlotPoint> points;
};

// One record and what must come of it; the extent runs from the earliest to the latest time of the
// rows.
struct RecordCase {
  const char* name;
  std::vector<RecordRow> rows;
  std::vector<TrackCase> tracks;  // in the order the addresses first appear
  TimeRange extent;
};

// In the first case the row numbers jump from 2 to 4, which must neither add a point nor drop one.
// In the last, the second row is a second earlier than the first: its point moves up to kT0 +
// 1000, while the extent still begins at kT0.
const RecordCase kRecords[] = {
    {"one sensor: times, angles, raw counts, address and check as read",
     {rowOf(kT0, 2, 100, -250, true, 1), rowOf(kT0 + 20, 2, -32768, 32767, false, 2),
      rowOf(kT0 + 40, 2, 0, 1, true, 4)},
     {{2,
       {{kT0, 100, -250, 32868, 32518, 2, true},
        {kT0 + 20, -32768, 32767, 0, 65535, 2, false},
        {kT0 + 40, 0, 1, 32768, 32769, 2, true}}}},
     {kT0, kT0 + 40}},
    {"a bus record: each address its own model, the first seen first",
     {rowOf(kT0, 7, 1, 1, true, 1), rowOf(kT0 + 10, 2, 2, 2, true, 2),
      rowOf(kT0 + 20, 7, 3, 3, false, 3), rowOf(kT0 + 30, 2, 4, 4, true, 4)},
     {{7, {{kT0, 1, 1, 32769, 32769, 7, true}, {kT0 + 20, 3, 3, 32771, 32771, 7, false}}},
      {2, {{kT0 + 10, 2, 2, 32770, 32770, 2, true}, {kT0 + 30, 4, 4, 32772, 32772, 2, true}}}},
     {kT0, kT0 + 30}},
    {"a clock step back: the point keeps its predecessor's time, the extent the earliest",
     {rowOf(kT0 + 1000, 2, 5, 5, true, 1), rowOf(kT0, 2, 6, 6, true, 2)},
     {{2, {{kT0 + 1000, 5, 5, 32773, 32773, 2, true}, {kT0 + 1000, 6, 6, 32774, 32774, 2, true}}}},
     {kT0, kT0 + 1000}},
};

TEST(ReplayRecord, RowsBecomeThePointsOfTheirAddress) {
  for (const auto& c : kRecords) {
    SCOPED_TRACE(c.name);
    const ReplayRecord record = ReplayRecord::of(c.rows, 3);
    EXPECT_EQ(record.rows, c.rows.size());
    // The count of bad rows is handed in by the caller and passed through; it has no part in the
    // count of rows.
    EXPECT_EQ(record.badRows, 3);
    ASSERT_EQ(record.tracks.size(), c.tracks.size());
    for (std::size_t i = 0; i < c.tracks.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(record.tracks[i].address, c.tracks[i].address);
      EXPECT_EQ(pointsOf(*record.tracks[i].model), c.tracks[i].points);
      // Sized to its rows: nothing of a record is dropped, nothing more is allocated.
      EXPECT_EQ(record.tracks[i].model->points().capacity(), c.tracks[i].points.size());
    }
    ASSERT_TRUE(record.extent);
    EXPECT_EQ(record.extent->fromMs, c.extent.fromMs);
    EXPECT_EQ(record.extent->toMs, c.extent.toMs);
  }
}

TEST(ReplayRecord, AModelHoldsARecordLongerThanTheLiveHour) {
  std::vector<RecordRow> rows;
  // 500 rows more than a buffer of the live size holds. If the model were that size, the oldest
  // would be gone and at(0) would not be kT0.
  const std::size_t count = PointBuffer::kHourAtFullSpeed + 500;
  rows.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    rows.push_back(rowOf(kT0 + qint64(i) * 20, 2, qint32(i % 100), 0, true, i + 1));
  }
  const ReplayRecord record = ReplayRecord::of(rows);
  ASSERT_EQ(record.tracks.size(), 1u);
  const PointBuffer& points = record.tracks[0].model->points();
  EXPECT_EQ(points.capacity(), count);
  EXPECT_EQ(points.size(), count);
  EXPECT_EQ(points.at(0).ms, kT0);
  EXPECT_EQ(points.newest().ms, kT0 + qint64(count - 1) * 20);
}

// However long the record, the models together hold no more than the budget: each address
// its share, thinned, ending at its own last row, and the record's counts and span whole.
TEST(ReplayRecord, TheModelsStayWithinTheBudgetHoweverManyRows) {
  constexpr std::size_t kBudget = 3000;
  constexpr std::size_t kRows = 200000;
  ReplayRecordBuilder builder(kBudget);
  const quint8 addresses[] = {7, 2, 9};
  struct Seen {
    RecordRow last;
    qint32 lowest = 0, highest = 0;
  } seen[3];
  for (std::size_t i = 0; i < kRows; ++i) {
    const auto x = qint32((i * 7919) % 2001) - 1000;
    const RecordRow row = rowOf(kT0 + qint64(i) * 20, addresses[i % 3], x, -x, true, i + 1);
    builder.add(row);
    Seen& s = seen[i % 3];
    s.last = row;
    s.lowest = std::min(s.lowest, x);
    s.highest = std::max(s.highest, x);
  }
  const ReplayRecord record = builder.finish(4);
  EXPECT_EQ(record.rows, kRows);
  EXPECT_EQ(record.badRows, 4);
  ASSERT_EQ(record.addresses(), (std::vector<quint8>{7, 2, 9}));
  EXPECT_LE(record.shownPoints(), kBudget);
  EXPECT_TRUE(record.thinned());
  for (std::size_t t = 0; t < 3; ++t) {
    SCOPED_TRACE(t);
    const PointBuffer& points = record.tracks[t].model->points();
    EXPECT_TRUE(record.tracks[t].thinned);
    EXPECT_EQ(points.capacity(), points.size());
    EXPECT_EQ(points.newest().ms, seen[t].last.ms);
    EXPECT_EQ(points.newest().xCenti, seen[t].last.measurement.xCenti);
    qint32 lowest = 0, highest = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
      lowest = std::min<qint32>(lowest, points.at(i).xCenti);
      highest = std::max<qint32>(highest, points.at(i).xCenti);
    }
    EXPECT_EQ(lowest, seen[t].lowest);
    EXPECT_EQ(highest, seen[t].highest);
  }
  ASSERT_TRUE(record.extent);
  EXPECT_EQ(record.extent->fromMs, kT0);
  EXPECT_EQ(record.extent->toMs, kT0 + qint64(kRows - 1) * 20);
}

TEST(ReplayRecord, NoRowsNoTracks) {
  const ReplayRecord record = ReplayRecord::of({}, 2);
  EXPECT_TRUE(record.tracks.empty());
  // Without rows there is no time to report, so the extent is empty rather than a range of zero.
  EXPECT_FALSE(record.extent);
  EXPECT_EQ(record.badRows, 2);
  // Asking for an address the record does not hold gives a null pointer, which callers have to
  // check.
  EXPECT_EQ(record.track(2), nullptr);
}

TEST(ReplayRecord, TheZeroIsKeptPerFileAndPerAddressOfABus) {
  const QString path = QStringLiteral("/data/varendal-station-2026-12-24.csv");
  const ReplayRecord one = ReplayRecord::of({rowOf(kT0, 2, 0, 0, true, 1)});
  // With a single address the path alone is the key.
  EXPECT_EQ(one.zeroKey(path, 2), path);
  const ReplayRecord bus =
      ReplayRecord::of({rowOf(kT0, 2, 0, 0, true, 1), rowOf(kT0, 3, 0, 0, true, 2)});
  // With two or more, the address is added after a "#", so the sensors of one file do not
  // overwrite each other's zero.
  EXPECT_EQ(bus.zeroKey(path, 3), path + QStringLiteral("#3"));
  EXPECT_EQ(bus.addresses(), (std::vector<quint8>{2, 3}));
  ASSERT_NE(bus.track(3), nullptr);
  EXPECT_EQ(bus.track(3)->address, 3);
}

}  // namespace
}  // namespace varendal
