/*
 * Measures two costs: what recording adds to the CPU per frame of a running stream, and what the
 * idle station uses without a window compared with the window. The first is taken inside this
 * process, by switching the record on and off around one open stream. For the second, the program
 * is started twice with --idle-child; each child opens a silent line, prints ready and runs until
 * its stdin closes, while the parent reads its CPU from outside. The ready line and the stdin pipe
 * are all that ties recordRows, the parent's side, to idleRecorderChild, the child's.
 */
#include "record_figures.h"

#include <unistd.h>
#include <QApplication>
#include <QCoreApplication>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

#include "acquisition_rig.h"
#include "command_frames.h"
#include "event_wait.h"
#include "line_rates.h"
#include "median.h"
#include "process_meter.h"
#include "sensor_process.h"

#ifdef VARENDAL_BENCH_HAS_APP
#include "measurement_pipeline.h"
#include "program.h"
#include "qt_serial_port.h"
#include "record_writer.h"
#include "session_source.h"
#include "station.h"
#include "station_record.h"
#include "station_sinks.h"
#endif

namespace varendal {

namespace {

constexpr std::uint32_t kBaud = 38400;
constexpr int kWarmUpMs = 1000;
// Given to each phase before its first CPU reading, so the work of setting up a record is not
// counted.
constexpr int kSettleMs = 200;
// The limit for three waits: the child's for its polling, the parent's for the ready line, and the
// parent's for the child to end.
constexpr int kChildMs = 15000;
// Both sides settled after their start before the CPU is read.
constexpr int kIdleSettleMs = 2500;
// An address the sensor does not have: continuous output is asked for and nothing comes.
constexpr std::uint8_t kSilentAddress = kBenchAddress + 1;
// The rows show the targets as text of their own, so a change here or to kIdleTarget has to be
// made in those strings too.
constexpr double kCostTarget = 1.2;
constexpr double kIdleTarget = 0.8;

const QString kCostFigure = QStringLiteral("CPU per 1000 accepted frames, --record vs without");
const QString kIdleFigure = QStringLiteral("headless idle CPU vs the window's");

// The verdict is a miss, so a figure that could not be taken never looks like a pass.
ResultRow notMeasured(const QString& figure, const QString& target, const QString& why) {
  return {figure, QStringLiteral("%1 baud").arg(kBaud), QStringLiteral("not measured: %1").arg(why),
          target, kMiss};
}

// Shows how far the rounds differ: 1.05, 1.10 and 1.20 give a median of 1.10× and a range of
// 1.05–1.20×. The check for empty comes first because the iterators are dereferenced.
QString spread(const std::vector<double>& ratios) {
  if (ratios.empty()) return QStringLiteral("no rounds");
  const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
  return QStringLiteral("rounds: median %1×, %2–%3×")
      .arg(median(ratios), 0, 'f', 2)
      .arg(*low, 0, 'f', 2)
      .arg(*high, 0, 'f', 2);
}

#ifdef VARENDAL_BENCH_HAS_APP

struct StreamSide {
  double cpuSeconds = 0;
  quint64 frames = 0;
  // CPU seconds per frame times 1e6 gives milliseconds per 1000 frames: 0.15 s over 500 frames is
  // 300. Without frames it is 0, which callers treat as no figure.
  double per1000Ms() const { return frames > 0 ? cpuSeconds / double(frames) * 1e6 : 0; }
};

// One phase of the stream, with the record fed as the program feeds it (the session a line of
// the pipeline, the record its sink) or without; the record is made and closed outside the
// measured time.
StreamSide streamPhase(AcquisitionRig& rig, bool record, const QString& device, int phaseMs,
                       quint64& syncs) {
  // Locals are destroyed in reverse order: the source first, then the sinks and the pipeline, and
  // the directory last, after the record in it is done with.
  QTemporaryDir dir;
  MeasurementPipeline pipeline(newRunId());
  StationSinks sinks(pipeline);
  std::unique_ptr<SessionSource> source;
  if (record) {
    source = std::make_unique<SessionSource>(
        pipeline.addLine(LineNaming{QStringLiteral("window"), QString(), {}}), rig.session,
        [device] { return device; }, pipeline);
    // A result that tests true ends the phase with an empty side, which adds neither CPU nor
    // frames to the totals.
    if (sinks.startRecord(dir.path(), QStringLiteral("bench"), qint64(256) << 20,
                          QStringLiteral("bench")))
      return {};
    sinks.attach(*source);
  }
  runEventLoopFor(kSettleMs);
  // The counters and the CPU clock run on from phase to phase, so each phase takes the difference
  // between two readings.
  const quint64 framesBefore = rig.cycle.counters().framesAccepted;
  const double cpuBefore = processCpuSeconds();
  runEventLoopFor(phaseMs);
  StreamSide side{processCpuSeconds() - cpuBefore,
                  rig.cycle.counters().framesAccepted - framesBefore};
  // Read while the sinks still hold the record. A phase without a record gets a null pointer here
  // and adds nothing.
  if (StationRecord* written = sinks.record()) syncs += written->writer().syncCount();
  return side;
}

// One sensor, one port and one stream serve all rounds; only the record comes and goes between
// phases. The two sides therefore differ in the recording and not in the line or the receive
// cycle.
ResultRow recordCostRow(const QString& program, const RecordLimits& limits) {
  const QString target = QStringLiteral("≤ 1.2×");
  SensorProcess sensor;
  QString error;
  if (!sensor.start(program, kBaud, error)) return notMeasured(kCostFigure, target, error);
  AcquisitionRig rig(kBenchAddress);
  if (const auto failure = rig.open(sensor.devicePath(), kBaud)) {
    return notMeasured(kCostFigure, target, *failure);
  }
  std::fprintf(stderr, "record: streaming with and without the record ...\n");
  // The speed is set before continuous output is asked for, so the frames come at the chosen rate
  // from the start.
  rig.port.write(buildCommandFrame(kBenchAddress, code::kSpeed5));
  rig.port.write(buildCommandFrame(kBenchAddress, code::kContinuousOutput));
  rig.cycle.startPolling();
  runEventLoopFor(kWarmUpMs);

  StreamSide with, without;
  std::vector<double> ratios;
  quint64 syncs = 0;
  for (int round = 0; round < limits.costRounds; ++round) {
    // Alternating which side goes first, so a drift in the machine's load weighs on both.
    StreamSide w, wo;
    // Gives the order without, with, with, without, and so on.
    if (round % 2 == 0) {
      wo = streamPhase(rig, false, sensor.devicePath(), limits.costPhaseMs, syncs);
      w = streamPhase(rig, true, sensor.devicePath(), limits.costPhaseMs, syncs);
    } else {
      w = streamPhase(rig, true, sensor.devicePath(), limits.costPhaseMs, syncs);
      wo = streamPhase(rig, false, sensor.devicePath(), limits.costPhaseMs, syncs);
    }
    // The figure comes from these totals, so a round counts by its frames; the ratios per round
    // serve only to show the spread.
    with.cpuSeconds += w.cpuSeconds, with.frames += w.frames;
    without.cpuSeconds += wo.cpuSeconds, without.frames += wo.frames;
    if (wo.per1000Ms() > 0) ratios.push_back(w.per1000Ms() / wo.per1000Ms());
  }
  // Single output ends the continuous stream before the port is closed.
  rig.port.write(buildCommandFrame(kBenchAddress, code::kSingleOutput));
  rig.port.close();

  // With 330 ms per 1000 frames recorded and 300 without, the ratio is 1.1 and meets the target.
  // If the side without gave nothing, it is 0 and fails the verdict.
  const double ratio = without.per1000Ms() > 0 ? with.per1000Ms() / without.per1000Ms() : 0;
  ResultRow row;
  row.figure = kCostFigure;
  row.condition = QStringLiteral(
                      "%1 baud × speed 5 (50/s), the window's receive cycle and log, the record "
                      "fed as the program feeds it; %2 rounds of %3 s a side, alternating")
                      .arg(kBaud)
                      .arg(limits.costRounds)
                      .arg(limits.costPhaseMs / 1000.0, 0, 'g', 3);
  row.value = QStringLiteral("%1× (%2; %3 vs %4 ms per 1000 frames, %5 vs %6 frames; %7 syncs)")
                  .arg(ratio, 0, 'f', 2)
                  .arg(spread(ratios))
                  .arg(with.per1000Ms(), 0, 'f', 1)
                  .arg(without.per1000Ms(), 0, 'f', 1)
                  .arg(with.frames)
                  .arg(without.frames)
                  .arg(syncs);
  row.target = target;
  row.verdict = verdictOf(ratio > 0 && ratio <= kCostTarget);
  return row;
}

// A child of the bench, started with --idle-child, that says when it polls.
class IdleChild {
 public:
  // Returns once the child has said ready, or false with the reason in error. Output is gathered
  // in m_out across reads because the line may arrive in pieces, and a child that exits ends the
  // wait early instead of using up the whole limit.
  bool start(const QString& program, const QString& kind, const QString& device, QString& error) {
    m_process.setStandardErrorFile(QProcess::nullDevice());
    m_process.start(program, {QStringLiteral("--idle-child"), kind, device});
    const bool ready = runEventLoopUntil(
        [&] {
          m_out += m_process.readAllStandardOutput();
          return m_out.contains("ready\n") || m_process.state() == QProcess::NotRunning;
        },
        kChildMs);
    // The wait also ends when the child has stopped, so its result alone does not prove that ready
    // was seen.
    if (!ready || !m_out.contains("ready\n")) {
      error = QStringLiteral("the %1 child did not start polling").arg(kind);
      return false;
    }
    return true;
  }
  // Closing the pipe is the signal to quit. A child that does not end in time is killed, and the
  // last wait collects it so that no process is left behind.
  ~IdleChild() {
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(kChildMs)) m_process.kill();
    m_process.waitForFinished();
  }
  double cpuSeconds() const { return otherProcessCpuSeconds(m_process.processId()).value_or(0); }

 private:
  QProcess m_process;
  QByteArray m_out;
};

ResultRow headlessIdleRow(const QString& program, const RecordLimits& limits) {
  const QString target = QStringLiteral("≤ 0.8×");
  // Declared before the children, so on every return the children are ended first and the sensors
  // they have open go last.
  SensorProcess headlessSensor, windowSensor;
  QString error;
  if (!headlessSensor.start(program, kBaud, error) || !windowSensor.start(program, kBaud, error)) {
    return notMeasured(kIdleFigure, target, error);
  }
  std::fprintf(stderr, "record: idle, headless and window side by side ...\n");
  IdleChild headless, window;
  if (!headless.start(program, QStringLiteral("headless"), headlessSensor.devicePath(), error) ||
      !window.start(program, QStringLiteral("window"), windowSensor.devicePath(), error)) {
    return notMeasured(kIdleFigure, target, error);
  }
  runEventLoopFor(kIdleSettleMs);
  // Both run at the same time, so the machine's load weighs on both alike.
  double headlessCpu = 0, windowCpu = 0;
  std::vector<double> ratios;
  const std::int64_t startNs = monotonicNs();
  for (int round = 0; round < limits.idleRounds; ++round) {
    // The two children are read one right after the other, so their spans are nearly the same.
    const double h0 = headless.cpuSeconds(), w0 = window.cpuSeconds();
    runEventLoopFor(limits.idlePhaseMs);
    const double h = headless.cpuSeconds() - h0, w = window.cpuSeconds() - w0;
    headlessCpu += h, windowCpu += w;
    if (w > 0) ratios.push_back(h / w);
  }
  // Spans all rounds and serves only for the percent of a core: 0.03 s of CPU over 10 s is 0.3 %.
  // The ratio does not need it.
  const double wall = double(monotonicNs() - startNs) / 1e9;
  const double ratio = windowCpu > 0 ? headlessCpu / windowCpu : 0;
  ResultRow row;
  row.figure = kIdleFigure;
  row.condition = QStringLiteral(
                      "the station as --headless runs it (core application, record in "
                      "a temp dir) vs the window (offscreen, log in a temp dir), each in its own "
                      "process on its own open port at %1 baud with no data, side by side; %2 "
                      "rounds of %3 s")
                      .arg(kBaud)
                      .arg(limits.idleRounds)
                      .arg(limits.idlePhaseMs / 1000.0, 0, 'g', 3);
  row.value = QStringLiteral("%1× (%2; %3 % vs %4 % of a core)")
                  .arg(ratio, 0, 'f', 2)
                  .arg(spread(ratios))
                  .arg(wall > 0 ? 100 * headlessCpu / wall : 0, 0, 'f', 2)
                  .arg(wall > 0 ? 100 * windowCpu / wall : 0, 0, 'f', 2);
  row.target = target;
  row.verdict = verdictOf(ratio > 0 && ratio <= kIdleTarget);
  return row;
}

// Ends the child's event loop when stdin closes.
void quitAtEndOfInput(QSocketNotifier& input) {
  // What arrives is read and dropped; 0 bytes, the end of input, or an error quits the loop. The
  // notifier is switched off first because a closed pipe stays readable and would fire again and
  // again.
  QObject::connect(&input, &QSocketNotifier::activated, &input, [&input] {
    char bytes[64];
    if (::read(STDIN_FILENO, bytes, sizeof bytes) <= 0) {
      input.setEnabled(false);
      QCoreApplication::quit();
    }
  });
}

// Runs the event loop until the condition holds, then tells the parent. If it does not hold in
// time nothing is printed, and the parent reports that the child did not start polling.
void sayReadyWhen(const std::function<bool()>& polling) {
  if (runEventLoopUntil(polling, kChildMs)) {
    std::printf("ready\n");
    // Output to a pipe is held in a buffer, so without the flush the parent would not see the line
    // while the child runs.
    std::fflush(stdout);
  }
}

#endif

}  // namespace

std::vector<ResultRow> recordRows(const QString& program, const RecordLimits& limits) {
#ifdef VARENDAL_BENCH_HAS_APP
  // Braces evaluate from left to right, so the streaming figure is done and its sensor gone before
  // the idle children start.
  return {recordCostRow(program, limits), headlessIdleRow(program, limits)};
#else
  (void)program, (void)limits;
  const QString why = QStringLiteral("the program's library is not built");
  return {notMeasured(kCostFigure, QStringLiteral("≤ 1.2×"), why),
          notMeasured(kIdleFigure, QStringLiteral("≤ 0.8×"), why)};
#endif
}

// The child's side of the idle figure. It returns 1 when station or window could not be set up, 2
// when built without the program's library, and otherwise the exit code of the event loop.
int idleRecorderChild(bool headless, const QString& device, int argc, char** argv) {
#ifdef VARENDAL_BENCH_HAS_APP
  QTemporaryDir dir;
  // Port 1 stands for the sensor's device, so both variants open their line by the same number.
  const QMap<int, QString> portMap{{1, device}};
  if (headless) {
    // The core application is enough without a window. It must exist before the notifier, which
    // needs its event handling.
    QCoreApplication app(argc, argv);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    quitAtEndOfInput(input);
    // The station as varendal-station runs it: one streaming line on port 1.
    StationConfig config;
    config.name = QStringLiteral("bench");
    config.recordDirectory = dir.filePath(QStringLiteral("record"));
    LineConfig line;
    line.name = QStringLiteral("line");
    line.port = QStringLiteral("1");
    line.baud = int(kBaud);
    line.address = kSilentAddress;
    config.lines.push_back(line);
    Station station(
        config, [portMap] { return std::make_unique<QtSerialPort>(portMap); },
        Station::DeviceNamer{}, Station::BrokerFactory{});
    // Returning at once lets the parent see the child stop, so it need not wait out its time
    // limit.
    if (station.start()) return 1;
    sayReadyWhen([&] { return station.line(0).figures().state == QLatin1String("open"); });
    return app.exec();
  }
  // The window needs the full application object, created before any widget.
  QApplication app(argc, argv);
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  quitAtEndOfInput(input);
  // Log and caption file are placed in the temporary directory, so the run leaves the user's own
  // files alone.
  AppOptions options;
  options.portMap = portMap;
  options.logDirectory = dir.filePath(QStringLiteral("log"));
  options.captionFile = dir.filePath(QStringLiteral("none.txt"));
  QString error;
  const auto program = Program::create(options, error);
  if (!program) return 1;
  program->window().show();
  // As the operator: the baud, the toggle, then continuous output (to a silent address).
  Session& session = program->session();
  session.applyBaud(QString::number(kBaud));
  session.openToggle(QStringLiteral("1"));
  session.setDeviceAddress(kSilentAddress);
  session.commandPanel().sendCommand(code::kContinuousOutput, true);
  // The running tick timer is the window's sign that it polls, as the open state is the station's.
  sayReadyWhen([&] { return session.tickTimer().isActive(); });
  return app.exec();
#else
  (void)headless, (void)device, (void)argc, (void)argv;
  return 2;
#endif
}

}  // namespace varendal
