/*
 * Checks the picture computed for the plot window without opening one: time span, value range,
 * ticks, curves, figures, reading, bubble and texts. A PlotModel is filled with samples, and
 * PlotPresenter::picture combines it with settings, a LevelState, a width and the present time.
 * Since the time is passed in, results don't depend on the machine's clock. The later tests add a
 * relative zero, a unit and averaging, which touch different parts of the same picture.
 */
#include "plot_presenter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "plot_span.h"

namespace varendal {
namespace {

constexpr qint64 kNow = 1'767'225'600'000;

struct Sample {
  qint64 ms;
  qint32 x, y;
};

// Samples are given in hundredths of a degree and must come in time order, as frames would.
void addSamples(PlotModel& model, const std::vector<Sample>& samples) {
  for (const auto& s : samples) {
    AcceptedFrame frame;
    frame.measurement = {2, 0, 0, s.x, s.y, true};
    frame.ms = s.ms;
    model.addFrame(frame);
  }
}

PlotPicture pictureOf(const PlotModel& model, PlotSettings settings = {}) {
  return PlotPresenter::picture(model, settings, LevelState(), 400, kNow);
}

TEST(PlotPresenter, EmptyModelShowsTheSpanEndingNowAndNoData) {
  PlotModel model(16);
  const PlotPicture p = pictureOf(model, {.spanIndex = 1});
  EXPECT_EQ(p.toMs, kNow);
  // Both ends of the span belong to it, hence the + 1.
  EXPECT_EQ(p.toMs - p.fromMs + 1, kPlotSpans[1].ms);
  EXPECT_TRUE(p.series.x.empty());
  EXPECT_DOUBLE_EQ(p.range.min, -PlotPresenter::kMinAutoExtent / 2);
  EXPECT_DOUBLE_EQ(p.range.max, PlotPresenter::kMinAutoExtent / 2);
  EXPECT_EQ(p.level.verdict(), LevelVerdict::NoData);
  EXPECT_TRUE(p.figureTable.empty());
  EXPECT_EQ(p.figureLines, QStringList{QStringLiteral("所选时段无数据")});
}

struct RangeCase {
  const char* name;
  std::vector<Sample> samples;
  PlotSettings settings;
  double min, max;
};
const RangeCase kRanges[] = {
    {"both series with a tenth above and below", {{0, 10, 20}, {100, 30, 20}}, {}, 0.08, 0.32},
    {"a still reading keeps the least height", {{0, 100, 100}, {100, 100, 100}}, {}, 0.95, 1.05},
    {"manual range",
     {{0, 10, 20}},
     {.manualRange = true, .manualMin = -2.0, .manualMax = 3.0},
     -2.0,
     3.0},
    {"manual range upside down falls back to automatic",
     {{0, 10, 20}, {100, 30, 20}},
     {.manualRange = true, .manualMin = 1.0, .manualMax = 1.0},
     0.08,
     0.32},
    {"only the span's points count",
     {{0, -9000, 9000}, {50'000, 10, 20}, {55'000, 30, 20}},
     {},
     0.08,
     0.32},
};

TEST(PlotPresenter, ValueRange) {
  for (const auto& c : kRanges) {
    SCOPED_TRACE(c.name);
    PlotModel model(16);
    addSamples(model, c.samples);
    const PlotPicture p = pictureOf(model, c.settings);
    EXPECT_NEAR(p.range.min, c.min, 1e-9);
    EXPECT_NEAR(p.range.max, c.max, 1e-9);
  }
}

struct TickCase {
  double min, max, step;
};
// A fifth of the range is rounded to 1, 2 or 5 times a power of ten: 0.13 / 5 = 0.026 gives 0.02,
// and 600 / 5 = 120 gives 100. The last two rows would come out finer than 0.01, or zero for an
// empty range, and are held at 0.01.
const TickCase kTicks[] = {{-0.06, 0.07, 0.02}, {0.08, 0.32, 0.05}, {0.95, 1.05, 0.02},
                           {-300, 300, 100},    {-1, 1, 0.5},       {0.0, 0.01, 0.01},
                           {1.0, 1.0, 0.01}};

TEST(PlotPresenter, TickStepIsRoundAndCutsTheRangeInAboutFive) {
  for (const auto& c : kTicks) {
    SCOPED_TRACE(testing::Message() << c.min << " .. " << c.max);
    EXPECT_NEAR(PlotPresenter::tickStep({c.min, c.max}), c.step, 1e-12);
  }
}

TEST(PlotPresenter, SpanEndsAtTheNewestPoint) {
  PlotModel model(4000);
  std::vector<Sample> hour;
  // The samples run on past kNow, so a span that ended at the present time instead of the newest
  // point would fail.
  for (qint64 s = 0; s <= 3600; ++s) hour.push_back({kNow + s * 1000, 0, 0});
  addSamples(model, hour);
  for (std::size_t i = 0; i < kPlotSpans.size(); ++i) {
    SCOPED_TRACE(kPlotSpans[i].label);
    const PlotPicture p = pictureOf(model, {.spanIndex = i});
    EXPECT_EQ(p.toMs, kNow + 3'600'000);
    EXPECT_EQ(p.fromMs, p.toMs - kPlotSpans[i].ms + 1);
    // With one point a second and both ends inclusive, a span of 60,000 ms starts 59,999 ms before
    // the newest point and holds 60 points, not 61.
    EXPECT_EQ(p.statistics.count, static_cast<std::size_t>(kPlotSpans[i].ms / 1000));
    EXPECT_EQ(p.series.x.front().ms, p.toMs - kPlotSpans[i].ms + 1000);
  }
}

// A replay: 90 minutes at one frame a second, longer than any live span.
struct ReplaySpanCase {
  const char* name;
  PlotSettings settings;
  qint64 fromMs, toMs;
  std::size_t count;
};
// The rows end about half an hour before kNow, so a span wrongly tied to the present time can't
// pass by chance.
constexpr qint64 kRecordStart = kNow - 7'200'000;
constexpr qint64 kRecordRows = 5400;
constexpr qint64 kLastRow = kRecordStart + (kRecordRows - 1) * 1000;
// The record's range takes precedence over the points. In the last row the minute ends 30 s after
// the last point, so half of it is empty and 30 rows remain.
const ReplaySpanCase kReplaySpans[] = {
    {"whole span without a record: every kept point",
     {.wholeSpan = true},
     kRecordStart,
     kLastRow,
     kRecordRows},
    {"whole record",
     {.wholeSpan = true, .record = TimeRange{kRecordStart, kLastRow}},
     kRecordStart,
     kLastRow,
     kRecordRows},
    {"whole record reaching past this address's rows",
     {.wholeSpan = true, .record = TimeRange{kRecordStart - 5000, kLastRow + 60'000}},
     kRecordStart - 5000,
     kLastRow + 60'000,
     kRecordRows},
    {"a minute ending at the record's last row",
     {.spanIndex = 1, .record = TimeRange{kRecordStart, kLastRow}},
     kLastRow - 59'999,
     kLastRow,
     60},
    {"a minute ending after this address's last row",
     {.spanIndex = 1, .record = TimeRange{kRecordStart, kLastRow + 30'000}},
     kLastRow - 29'999,
     kLastRow + 30'000,
     30},
};

TEST(PlotPresenter, ReplaySpansEndAtTheRecordsLastRowNotNow) {
  PlotModel model(kRecordRows);
  std::vector<Sample> rows;
  for (qint64 i = 0; i < kRecordRows; ++i)
    rows.push_back({kRecordStart + i * 1000, qint32(i % 50), 0});
  addSamples(model, rows);
  for (const auto& c : kReplaySpans) {
    SCOPED_TRACE(c.name);
    const PlotPicture p = pictureOf(model, c.settings);
    EXPECT_EQ(p.fromMs, c.fromMs);
    EXPECT_EQ(p.toMs, c.toMs);
    EXPECT_EQ(p.statistics.count, c.count);
    ASSERT_FALSE(p.series.x.empty());
    EXPECT_GE(p.series.x.front().ms, c.fromMs);
    // The newest row must survive thinning, or the curve would stop short.
    EXPECT_EQ(p.series.x.back().ms, kLastRow);
  }
}

// A single point has no extent in time, and a time axis of zero width could not be drawn to scale;
// the span is widened backwards and still ends at the point.
TEST(PlotPresenter, AWholeSpanIsAtLeastASecond) {
  PlotModel model(4);
  addSamples(model, {{kNow, 10, 20}});
  const PlotPicture p = pictureOf(model, {.wholeSpan = true});
  EXPECT_EQ(p.toMs, kNow);
  EXPECT_EQ(p.toMs - p.fromMs + 1, PlotPresenter::kShortestWholeSpanMs);
  EXPECT_EQ(p.statistics.count, 1u);
  PlotModel empty(4);
  // The record gives the end of the span even when no point was kept.
  const PlotPicture q = pictureOf(empty, {.wholeSpan = true, .record = TimeRange{kNow, kNow}});
  EXPECT_EQ(q.toMs, kNow);
  EXPECT_EQ(q.figureLines, QStringList{QStringLiteral("所选时段无数据")});
}

TEST(PlotPresenter, FiguresAndBubbleOfTheNewestPoint) {
  PlotModel model(16);
  addSamples(model, {{0, 10, -20}, {500, 12, -20}, {1000, 14, -20}});
  LevelState settings;
  settings.setToleranceRadius(0.5);
  const PlotPicture p = PlotPresenter::picture(model, {}, settings, 400, kNow);
  EXPECT_DOUBLE_EQ(p.level.x(), 0.14);
  EXPECT_DOUBLE_EQ(p.level.y(), -0.20);
  EXPECT_EQ(p.level.toleranceRadius(), 0.5);
  // The spread of X divides by the count, not by one less: sqrt((0.02² + 0 + 0.02²) / 3) =
  // 0.01633. Y doesn't move, so the two axes together give the same number.
  EXPECT_NEAR(*p.level.steadiness(), 0.016330, 1e-6);
  EXPECT_EQ(p.level.verdict(), LevelVerdict::Steady);
  const std::vector<QStringList> table = {
      {"°", "平均", "标准差", "最小", "最大"},
      {"X轴", "0.120", "0.016", "0.10", "0.14"},
      {"Y轴", "-0.200", "0.000", "-0.20", "-0.20"},
  };
  EXPECT_EQ(p.figureTable, table);
  // Three points enclose two intervals of 500 ms, which is 2.0 frames a second, not 3.
  const QStringList lines = {"帧率 2.0 帧/秒（3 点）", "稳定度 0.016°（最近 1 秒）"};
  EXPECT_EQ(p.figureLines, lines);
}

TEST(PlotPresenter, RelativeZeroIsTakenOffEveryFigureAndShownBeside) {
  PlotModel model(16);
  addSamples(model, {{0, 10, -20}, {500, 12, -20}, {1000, 14, -20}});
  PlotSettings settings;
  // The newest point less the zero is 0.14 - 0.12 = 0.02 and -0.20 + 0.25 = 0.05. A shift leaves
  // the standard deviation as it was.
  settings.reference = AxisPair{0.12, -0.25};
  const PlotPicture p = PlotPresenter::picture(model, settings, LevelState(), 400, kNow);
  EXPECT_EQ(p.referenceText, QStringLiteral("零点 X 0.120°  Y -0.250°"));
  EXPECT_EQ(p.readingText, QStringLiteral("X 0.020°\nY 0.050°"));
  EXPECT_NEAR(p.level.x(), 0.02, 1e-12);
  EXPECT_NEAR(p.level.y(), 0.05, 1e-12);
  ASSERT_EQ(p.series.x.size(), 3u);
  EXPECT_NEAR(p.series.x.front().value, -0.02, 1e-12);
  EXPECT_NEAR(p.series.y.back().value, 0.05, 1e-12);
  EXPECT_EQ(p.figureTable[1], (QStringList{"X轴", "0.000", "0.016", "-0.02", "0.02"}));
  EXPECT_EQ(p.figureTable[2], (QStringList{"Y轴", "0.050", "0.000", "0.05", "0.05"}));
  EXPECT_EQ(p.valueAxisTitle, QStringLiteral("相对角度（°）"));
  EXPECT_EQ(PlotPresenter::picture(model, {}, LevelState(), 400, kNow).referenceText,
            QStringLiteral("零点 未设置"));
}

TEST(PlotPresenter, EveryFigureInTheChosenUnit) {
  PlotModel model(16);
  addSamples(model, {{0, 100, -100}, {1000, 300, 100}});
  PlotSettings settings;
  settings.unit = AngleUnit::MillimetrePerMetre;
  // The zero is in degrees whatever the unit, and is taken off before the conversion. X is 3° - 1°
  // = 2°, which is 34.921 mm/m; converting first would give tan 3° - tan 1°, about 34.953.
  settings.reference = AxisPair{1.0, -1.0};
  LevelState level;
  level.setToleranceRadius(50.0);  // the ring, in mm/m
  const PlotPicture p = PlotPresenter::picture(model, settings, level, 400, kNow);
  // 0 and tan 2° = 34.921 mm/m.
  EXPECT_EQ(p.readingText, QStringLiteral("X 34.921 mm/m\nY 34.921 mm/m"));
  EXPECT_EQ(p.referenceText, QStringLiteral("零点 X 17.455 mm/m  Y -17.455 mm/m"));
  EXPECT_EQ(p.figureTable[0][0], QStringLiteral("mm/m"));
  EXPECT_EQ(p.figureTable[1], (QStringList{"X轴", "17.460", "17.460", "0.00", "34.92"}));
  EXPECT_EQ(p.figureLines[1], QStringLiteral("稳定度 24.693 mm/m（最近 1 秒）"));
  EXPECT_NEAR(p.series.x.back().value, 34.9207694917477305, 1e-9);
  EXPECT_EQ(p.valueAxisTitle, QStringLiteral("相对角度（mm/m）"));
  EXPECT_EQ(p.valueLabelFormat, QStringLiteral("%.2f"));
  // Both axes at 34.921 put the bubble 49.386 from the centre, just inside 50, but the spread of
  // 24.693 is far over the threshold.
  EXPECT_EQ(p.level.verdict(), LevelVerdict::Unsteady) << "inside a ring of 50 mm/m";
  // The least height of an automatic range is 0.10° in the unit.
  PlotModel still(16);
  addSamples(still, {{0, 0, 0}});
  const PlotPicture q =
      PlotPresenter::picture(still, {.unit = AngleUnit::MillimetrePerMetre}, level, 400, kNow);
  EXPECT_NEAR(q.range.max - q.range.min, 1.7453310241888003448, 1e-9);
}

TEST(PlotPresenter, AveragingSteadiesTheReadingAndTheBubbleOnly) {
  PlotModel model(16);
  addSamples(model, {{0, 0, 0}, {100, 0, 0}, {200, 0, 0}, {300, 300, 300}});
  PlotSettings settings;
  // A moving average over four frames: (0 + 0 + 0 + 3.00) / 4 = 0.750.
  settings.average = {AverageKind::Moving, 4, 1.0};
  const PlotPicture p = PlotPresenter::picture(model, settings, LevelState(), 400, kNow);
  EXPECT_EQ(p.readingText, QStringLiteral("X 0.750°\nY 0.750°"));
  EXPECT_NEAR(p.level.x(), 0.75, 1e-12);
  // The curve, the span's figures and the steadiness keep every frame.
  EXPECT_NEAR(p.series.x.back().value, 3.0, 1e-12);
  EXPECT_EQ(p.figureTable[1][4], QStringLiteral("3.00"));
  // For one axis the deviations from 0.75 give sqrt(6.75 / 4) = 1.299; both axes are then joined
  // as a hypotenuse.
  EXPECT_NEAR(*p.level.steadiness(), std::hypot(1.299038105676658, 1.299038105676658), 1e-9);
}

struct LeastStepCase {
  double min, max, least, step;
};
// The third argument is the smallest step allowed. From 0 to 1 a step of 0.2 would be picked, but
// 1.0 is the floor; from 0 to 10 the step of 2 is already above it.
const LeastStepCase kLeastSteps[] = {
    {0.0, 1.0, 1.0, 1.0}, {0.0, 10.0, 1.0, 2.0}, {0.0, 0.001, 0.001, 0.001}, {-500, 500, 1, 200}};

TEST(PlotPresenter, TickStepIsNeverFinerThanAReadingsLastDecimal) {
  for (const auto& c : kLeastSteps) {
    SCOPED_TRACE(testing::Message() << c.min << " .. " << c.max);
    EXPECT_NEAR(PlotPresenter::tickStep({c.min, c.max}, c.least), c.step, 1e-12);
  }
}

TEST(PlotPresenter, HealthLinesUseTheModelsRequestedRate) {
  PlotModel model(16);
  model.setRequestedSpeedCode(0x02);
  // Frames 500 ms apart come to 2.0 a second, and 2 of the 5 asked for by code 0x02 is 40%.
  addSamples(model, {{kNow - 1000, 0, 0}, {kNow - 500, 0, 0}, {kNow, 0, 0}});
  EXPECT_EQ(PlotPresenter::healthLines(model, kNow).last(),
            QStringLiteral("接收速率 2.0 帧/秒，请求 5 帧/秒（40%）"));
}

}  // namespace
}  // namespace varendal
