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
// Share of the frames the line carried that a full line keeps.
constexpr double kFullLineTarget = 0.99;
// Share of the frames sent that a line through a USB-like adapter keeps.
constexpr double kBurstTarget = 0.999;
// Cells with the USB-like delivery: where a frame spans a 16 ms beat nearly always (9600) and
// where a beat holds several frames (38400).
constexpr std::uint32_t kBurstBauds[] = {9600, 38400};
constexpr std::uint8_t kBurstSpeed = 0x05;
// A full line that stops before the read bound: 100 frames back to back are 1500 bytes, read
// as one block once the line falls quiet; once as sent and once with one frame in five
// changed, so the block is not whole passing frames.
constexpr std::uint32_t kBeforeBoundBaud = 2400;
constexpr std::uint64_t kBeforeBoundFrames = 100;
constexpr int kBeforeBoundStreamMs = 10000;  // the 100 frames take 6.25 s, also in a quick run
constexpr FaultKind kBeforeBoundDeliveries[] = {FaultKind::None, FaultKind::Corrupt};

bool isBurst(const CellResult& c) { return c.delivery == FaultKind::UsbBurst; }

QString cellName(const CellResult& c) {
  QString name = QStringLiteral("%1 baud × speed %2 (%3/s")
                     .arg(c.baud)
                     .arg(c.speed)
                     .arg(speedFramesPerSecond(c.speed));
  if (isCapped(c.baud, c.speed))
    name += QStringLiteral(", capped: the line carries %1/s")
                .arg(lineFramesPerSecond(c.baud), 0, 'f', 1);
  name += u')';
  if (isBurst(c)) name += QStringLiteral(", handed on in 16 ms bursts like a USB adapter");
  if (c.beforeBound) {
    name += QStringLiteral(", stopped after %1 frames, before the 4096 bound").arg(c.sent);
    if (c.delivery == FaultKind::Corrupt) name += QStringLiteral(", one frame in five changed");
  }
  return name;
}

QString lossNotes(const CellResult& c) {
  const LinkCounters& k = c.counters;
  QStringList notes;
  if (k.mergedBlocks > 0)
    notes << QStringLiteral("merged blocks taken apart: %1").arg(k.mergedBlocks);
  // A searched block drops the bytes between its frames without dropping a block.
  if (k.blocksDropped > 0 || k.bytesDropped > 0)
    notes << QStringLiteral("dropped blocks: %1 (%2 B)").arg(k.blocksDropped).arg(k.bytesDropped);
  if (k.boundedReads > 0)
    notes << QStringLiteral("reads at the 4096 bound: %1, frames found in them: %2")
                 .arg(k.boundedReads)
                 .arg(k.framesFound);
  if (k.tailsHeld > 0)
    notes << QStringLiteral("frame starts held for the next block: %1").arg(k.tailsHeld);
  if (k.checkFailures > 0) notes << QStringLiteral("failed checks: %1").arg(k.checkFailures);
  if (c.accepted < c.sent && notes.isEmpty()) notes << QStringLiteral("lost before any read");
  return notes.join(QStringLiteral("; "));
}

// Against the frames that pass their check: a changed frame is dropped wherever it is.
ResultRow beforeBoundRow(const CellResult& c) {
  ResultRow row{QStringLiteral("frames kept"), cellName(c), {}, {}, {}};
  row.target = QStringLiteral("≥ 0.99 of the frames sent that pass their check");
  if (!c.failure.isEmpty()) {
    row.value = QStringLiteral("not measured: %1").arg(c.failure);
    row.verdict = kMiss;
    return row;
  }
  const double kept = c.passingSent == 0 ? 0.0 : double(c.accepted) / double(c.passingSent);
  row.value =
      QStringLiteral("%1 (%2/%3 passing)").arg(kept, 0, 'f', 3).arg(c.accepted).arg(c.passingSent);
  if (const QString notes = lossNotes(c); !notes.isEmpty())
    row.value += QStringLiteral("; ") + notes;
  row.verdict = verdictOf(c.passingSent > 0 && c.accepted <= c.passingSent &&
                          c.counters.boundedReads == 0 && kept >= kFullLineTarget);
  return row;
}

ResultRow keptRow(const CellResult& c) {
  if (c.beforeBound) return beforeBoundRow(c);
  ResultRow row{QStringLiteral("frames kept"), cellName(c), {}, {}, {}};
  const bool capped = isCapped(c.baud, c.speed);
  // A full line is judged against what it carried: the sensor sends no more than that.
  const double target = capped ? kFullLineTarget : isBurst(c) ? kBurstTarget : 1.0;
  row.target = capped       ? QStringLiteral("≥ 0.99 of the frames the line carried")
               : isBurst(c) ? QStringLiteral("≥ 0.999")
                            : QStringLiteral("1.0");
  if (!c.failure.isEmpty()) {
    row.value = QStringLiteral("not measured: %1").arg(c.failure);
    row.verdict = kMiss;
    return row;
  }
  const double kept = c.sent == 0 ? 0.0 : double(c.accepted) / double(c.sent);
  row.value = QStringLiteral("%1 (%2/%3%4)")
                  .arg(kept, 0, 'f', 3)
                  .arg(c.accepted)
                  .arg(c.sent)
                  .arg(capped ? QStringLiteral(" carried") : QString());
  if (const QString notes = lossNotes(c); !notes.isEmpty())
    row.value += QStringLiteral("; ") + notes;
  row.verdict = verdictOf(c.sent > 0 && c.accepted <= c.sent &&
                          (target >= 1.0 ? c.accepted == c.sent : kept >= target));
  return row;
}

ResultRow latencyRow(const QString& condition, const std::vector<double>& ticks, bool targeted,
                     const QString& noTarget) {
  ResultRow row{QStringLiteral("latency, last byte to readout"), condition, {}, {}, {}};
  row.target = targeted ? QStringLiteral("median ≤ 2.5, worst ≤ 5 ticks") : noTarget;
  if (ticks.empty()) {
    row.value = QStringLiteral("no frames matched");
    row.verdict = targeted ? kMiss : kInfo;
    return row;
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
  for (const std::uint32_t baud : kBurstBauds) {
    std::fprintf(stderr, "stream %u baud, speed %u, 16 ms bursts ...", baud, unsigned(kBurstSpeed));
    cells.push_back(runStreamCell(baud, kBurstSpeed, limits, FaultKind::UsbBurst));
    const CellResult& c = cells.back();
    std::fprintf(stderr, " %llu/%llu %s\n", static_cast<unsigned long long>(c.accepted),
                 static_cast<unsigned long long>(c.sent), qPrintable(c.failure));
  }
  for (const FaultKind delivery : kBeforeBoundDeliveries) {
    std::fprintf(stderr, "stream %u baud, speed 5, %llu frames (%s) ...", kBeforeBoundBaud,
                 static_cast<unsigned long long>(kBeforeBoundFrames),
                 faultKindName(delivery).data());
    const CellLimits few{kBeforeBoundStreamMs, kBeforeBoundFrames, 0};
    cells.push_back(runStreamCell(kBeforeBoundBaud, 0x05, few, delivery));
    CellResult& c = cells.back();
    c.beforeBound = true;
    std::fprintf(stderr, " %llu/%llu passing %s\n", static_cast<unsigned long long>(c.accepted),
                 static_cast<unsigned long long>(c.passingSent), qPrintable(c.failure));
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
      if (c.baud != baud || isCapped(c.baud, c.speed) || isBurst(c) || !c.failure.isEmpty())
        continue;
      ticks.insert(ticks.end(), c.latencyTicks.begin(), c.latencyTicks.end());
      speeds << QString::number(c.speed);
    }
    const bool targeted = baud >= kLatencyTargetFromBaud;
    rows.push_back(latencyRow(QStringLiteral("%1 baud, speeds %2 pooled (n = %3)")
                                  .arg(baud)
                                  .arg(speeds.join(u','))
                                  .arg(ticks.size()),
                              ticks, targeted, QStringLiteral("none (waits longer on purpose)")));
  }
  // Through the adapter a frame's last byte comes in the burst that completes it; a held
  // start must not make the cycle any slower to show it.
  for (const CellResult& c : cells) {
    if (!isBurst(c) || !c.failure.isEmpty()) continue;
    rows.push_back(latencyRow(QStringLiteral("%1, from the burst with its last byte (n = %2)")
                                  .arg(cellName(c))
                                  .arg(c.latencyTicks.size()),
                              c.latencyTicks, false, QStringLiteral("none (information)")));
  }
  return rows;
}

}  // namespace varendal
