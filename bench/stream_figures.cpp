#include "stream_figures.h"

#include <QStringList>
#include <algorithm>
#include <cstdio>

#include "line_rates.h"
#include "median.h"

namespace varendal {

namespace {

// The latency targets hold from this rate up; slower lines wait more ticks on purpose.
constexpr std::uint32_t kLatencyTargetFromBaud = 9600;
constexpr double kMedianTargetTicks = 2.5;
constexpr double kWorstTargetTicks = 5.0;

QString cellName(const CellResult& c) {
  QString name = QStringLiteral("%1 baud × speed %2 (%3/s")
                     .arg(c.baud)
                     .arg(c.speed)
                     .arg(speedFramesPerSecond(c.speed));
  if (isCapped(c.baud, c.speed))
    name += QStringLiteral(", capped: the line carries %1/s")
                .arg(lineFramesPerSecond(c.baud), 0, 'f', 1);
  return name + u')';
}

QString lossNotes(const CellResult& c) {
  const LinkCounters& k = c.counters;
  QStringList notes;
  if (k.mergedBlocks > 0)
    notes << QStringLiteral("merged blocks taken apart: %1").arg(k.mergedBlocks);
  if (k.blocksDropped > 0)
    notes << QStringLiteral("dropped blocks: %1 (%2 B)").arg(k.blocksDropped).arg(k.bytesDropped);
  if (k.boundedReads > 0)
    notes << QStringLiteral("reads at the 4096 bound: %1").arg(k.boundedReads);
  if (k.checkFailures > 0) notes << QStringLiteral("failed checks: %1").arg(k.checkFailures);
  if (c.accepted < c.sent && notes.isEmpty()) notes << QStringLiteral("lost before any read");
  return notes.join(QStringLiteral("; "));
}

ResultRow keptRow(const CellResult& c) {
  ResultRow row{QStringLiteral("frames kept"), cellName(c), {}, {}, {}};
  const bool capped = isCapped(c.baud, c.speed);
  row.target = capped ? QStringLiteral("none (line full)") : QStringLiteral("1.0");
  if (!c.failure.isEmpty()) {
    row.value = QStringLiteral("not measured: %1").arg(c.failure);
    row.verdict = capped ? kInfo : kMiss;
    return row;
  }
  const double kept = c.sent == 0 ? 0.0 : double(c.accepted) / double(c.sent);
  row.value = QStringLiteral("%1 (%2/%3)").arg(kept, 0, 'f', 3).arg(c.accepted).arg(c.sent);
  if (const QString notes = lossNotes(c); !notes.isEmpty())
    row.value += QStringLiteral("; ") + notes;
  row.verdict = capped ? kInfo : verdictOf(c.sent > 0 && c.accepted == c.sent);
  return row;
}

}  // namespace

std::vector<CellResult> runAllCells(const CellLimits& limits) {
  std::vector<CellResult> cells;
  for (const std::uint32_t baud : kBenchBauds) {
    for (const std::uint8_t speed : kBenchSpeeds) {
      std::fprintf(stderr, "stream %u baud, speed %u ...", baud, unsigned(speed));
      cells.push_back(runStreamCell(baud, speed, limits));
      const CellResult& c = cells.back();
      std::fprintf(stderr, " %llu/%llu %s\n", static_cast<unsigned long long>(c.accepted),
                   static_cast<unsigned long long>(c.sent), qPrintable(c.failure));
    }
  }
  return cells;
}

std::vector<ResultRow> framesKeptRows(const std::vector<CellResult>& cells) {
  std::vector<ResultRow> rows;
  for (const CellResult& c : cells) rows.push_back(keptRow(c));
  return rows;
}

std::vector<ResultRow> latencyRows(const std::vector<CellResult>& cells) {
  std::vector<ResultRow> rows;
  for (const std::uint32_t baud : kBenchBauds) {
    std::vector<double> ticks;
    QStringList speeds;
    for (const CellResult& c : cells) {
      if (c.baud != baud || isCapped(c.baud, c.speed) || !c.failure.isEmpty()) continue;
      ticks.insert(ticks.end(), c.latencyTicks.begin(), c.latencyTicks.end());
      speeds << QString::number(c.speed);
    }
    ResultRow row{QStringLiteral("latency, last byte to readout"),
                  QStringLiteral("%1 baud, speeds %2 pooled (n = %3)")
                      .arg(baud)
                      .arg(speeds.join(u','))
                      .arg(ticks.size()),
                  {},
                  {},
                  {}};
    const bool targeted = baud >= kLatencyTargetFromBaud;
    row.target = targeted ? QStringLiteral("median ≤ 2.5, worst ≤ 5 ticks")
                          : QStringLiteral("none (waits longer on purpose)");
    if (ticks.empty()) {
      row.value = QStringLiteral("no frames matched");
      row.verdict = targeted ? kMiss : kInfo;
      rows.push_back(row);
      continue;
    }
    const double mid = median(ticks);
    const double worst = *std::max_element(ticks.begin(), ticks.end());
    row.value = QStringLiteral("median %1, worst %2 ticks (%3 / %4 ms)")
                    .arg(mid, 0, 'f', 2)
                    .arg(worst, 0, 'f', 2)
                    .arg(mid * kTickMs, 0, 'f', 1)
                    .arg(worst * kTickMs, 0, 'f', 1);
    row.verdict =
        targeted ? verdictOf(mid <= kMedianTargetTicks && worst <= kWorstTargetTicks) : kInfo;
    rows.push_back(row);
  }
  return rows;
}

}  // namespace varendal
