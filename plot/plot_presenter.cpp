/*
 * Turns the kept points and the window's settings into one PlotPicture, without touching a widget.
 * picture first fixes the time span, thins the points to the plot's width and converts them to the
 * shown unit; the value range then follows from those converted series and the tick step from the
 * range, so these steps must keep their order. Statistics and the reading come from the kept
 * points, not from the thinned ones.
 */
#include "plot_presenter.h"

#include <algorithm>
#include <cmath>

#include "link_health.h"
#include "plot_span.h"

namespace varendal {

namespace {

constexpr double kTicksPerRange = 5.0;

QStringList axisRow(const char* name, const AxisFigures& f, const ShownScale& scale) {
  return {QString::fromUtf8(name), scale.fineNumber(f.mean), scale.fineNumber(f.stdDev),
          scale.number(f.min), scale.number(f.max)};
}

std::vector<ShownPoint> shownPoints(const std::vector<ThinPoint>& points,
                                    double (ShownScale::*axis)(double) const,
                                    const ShownScale& scale) {
  std::vector<ShownPoint> out;
  out.reserve(points.size());
  // The stored values are hundredths, so 1234 becomes 12.34 before the scale converts it; axis
  // picks ShownScale's x or y conversion.
  for (const ThinPoint& p : points) out.push_back({p.ms, (scale.*axis)(p.centi / 100.0)});
  return out;
}

// One unit of the last shown decimal: 2 decimals give 0.01. A finer tick step would print the same
// label on neighbouring ticks.
double leastStep(AngleUnit unit) { return std::pow(10.0, -angleUnitInfo(unit).decimals); }

}  // namespace

PlotPicture PlotPresenter::picture(const PlotModel& model, const PlotSettings& settings,
                                   const LevelState& level, int slices, qint64 nowMs) {
  const PointBuffer& points = model.points();
  const ShownScale scale(settings.unit, settings.reference);
  const AngleUnitInfo& unit = angleUnitInfo(settings.unit);
  PlotPicture p;
  const TimeRange span = shownSpan(points, settings, nowMs);
  p.fromMs = span.fromMs;
  p.toMs = span.toMs;
  // Thinning keeps each column's extremes; taking off a constant and converting (which
  // grows with the angle) keeps them the extremes.
  const ThinSeries thin = PlotThinning::thin(points, p.fromMs, p.toMs, slices);
  p.series.x = shownPoints(thin.x, &ShownScale::x, scale);
  p.series.y = shownPoints(thin.y, &ShownScale::y, scale);
  // A manual range whose minimum is not below its maximum is passed over, and the automatic range
  // is used instead.
  const bool manual = settings.manualRange && settings.manualMin < settings.manualMax;
  p.range = manual ? ValueRange{settings.manualMin, settings.manualMax}
                   : autoRange(p.series, scale.angle(kMinAutoExtent));
  p.tickStep = tickStep(p.range, leastStep(settings.unit));
  p.valueAxisTitle =
      QStringLiteral("%1（%2）")
          .arg(settings.reference ? QStringLiteral("相对角度") : QStringLiteral("角度"),
               QString::fromUtf8(unit.name));
  p.valueLabelFormat = QStringLiteral("%.%1f").arg(unit.decimals);
  // The two indices form a half-open range. The second is the first point after toMs, hence the +
  // 1, so a point exactly at toMs still counts.
  p.statistics = SpanStatistics::of(points, points.firstAtOrAfter(p.fromMs),
                                    points.firstAtOrAfter(p.toMs + 1), scale);
  p.level = level;
  const std::optional<AxisPair> reading = ReadingAverage::of(points, settings.average);
  if (reading) {
    const AxisPair shown = scale.shown(*reading);
    p.level.setBubble(shown.x, shown.y);
    // Steadiness is taken from the points rather than from the averaged reading, which would
    // smooth out the very movement it measures.
    p.level.setSteadiness(SpanStatistics::steadiness(points, scale));
    p.readingText =
        QStringLiteral("X %1\nY %2").arg(scale.fineText(shown.x), scale.fineText(shown.y));
  } else {
    // The level came from the caller, so a bubble or steadiness it already carried must not show
    // up as a reading.
    p.level.clearBubble();
    p.level.setSteadiness(std::nullopt);
    p.readingText = QStringLiteral("—");
  }
  p.referenceText = referenceText(scale);
  p.figureTable = figureTable(p.statistics, scale);
  p.figureLines = figureLines(p.statistics, p.level.steadiness(), scale);
  return p;
}

TimeRange PlotPresenter::shownSpan(const PointBuffer& points, const PlotSettings& settings,
                                   qint64 nowMs) {
  const qint64 toMs = settings.record  ? settings.record->toMs
                      : points.empty() ? nowMs
                                       : points.newest().ms;
  if (!settings.wholeSpan) {
    const qint64 spanMs = kPlotSpans[std::min(settings.spanIndex, kPlotSpans.size() - 1)].ms;
    // Both ends are included, hence the + 1: a span of 10000 ms ending at 20000 starts at 10001.
    return {toMs - spanMs + 1, toMs};
  }
  const qint64 fromMs = settings.record  ? settings.record->fromMs
                        : points.empty() ? toMs
                                         : points.at(0).ms;
  // A span shorter than the minimum grows to the left: a single point at 5000 gives 4001 to 5000,
  // which keeps it at the right edge.
  return {std::min(fromMs, toMs - kShortestWholeSpanMs + 1), toMs};
}

ValueRange PlotPresenter::autoRange(const ShownSeries& series, double minExtent) {
  bool any = false;
  double low = 0.0;
  double high = 0.0;
  for (const auto* s : {&series.x, &series.y}) {
    for (const ShownPoint& t : *s) {
      low = any ? std::min(low, t.value) : t.value;
      high = any ? std::max(high, t.value) : t.value;
      any = true;
    }
  }
  if (!any) return {-minExtent / 2, minExtent / 2};
  const double middle = (low + high) / 2;
  // The margin is added on both sides of the middle: values from 1.0 to 2.0 give a half height of
  // 0.6 and a range of 0.9 to 2.1. When all values are equal, minExtent alone sets the height.
  const double half = std::max((high - low) * (0.5 + kAutoMargin), minExtent / 2);
  return {middle - half, middle + half};
}

double PlotPresenter::tickStep(const ValueRange& range, double leastStep) {
  const double rough = (range.max - range.min) / kTicksPerRange;
  // Written as a negation so that a NaN also ends here. An empty or reversed range does too, so
  // with a positive leastStep the logarithm below gets only positive numbers.
  if (!(rough > leastStep)) return leastStep;
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  const double leading = rough / power;
  // For a range of 0.9 to 2.1 the rough step is 0.24, the power 0.1 and the leading figure 2.4,
  // which rounds to 2 and gives a step of 0.2.
  const double nice = leading < 1.5 ? 1.0 : leading < 3.5 ? 2.0 : leading < 7.5 ? 5.0 : 10.0;
  return std::max(nice * power, leastStep);
}

std::vector<QStringList> PlotPresenter::figureTable(const SpanStatistics& statistics,
                                                    const ShownScale& scale) {
  if (statistics.count == 0) return {};
  return {
      // The unit once, in the corner: "29.463 mm/m" in every cell would not fit.
      {QString::fromUtf8(angleUnitInfo(scale.unit()).name), QStringLiteral("平均"),
       QStringLiteral("标准差"), QStringLiteral("最小"), QStringLiteral("最大")},
      axisRow("X轴", statistics.x, scale),
      axisRow("Y轴", statistics.y, scale),
  };
}

QStringList PlotPresenter::figureLines(const SpanStatistics& statistics,
                                       std::optional<double> steadiness, const ShownScale& scale) {
  if (statistics.count == 0) return {QStringLiteral("所选时段无数据")};
  const QString rate = statistics.framesPerSecond
                           ? QString::number(*statistics.framesPerSecond, 'f', 1)
                           : QStringLiteral("—");
  return {
      QStringLiteral("帧率 %1 帧/秒（%2 点）").arg(rate).arg(statistics.count),
      QStringLiteral("稳定度 %1（最近 1 秒）")
          .arg(steadiness ? scale.fineText(*steadiness) : QStringLiteral("—")),
  };
}

QString PlotPresenter::referenceText(const ShownScale& scale) {
  const std::optional<AxisPair>& r = scale.reference();
  if (!r) return QStringLiteral("零点 未设置");
  return QStringLiteral("零点 %1").arg(scale.anglesText(*r));
}

QStringList PlotPresenter::healthLines(const PlotModel& model, qint64 nowMs) {
  const double received = LinkHealth::receivedRate(model.points(), nowMs);
  return LinkHealth(model.counters(), model.requestedRate(), received).lines();
}

}  // namespace varendal
