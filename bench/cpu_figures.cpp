/*
 * Measures what receiving sensor frames costs this process in CPU time, and sets it against the
 * cost of idling. The sensor runs in a child process, so its own work stays out of
 * processCpuSeconds. The stream is measured first; then the sensor is switched to single output,
 * and the idle phases follow on the quiet line. The window's idle row comes last, because it uses
 * the same device and the port has to be closed before.
 */
#include "cpu_figures.h"

#include <cstdio>

#include "acquisition_rig.h"
#include "command_frames.h"
#include "event_wait.h"
#include "idle_compare.h"
#include "line_rates.h"
#include "process_meter.h"
#include "qt_serial_port.h"
#include "receive_cycle.h"
#include "sensor_process.h"
#include "window_idle.h"

namespace varendal {

namespace {

constexpr std::uint32_t kCpuBaud = 38400;
constexpr std::uint8_t kCpuSpeed = 0x05;
constexpr int kWarmUpMs = 1000;
constexpr int kDrainMs = 500;

// Differences over the measured stretch only, without warm-up and drain.
struct Streamed {
  double cpuSeconds = 0;
  double wallSeconds = 0;
  quint64 frames = 0;
};

// Counts as a miss, so a figure that could not be taken does not pass for a good one.
ResultRow failedRow(const QString& figure, const QString& why) {
  return {figure, QStringLiteral("%1 baud × speed 5").arg(kCpuBaud),
          QStringLiteral("not measured: %1").arg(why), QStringLiteral("—"), kMiss};
}

// s.frames covers the measured stretch, while sent and accepted are totals for the whole run;
// "kept" compares only those two.
ResultRow streamRow(const Streamed& s, const IdleComparison& idle, quint64 sent, quint64 accepted) {
  // In seconds, turned into milliseconds when printed: 0.05 s over 500 frames is 0.1, shown as 100
  // ms.
  const double per1000 = s.frames > 0 ? s.cpuSeconds / double(s.frames) * 1000 : 0;
  const double lineSeconds = 1000 * kFrameBits / kCpuBaud;
  const double rate = s.wallSeconds > 0 ? s.cpuSeconds / s.wallSeconds : 0;
  const double bareRate = idle.bare.cpuShare();
  // Takes the idle program's CPU share off before dividing by the frames. With a share of 0.010
  // streaming, 0.004 idle, 10 s and 500 frames, 0.06 s remain, which is 120 ms per 1000. It goes
  // negative if idling happened to cost more.
  const double aboveIdle =
      s.frames > 0 ? (rate - idle.program.cpuShare()) * s.wallSeconds / double(s.frames) * 1000 : 0;
  ResultRow row;
  row.figure = QStringLiteral("CPU per 1000 accepted frames");
  row.condition = QStringLiteral(
                      "%1 baud × speed 5 (50/s), receive cycle on its 3 ms timer, sensor in a "
                      "child process, %2 s")
                      .arg(kCpuBaud)
                      .arg(s.wallSeconds, 0, 'f', 1);
  row.value = QStringLiteral(
                  "%1 ms (%2 frames); %3 of the line's time for 1000 frames (%4 s); "
                  "%5× the bare loop's CPU rate; %6 ms per 1000 above idle polling; kept %7/%8")
                  .arg(per1000 * 1000, 0, 'f', 1)
                  .arg(s.frames)
                  .arg(lineSeconds > 0 ? per1000 / lineSeconds : 0, 0, 'f', 4)
                  .arg(lineSeconds, 0, 'f', 2)
                  .arg(bareRate > 0 ? rate / bareRate : 0, 0, 'f', 2)
                  .arg(aboveIdle * 1000, 0, 'f', 1)
                  .arg(accepted)
                  .arg(sent);
  row.target = QStringLiteral("none set");
  row.verdict = kInfo;
  return row;
}

}  // namespace

std::vector<ResultRow> cpuRows(const QString& program, const CpuLimits& limits) {
  const QString figure = QStringLiteral("CPU per 1000 accepted frames");
  std::vector<ResultRow> rows;
  SensorProcess sensor;
  QString error;
  if (!sensor.start(program, kCpuBaud, error)) return {failedRow(figure, error)};

  AcquisitionRig rig(kBenchAddress);
  if (const auto failure = rig.open(sensor.devicePath(), kCpuBaud)) {
    return {failedRow(figure, *failure)};
  }
  QtSerialPort& port = rig.port;
  ReceiveCycle& cycle = rig.cycle;

  std::fprintf(stderr, "cpu: streaming ...\n");
  // The speed is sent ahead of the command that starts the stream.
  port.write(buildCommandFrame(kBenchAddress, kCpuSpeed));
  port.write(buildCommandFrame(kBenchAddress, code::kContinuousOutput));
  cycle.startPolling();
  runEventLoopFor(kWarmUpMs);
  Streamed streamed;
  // Read after the warm-up, since the counter already holds the frames accepted during it.
  const quint64 framesBefore = cycle.counters().framesAccepted;
  const double cpuBefore = processCpuSeconds();
  const std::int64_t nsBefore = monotonicNs();
  runEventLoopFor(limits.streamMs);
  streamed.cpuSeconds = processCpuSeconds() - cpuBefore;
  streamed.wallSeconds = double(monotonicNs() - nsBefore) / 1e9;
  streamed.frames = cycle.counters().framesAccepted - framesBefore;
  port.write(buildCommandFrame(kBenchAddress, code::kSingleOutput));
  // Gives frames still on their way time to be accepted; without it the totals read next could
  // show them as lost.
  runEventLoopFor(kDrainMs);
  // An unknown count is printed as 0 sent.
  const quint64 sent = sensor.framesSent().value_or(0);
  const quint64 accepted = cycle.counters().framesAccepted;

  std::fprintf(stderr, "cpu: idle, receive cycle ...\n");
  // Runs with the port still open, and before streamRow, which needs the idle shares.
  const IdleComparison idle = compareIdle(rig.timer, limits.idlePhaseMs, limits.idleRounds);
  rows.push_back(streamRow(streamed, idle, sent, accepted));
  rows.push_back(
      idleRow(QStringLiteral("receive cycle"), idle, limits.idlePhaseMs, limits.idleRounds));
  port.close();

  std::fprintf(stderr, "cpu: idle, window ...\n");
  // The sensor lives until this function returns, so its device is still there for the window.
  rows.push_back(
      windowIdleRow(sensor.devicePath(), kCpuBaud, limits.idlePhaseMs, limits.idleRounds));
  return rows;
}

}  // namespace varendal
