#pragma once

#include <QStringList>
#include <cstddef>
#include <optional>
#include <vector>

#include "level_state.h"
#include "plot_model.h"
#include "plot_thinning.h"
#include "span_statistics.h"

namespace varendal {

// What the window's controls are set to.
struct PlotSettings {
  std::size_t spanIndex = 0;  // into kPlotSpans
  bool manualRange = false;
  double manualMin = -1.0;  // degrees
  double manualMax = 1.0;
};

struct ValueRange {
  double min = 0.0;
  double max = 0.0;
};

// One redraw: everything the window shows, worked out without a widget.
struct PlotPicture {
  ThinSeries series;
  qint64 fromMs = 0;  // the time axis, newest on the right
  qint64 toMs = 0;
  ValueRange range;
  SpanStatistics statistics;
  LevelState level;
  // The span's figures: a header row and one row per axis (empty without points), then
  // lines for the rate and the steadiness.
  std::vector<QStringList> figureTable;
  QStringList figureLines;
};

class PlotPresenter {
 public:
  // An automatic range is at least this tall, so a still reading is not blown up to noise.
  static constexpr double kMinAutoExtent = 0.10;
  // Room above and below the drawn values, as a share of their extent.
  static constexpr double kAutoMargin = 0.10;

  // level carries the ring and threshold settings; the picture's copy gets the bubble.
  // slices is the plot's width in pixels; nowMs places the axis while there are no points.
  static PlotPicture picture(const PlotModel& model, const PlotSettings& settings,
                             const LevelState& level, int slices, qint64 nowMs);

  // Both series' extremes with a margin; 0 ± half the least extent when there is nothing.
  static ValueRange autoRange(const ThinSeries& series);
  // A step of 1, 2 or 5 times a power of ten that cuts the range into about five parts.
  static double tickStep(const ValueRange& range);
  static std::vector<QStringList> figureTable(const SpanStatistics& statistics);
  static QStringList figureLines(const SpanStatistics& statistics,
                                 std::optional<double> steadiness);
  static QStringList healthLines(const PlotModel& model, qint64 nowMs);
};

}  // namespace varendal
