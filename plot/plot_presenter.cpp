#include "plot_presenter.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "link_health.h"
#include "plot_span.h"

namespace varendal {

namespace {

QString degrees(double value, int decimals) {
  return QString::number(value, 'f', decimals) + QStringLiteral("°");
}

constexpr double kLeastTickStep = 0.01;  // the sensor's resolution
constexpr double kTicksPerRange = 5.0;

QStringList axisRow(const char* name, const AxisFigures& f) {
  return {QString::fromUtf8(name), degrees(f.mean, 3), degrees(f.stdDev, 3), degrees(f.min, 2),
          degrees(f.max, 2)};
}

}  // namespace

PlotPicture PlotPresenter::picture(const PlotModel& model, const PlotSettings& settings,
                                   const LevelState& level, int slices, qint64 nowMs) {
  const PointBuffer& points = model.points();
  const qint64 spanMs = kPlotSpans[std::min(settings.spanIndex, kPlotSpans.size() - 1)].ms;
  PlotPicture p;
  p.toMs = points.empty() ? nowMs : points.newest().ms;
  p.fromMs = p.toMs - spanMs + 1;
  p.series = PlotThinning::thin(points, p.fromMs, p.toMs, slices);
  const bool manual = settings.manualRange && settings.manualMin < settings.manualMax;
  p.range = manual ? ValueRange{settings.manualMin, settings.manualMax} : autoRange(p.series);
  p.statistics = SpanStatistics::of(points, spanMs);
  p.level = level;
  if (points.empty()) {
    p.level.clearBubble();
    p.level.setSteadiness(std::nullopt);
  } else {
    p.level.setBubble(points.newest().xCenti / 100.0, points.newest().yCenti / 100.0);
    p.level.setSteadiness(SpanStatistics::steadiness(points));
  }
  p.figureTable = figureTable(p.statistics);
  p.figureLines = figureLines(p.statistics, p.level.steadiness());
  return p;
}

ValueRange PlotPresenter::autoRange(const ThinSeries& series) {
  qint32 low = std::numeric_limits<qint32>::max();
  qint32 high = std::numeric_limits<qint32>::min();
  for (const auto* s : {&series.x, &series.y}) {
    for (const ThinPoint& t : *s) {
      low = std::min(low, t.centi);
      high = std::max(high, t.centi);
    }
  }
  if (low > high) return {-kMinAutoExtent / 2, kMinAutoExtent / 2};
  const double min = low / 100.0;
  const double max = high / 100.0;
  const double middle = (min + max) / 2;
  const double half = std::max((max - min) * (0.5 + kAutoMargin), kMinAutoExtent / 2);
  return {middle - half, middle + half};
}

double PlotPresenter::tickStep(const ValueRange& range) {
  const double rough = (range.max - range.min) / kTicksPerRange;
  if (!(rough > kLeastTickStep)) return kLeastTickStep;
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  const double leading = rough / power;
  const double nice = leading < 1.5 ? 1.0 : leading < 3.5 ? 2.0 : leading < 7.5 ? 5.0 : 10.0;
  return std::max(nice * power, kLeastTickStep);
}

std::vector<QStringList> PlotPresenter::figureTable(const SpanStatistics& statistics) {
  if (statistics.count == 0) return {};
  return {
      {QString(), QStringLiteral("平均"), QStringLiteral("标准差"), QStringLiteral("最小"),
       QStringLiteral("最大")},
      axisRow("X轴", statistics.x),
      axisRow("Y轴", statistics.y),
  };
}

QStringList PlotPresenter::figureLines(const SpanStatistics& statistics,
                                       std::optional<double> steadiness) {
  if (statistics.count == 0) return {QStringLiteral("所选时段无数据")};
  const QString rate = statistics.framesPerSecond
                           ? QString::number(*statistics.framesPerSecond, 'f', 1)
                           : QStringLiteral("—");
  return {
      QStringLiteral("帧率 %1 帧/秒（%2 点）").arg(rate).arg(statistics.count),
      QStringLiteral("稳定度 %1（最近 1 秒）")
          .arg(steadiness ? degrees(*steadiness, 3) : QStringLiteral("—")),
  };
}

QStringList PlotPresenter::healthLines(const PlotModel& model, qint64 nowMs) {
  const double received = LinkHealth::receivedRate(model.points(), nowMs);
  return LinkHealth(model.counters(), model.requestedRate(), received).lines();
}

}  // namespace varendal
