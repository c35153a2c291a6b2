#pragma once

#include <QString>
#include <QStringList>
#include <cstddef>
#include <optional>
#include <vector>

#include "level_state.h"
#include "plot_model.h"
#include "plot_thinning.h"
#include "reading_average.h"
#include "shown_scale.h"
#include "span_statistics.h"

namespace varendal {

// From fromMs to toMs, both included.
struct TimeRange {
  qint64 fromMs = 0;
  qint64 toMs = 0;
};

// What the window's controls are set to. The manual range, the ring and the threshold are in
// the shown unit, relative to the zero when one is set.
struct PlotSettings {
  std::size_t spanIndex = 0;  // into kPlotSpans
  // Every kept point (or the whole record) instead of kPlotSpans[spanIndex].
  bool wholeSpan = false;
  // A replay's record, from its first to its last row: the span ends at its last row rather
  // than at the newest point of the shown address. Empty while live.
  std::optional<TimeRange> record{};
  bool manualRange = false;
  double manualMin = -1.0;
  double manualMax = 1.0;
  AngleUnit unit = AngleUnit::Degree;
  std::optional<AxisPair> reference{};  // degrees
  AverageSettings average{};
};

struct ValueRange {
  double min = 0.0;
  double max = 0.0;
};

// One drawn point: its time and its value in the shown unit.
struct ShownPoint {
  qint64 ms = 0;
  double value = 0.0;
};

struct ShownSeries {
  std::vector<ShownPoint> x;
  std::vector<ShownPoint> y;
};

// One redraw: everything the window shows, worked out without a widget. Every figure is
// relative to the zero when one is set and in the shown unit.
struct PlotPicture {
  ShownSeries series;
  qint64 fromMs = 0;  // the time axis, newest on the right
  qint64 toMs = 0;
  ValueRange range;
  double tickStep = 0.0;
  QString valueAxisTitle;
  QString valueLabelFormat;  // printf style, for the axis labels
  SpanStatistics statistics;
  // The bubble sits at the averaged reading; its steadiness is that of the frames.
  LevelState level;
  // The newest reading, averaged as set, one axis a line ("X 0.123°\nY -0.045°"), or "—".
  QString readingText;
  // "零点 X 0.120°  Y -0.050°" or "零点 未设置".
  QString referenceText;
  // The span's figures: a header row with the unit in its corner and one row per axis
  // (empty without points), then lines for the rate and the steadiness.
  std::vector<QStringList> figureTable;
  QStringList figureLines;
};

class PlotPresenter {
 public:
  // An automatic range is at least this tall (in degrees, converted to the unit), so a still
  // reading is not blown up to noise.
  static constexpr double kMinAutoExtent = 0.10;
  // Room above and below the drawn values, as a share of their extent.
  static constexpr double kAutoMargin = 0.10;

  // A whole span is at least this long, so one point still has an axis.
  static constexpr qint64 kShortestWholeSpanMs = 1000;

  // level carries the ring and threshold settings; the picture's copy gets the bubble.
  // slices is the plot's width in pixels; nowMs places the axis while there are no points.
  static PlotPicture picture(const PlotModel& model, const PlotSettings& settings,
                             const LevelState& level, int slices, qint64 nowMs);
  // The time axis: the chosen span ending at the record's last row, else at the newest point
  // (nowMs without points).
  static TimeRange shownSpan(const PointBuffer& points, const PlotSettings& settings, qint64 nowMs);

  // Both series' extremes with a margin, at least minExtent tall; 0 ± half of it when there
  // is nothing.
  static ValueRange autoRange(const ShownSeries& series, double minExtent);
  // A step of 1, 2 or 5 times a power of ten that cuts the range into about five parts, at
  // least leastStep (a reading's last decimal).
  static double tickStep(const ValueRange& range, double leastStep = 0.01);
  static std::vector<QStringList> figureTable(const SpanStatistics& statistics,
                                              const ShownScale& scale = {});
  static QStringList figureLines(const SpanStatistics& statistics, std::optional<double> steadiness,
                                 const ShownScale& scale = {});
  static QString referenceText(const ShownScale& scale);
  static QStringList healthLines(const PlotModel& model, qint64 nowMs);
};

}  // namespace varendal
