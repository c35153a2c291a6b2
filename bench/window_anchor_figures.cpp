#include "window_anchor_figures.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>

#include "command_frames.h"
#include "line_rates.h"
#include "median.h"
#include "process_meter.h"
#include "sensor_process.h"
#include "terminal_anchor.h"
#include "x_display.h"

namespace varendal {

namespace {

constexpr std::uint32_t kBaud = 9600;
constexpr int kStartMs = 10000;
constexpr int kAnswerMs = 3000;
const QString kFigure = QStringLiteral("window CPU streaming 50 fps vs CuteCom");
const QString kTarget = QStringLiteral("≤ 1.0×");

// What one process had used at one moment, with its sensor's frames.
struct Sample {
  double cpuSeconds = 0;
  std::uint64_t switches = 0;
  std::uint64_t frames = 0;
  std::int64_t ns = 0;
};

// CPU per 1000 frames and wake-ups a second of one contender in one round.
struct Figures {
  double cpuMsPer1000 = 0;
  double wakeupsPerSecond = 0;
};

std::optional<Sample> sample(qint64 pid, SensorProcess& sensor) {
  const std::optional<double> cpu = otherProcessCpuSeconds(pid);
  const std::optional<std::uint64_t> switches = otherProcessSwitches(pid);
  const std::optional<std::uint64_t> frames = sensor.framesSent();
  if (!cpu || !switches || !frames) return std::nullopt;
  return Sample{*cpu, *switches, *frames, monotonicNs()};
}

Figures between(const Sample& a, const Sample& b) {
  const double frames = double(b.frames - a.frames);
  const double seconds = double(b.ns - a.ns) / 1e9;
  return {frames > 0 ? (b.cpuSeconds - a.cpuSeconds) * 1e6 / frames : 0,
          seconds > 0 ? double(b.switches - a.switches) / seconds : 0};
}

// Speed 5 and continuous output, written on the device as the window's buttons write them,
// for a contender that sends no commands of its own; true once the first frame came back.
bool startStream(const QString& devicePath, QString& error) {
  const int fd = ::open(devicePath.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
  if (fd < 0) {
    error = QStringLiteral("%1 could not be opened").arg(devicePath);
    return false;
  }
  bool written = true;
  for (const std::uint8_t code : {code::kSpeed5, code::kContinuousOutput}) {
    const ByteBlock frame = buildCommandFrame(kBenchAddress, code);
    written = written && ::write(fd, frame.data(), frame.size()) == ssize_t(frame.size());
  }
  pollfd waiting{fd, POLLIN, 0};
  const bool answered = written && ::poll(&waiting, 1, kAnswerMs) == 1;
  ::close(fd);
  if (!answered) error = QStringLiteral("the sensor on %1 did not start streaming").arg(devicePath);
  return answered;
}

// The window in a child of its own on `display`, streaming from `devicePath`.
bool startWindow(QProcess& child, const WindowAnchorPlan& plan, const QString& display,
                 const QString& devicePath, const QString& logDirectory, QString& error) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DISPLAY"), display);
  env.remove(QStringLiteral("QT_QPA_PLATFORM"));
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  child.start(plan.benchProgram, {QStringLiteral("--window-stream"), devicePath, logDirectory});
  while (child.waitForReadyRead(kStartMs)) {
    if (child.canReadLine() && child.readLine().trimmed() == "streaming") return true;
  }
  error = QStringLiteral("the window did not start streaming");
  return false;
}

void stop(QProcess& child) {
  if (child.state() == QProcess::NotRunning) return;
  child.kill();
  child.waitForFinished(kStartMs);
}

QString loadNow() {
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) != 3) return QStringLiteral("?");
  return QString::number(load[0], 'f', 2);
}

QString medianAndRange(const std::vector<double>& values, int precision, const QString& unit) {
  const auto [low, high] = std::minmax_element(values.begin(), values.end());
  return QStringLiteral("%1%4 (%2–%3)")
      .arg(median(values), 0, 'f', precision)
      .arg(*low, 0, 'f', precision)
      .arg(*high, 0, 'f', precision)
      .arg(unit);
}

// A tool is missing (skip), or a run went wrong (MISS).
ResultRow notMeasured(const QString& why, const QString& verdict = kMiss) {
  return {kFigure, QStringLiteral("window and CuteCom, each on its own sensor"),
          QStringLiteral("not measured: %1").arg(why), kTarget, verdict};
}

}  // namespace

std::vector<ResultRow> windowAnchorRows(const WindowAnchorPlan& plan) {
  if (const QString missing = TerminalAnchor::missingTools(); !missing.isEmpty()) {
    return {notMeasured(missing, kSkip)};
  }
  QString error;
  XDisplay display;
  if (!display.start(error)) return {notMeasured(error, kSkip)};

  std::vector<double> windowCpu, anchorCpu, ratio, windowWakeups, anchorWakeups;
  const QString loadBefore = loadNow();
  for (int round = 0; round < plan.rounds; ++round) {
    SensorProcess windowSensor, anchorSensor;
    if (!windowSensor.start(plan.benchProgram, kBaud, error) ||
        !anchorSensor.start(plan.benchProgram, kBaud, error) ||
        !startStream(anchorSensor.devicePath(), error)) {
      return {notMeasured(error)};
    }
    QTemporaryDir logDirectory;
    QProcess window;
    TerminalAnchor anchor;
    const bool started =
        startWindow(window, plan, display.name(), windowSensor.devicePath(), logDirectory.path(),
                    error) &&
        anchor.start(display.name(), anchorSensor.devicePath(), kBaud, plan.modemShim, error);
    if (!started) {
      stop(window);
      return {notMeasured(error)};
    }
    QThread::msleep(plan.warmupMs);
    const auto windowAt = sample(window.processId(), windowSensor);
    const auto anchorAt = sample(anchor.pid(), anchorSensor);
    QThread::sleep(plan.seconds);
    const auto windowEnd = sample(window.processId(), windowSensor);
    const auto anchorEnd = sample(anchor.pid(), anchorSensor);
    const bool held = anchor.holdsDevice();
    stop(window);
    if (!windowAt || !anchorAt || !windowEnd || !anchorEnd || !held) {
      return {notMeasured(
          QStringLiteral("a contender ended or let go of its device in round %1").arg(round + 1))};
    }
    const Figures w = between(*windowAt, *windowEnd);
    const Figures a = between(*anchorAt, *anchorEnd);
    std::fprintf(stderr,
                 "round %d: window %.1f ms/1000 frames, %.0f wake-ups/s; CuteCom %.1f ms/1000 "
                 "frames, %.0f wake-ups/s\n",
                 round + 1, w.cpuMsPer1000, w.wakeupsPerSecond, a.cpuMsPer1000, a.wakeupsPerSecond);
    windowCpu.push_back(w.cpuMsPer1000);
    anchorCpu.push_back(a.cpuMsPer1000);
    ratio.push_back(a.cpuMsPer1000 > 0 ? w.cpuMsPer1000 / a.cpuMsPer1000 : 0);
    windowWakeups.push_back(w.wakeupsPerSecond);
    anchorWakeups.push_back(a.wakeupsPerSecond);
  }
  const QString condition =
      QStringLiteral("%1 rounds of %2 s, 9600 baud, one Xvfb; load %3 before, %4 after, %5 cores")
          .arg(plan.rounds)
          .arg(plan.seconds)
          .arg(loadBefore, loadNow())
          .arg(QThread::idealThreadCount());
  const bool met = median(ratio) <= 1.0;
  return {
      {QStringLiteral("window CPU per 1000 frames"), condition,
       medianAndRange(windowCpu, 1, QStringLiteral(" ms")), QString(), kInfo},
      {QStringLiteral("CuteCom CPU per 1000 frames (hex output)"), condition,
       medianAndRange(anchorCpu, 1, QStringLiteral(" ms")), QString(), kInfo},
      {kFigure, condition, medianAndRange(ratio, 2, QStringLiteral("×")), kTarget, verdictOf(met)},
      {QStringLiteral("window wake-ups a second"), condition,
       medianAndRange(windowWakeups, 0, QString()), QString(), kInfo},
      {QStringLiteral("CuteCom wake-ups a second"), condition,
       medianAndRange(anchorWakeups, 0, QString()), QString(), kInfo},
  };
}

}  // namespace varendal
