/*
 * Pushes 100,000 generated frames through a receive cycle on an in-memory port and compares the
 * resident size at the end with that after frame 1,000. Each frame is fed alone and ticked until
 * the accepted count reaches its number, so the port's queue does not build up. A log that cannot
 * be created or a frame that is not taken ends the run early with a miss.
 */
#include "memory_figure.h"

#include <QTemporaryDir>
#include <cstdio>

#include "angle_log.h"
#include "clock.h"
#include "feed_port.h"
#include "line_rates.h"
#include "process_meter.h"
#include "receive_cycle.h"
#include "sensor_output.h"

namespace varendal {

namespace {

constexpr quint64 kEarlyFrames = 1000;
constexpr quint64 kLateFrames = 100000;
constexpr double kAllowedGrowthMb = 1.0;
constexpr double kMb = 1024.0 * 1024.0;
constexpr int kTicksPerFrame = 4;

// The angle runs from -3000 to 2999 and repeats every 6000 frames; n = 1 gives x = -2999 and y =
// 2999.
ByteBlock frameNumber(quint64 n) {
  // Angles that change from frame to frame, as a swaying sensor's do.
  const auto centi = static_cast<std::int32_t>(n % 6000) - 3000;
  return buildSensorFrame(kBenchAddress, 0xA1, {centi, -centi}, {centi, -centi}, 0);
}

}  // namespace

ResultRow memoryGrowthRow() {
  ResultRow row;
  row.figure = QStringLiteral("memory growth with work");
  row.condition = QStringLiteral(
      "RSS after 100 000 frames vs after 1 000; receive cycle fed from memory, ticked "
      "directly, logging to a temp dir");
  row.target = QStringLiteral("≤ 1 MB more");

  // Declared before the log, so the directory is removed after the log is destroyed.
  QTemporaryDir dir;
  ClockTexts texts;
  std::uint8_t address = kBenchAddress;
  SystemClock clock;
  AngleLog log(dir.path(), texts);
  if (const LogStatus s = log.createLog(); !s.ok) {
    row.value = QStringLiteral("not measured: %1").arg(s.detail);
    row.verdict = kMiss;
    return row;
  }
  FeedPort port;
  port.open();
  ReceiveCycle cycle(port, log, texts, address, clock);

  std::fprintf(stderr, "memory: feeding %llu frames ...\n",
               static_cast<unsigned long long>(kLateFrames));
  std::int64_t earlyBytes = 0;
  // Counts from 1, so n equals the accepted count expected once this frame is taken.
  for (quint64 n = 1; n <= kLateFrames; ++n) {
    port.feed(frameNumber(n));
    // The first frame needs a second look at its count; later ones match the kept count.
    for (int t = 0; t < kTicksPerFrame && cycle.counters().framesAccepted < n; ++t) cycle.tick();
    if (cycle.counters().framesAccepted < n) {
      row.value = QStringLiteral("not measured: frame %1 was not taken").arg(n);
      row.verdict = kMiss;
      return row;
    }
    // By now start-up allocations are in the baseline and do not count as growth.
    if (n == kEarlyFrames) earlyBytes = residentBytes();
  }
  const std::int64_t lateBytes = residentBytes();
  // Negative if the resident size shrank, which also meets the target.
  const double growthMb = double(lateBytes - earlyBytes) / kMb;
  row.value = QStringLiteral("%1 MB (%2× the RSS after 1 000: %3 → %4 MB; %5 lines logged)")
                  .arg(growthMb, 0, 'f', 3)
                  .arg(earlyBytes > 0 ? double(lateBytes) / double(earlyBytes) : 0, 0, 'f', 3)
                  .arg(double(earlyBytes) / kMb, 0, 'f', 2)
                  .arg(double(lateBytes) / kMb, 0, 'f', 2)
                  .arg(log.recordCounter() - 1);
  row.verdict = verdictOf(growthMb <= kAllowedGrowthMb);
  return row;
}

}  // namespace varendal
