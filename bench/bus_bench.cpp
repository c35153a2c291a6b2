// bus_bench: the bus poller against a virtual bus of 8 sensors in a child process, and its CPU
// against the receive cycle's at the same baud. Prints one markdown table of ratios measured
// in the same run.

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "acquisition_rig.h"
#include "bus_poller.h"
#include "bus_timing.h"
#include "command_frames.h"
#include "event_wait.h"
#include "line_settings.h"
#include "process_meter.h"
#include "qt_serial_port.h"
#include "result_table.h"
#include "sim_child.h"

namespace varendal {

namespace {

constexpr std::uint32_t kBauds[] = {9600, 38400};
const std::vector<std::uint8_t> kAddresses = {1, 2, 3, 4, 5, 6, 7, 8};
constexpr std::int64_t kTurnaroundUs = 1000;  // varendal-sim's default
constexpr std::uint8_t kStreamAddress = 2;
constexpr std::uint8_t kStreamSpeed = 0x05;  // 50 frames/s
// Polling or streaming runs this long before the counters are first read, so start-up work stays
// out of the figures.
constexpr int kWarmUpMs = 1000;

// Drives the poller as a program would: a precise single-shot timer, re-armed after each
// call for the whole milliseconds until the poller's next due time (at least 1 ms), and a
// call whenever the event loop wakes while an answer is awaited. The open port's read
// notification is such a wake; a timer alone fires about 1 ms late after one (Qt 6.4).
class PollerDriver {
 public:
  // The application object must exist already, because the constructor connects to the current
  // thread's event dispatcher. The poller is held by reference and has to outlive the driver.
  explicit PollerDriver(BusPoller& poller) : m_poller(poller) {
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    // The timer is the context object of this connection, so the connection ends with the timer
    // and the dispatcher cannot call into a destroyed driver.
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake,
                     &m_timer, [this] {
                       // An inactive timer means the driver has not started or has been stopped.
                       // Without that test, a wake after stop() would poll again and re-arm the
                       // timer.
                       if (m_timer.isActive() && m_poller.waitingFor()) tick();
                     });
    m_clock.start();
  }
  void start() { tick(); }
  void stop() { m_timer.stop(); }
  std::uint64_t calls() const { return m_calls; }

 private:
  std::int64_t nowUs() const { return m_clock.nsecsElapsed() / 1000; }
  void tick() {
    ++m_calls;
    m_poller.poll(nowUs());
    // The time is read again because the poll itself may have taken a while. A wait of 2700 us
    // arms 2 ms, so the call can come early and the remainder is armed next; 400 us is raised to 1
    // ms, which keeps the timer from spinning at zero.
    const std::int64_t waitUs = m_poller.nextPollDueUs() - nowUs();
    m_timer.start(int(std::max<std::int64_t>(1, waitUs / 1000)));
  }

  BusPoller& m_poller;
  QTimer m_timer;
  QElapsedTimer m_clock;
  std::uint64_t m_calls = 0;
};

// What happened within the measured window alone: the counts are differences between two readings.
// When error is set, the remaining fields keep their defaults.
struct BusRun {
  QString error;
  double seconds = 0;
  double cpuSeconds = 0;
  std::vector<std::uint64_t> answers;  // per address, in list order
  std::uint64_t polls = 0;
  std::uint64_t misses = 0;
  std::uint64_t crossed = 0;
  std::uint64_t badChecks = 0;
  // Calls into the poller from timer and wakes together, so usually a different number from the
  // polls.
  std::uint64_t calls = 0;

  std::uint64_t answered() const {
    std::uint64_t sum = 0;
    for (const auto a : answers) sum += a;
    return sum;
  }
};

struct StreamRun {
  QString error;
  double seconds = 0;
  double cpuSeconds = 0;
  std::uint64_t frames = 0;
};

std::vector<std::uint64_t> answersOf(const BusPoller& poller) {
  std::vector<std::uint64_t> answers;
  for (const AddressStats& s : poller.stats()) answers.push_back(s.framesAccepted);
  return answers;
}

BusRun runBus(std::uint32_t baud, int measureMs) {
  BusRun run;
  SimChild sim;
  const auto path = sim.start(QStringLiteral(VARENDAL_SIM_PROGRAM),
                              {QStringLiteral("--bus"), QStringLiteral("1-8"),
                               QStringLiteral("--baud"), QString::number(baud)},
                              run.error);
  if (!path) return run;
  QtSerialPort port;
  port.setDevicePath(*path);
  port.setSettings(lineSettingsText(int(baud)));
  if (const SerialStatus s = port.open(); !s.ok()) {
    run.error = s.message;
    return run;
  }
  BusPoller poller(port, {.baud = baud, .addresses = kAddresses});
  PollerDriver driver(poller);
  driver.start();
  runEventLoopFor(kWarmUpMs);

  const std::vector<std::uint64_t> before = answersOf(poller);
  std::uint64_t pollsBefore = 0, missesBefore = 0, crossedBefore = 0, badBefore = 0;
  for (const AddressStats& s : poller.stats()) {
    pollsBefore += s.pollsSent;
    missesBefore += s.pollsUnanswered;
    crossedBefore += s.crossed;
    badBefore += s.checkFailures;
  }
  const std::uint64_t callsBefore = driver.calls();
  const double cpuBefore = processCpuSeconds();
  const std::int64_t nsBefore = monotonicNs();
  runEventLoopFor(measureMs);
  run.cpuSeconds = processCpuSeconds() - cpuBefore;
  run.seconds = double(monotonicNs() - nsBefore) / 1e9;
  driver.stop();

  const std::vector<std::uint64_t> after = answersOf(poller);
  for (std::size_t i = 0; i < after.size(); ++i) run.answers.push_back(after[i] - before[i]);
  for (const AddressStats& s : poller.stats()) {
    run.polls += s.pollsSent;
    run.misses += s.pollsUnanswered;
    run.crossed += s.crossed;
    run.badChecks += s.checkFailures;
  }
  run.polls -= pollsBefore;
  run.misses -= missesBefore;
  run.crossed -= crossedBefore;
  run.badChecks -= badBefore;
  run.calls = driver.calls() - callsBefore;
  return run;
}

// The receive cycle on its 3 ms timer with one sensor streaming at 50 frames/s.
StreamRun runStream(std::uint32_t baud, int measureMs) {
  StreamRun run;
  SimChild sim;
  const auto path = sim.start(QStringLiteral(VARENDAL_SIM_PROGRAM),
                              {QStringLiteral("--address"), QString::number(kStreamAddress),
                               QStringLiteral("--baud"), QString::number(baud)},
                              run.error);
  if (!path) return run;
  // The simulator, the rig and the command frames all use the same address constant; change it in
  // one place only.
  AcquisitionRig rig(kStreamAddress);
  if (const auto failure = rig.open(*path, int(baud))) {
    run.error = *failure;
    return run;
  }
  rig.port.write(buildCommandFrame(kStreamAddress, kStreamSpeed));
  rig.port.write(buildCommandFrame(kStreamAddress, code::kContinuousOutput));
  rig.cycle.startPolling();
  runEventLoopFor(kWarmUpMs);
  // Frames accepted during warm-up are subtracted, as in the bus run.
  const quint64 framesBefore = rig.cycle.counters().framesAccepted;
  const double cpuBefore = processCpuSeconds();
  const std::int64_t nsBefore = monotonicNs();
  runEventLoopFor(measureMs);
  run.cpuSeconds = processCpuSeconds() - cpuBefore;
  run.seconds = double(monotonicNs() - nsBefore) / 1e9;
  run.frames = rig.cycle.counters().framesAccepted - framesBefore;
  // The readings are complete by now, so this command and the 200 ms of event loop after it cost
  // the result nothing.
  rig.port.write(buildCommandFrame(kStreamAddress, code::kSingleOutput));
  runEventLoopFor(200);
  return run;
}

QString condition(std::uint32_t baud, double seconds) {
  return QStringLiteral("%1 baud, 8 sensors (addresses 1-8), turnaround 1 ms, %2 s")
      .arg(baud)
      .arg(seconds, 0, 'f', 1);
}

// Makes up to three rows for one baud. A failed bus run yields a single row marked as a miss, and
// a failed stream run spoils only the CPU row, so a failure stays visible in the table.
std::vector<ResultRow> busRows(std::uint32_t baud, const BusRun& bus, const StreamRun& stream) {
  if (!bus.error.isEmpty()) {
    return {{QStringLiteral("polls answered per second"), QString::number(baud),
             QStringLiteral("not measured: %1").arg(bus.error), QStringLiteral("—"), kMiss}};
  }
  std::vector<ResultRow> rows;
  // At 9600 baud the 220 bits take 22.9 ms, and with 1 ms of turnaround that allows about 41.8
  // polls a second; the target is then about 37.6.
  const double limit = busPollLimit(baud, kTurnaroundUs);
  const double rate = bus.seconds > 0 ? double(bus.answered()) / bus.seconds : 0;
  rows.push_back({QStringLiteral("polls answered per second"), condition(baud, bus.seconds),
                  QStringLiteral("%1/s = %2 of the limit %3/s (1 / (22 × 10 / %4 + 1 ms)); "
                                 "%5 polls, %6 misses, %7 crossed, %8 bad checks")
                      .arg(rate, 0, 'f', 1)
                      .arg(rate / limit, 0, 'f', 3)
                      .arg(limit, 0, 'f', 1)
                      .arg(baud)
                      .arg(bus.polls)
                      .arg(bus.misses)
                      .arg(bus.crossed)
                      .arg(bus.badChecks),
                  QStringLiteral("≥ 0.9 of the limit"), verdictOf(rate >= 0.9 * limit)});

  // Dereferencing the results needs at least one entry; runs that stopped before filling the list
  // have already returned above.
  const auto [low, high] = std::minmax_element(bus.answers.begin(), bus.answers.end());
  // Fewest 40 and most 41 give 1 / 40, or 2.5 %, which passes. An address without answers would
  // mean dividing by zero, so it counts as a spread of 100 % and fails.
  const double spread = *low > 0 ? double(*high - *low) / double(*low) : 1.0;
  QStringList counts;
  for (const auto a : bus.answers) counts << QString::number(a);
  rows.push_back({QStringLiteral("each address's share of the answers"),
                  condition(baud, bus.seconds),
                  QStringLiteral("answers per address %1; most over fewest %2 %")
                      .arg(counts.join(u' '))
                      .arg(spread * 100, 0, 'f', 1),
                  QStringLiteral("within 5 % of each other"), verdictOf(spread <= 0.05)});

  // The test for zero frames also guards the division by the frame count below.
  if (!stream.error.isEmpty() || stream.frames == 0) {
    rows.push_back({QStringLiteral("CPU per 1000 polls against the receive cycle"),
                    QString::number(baud),
                    QStringLiteral("receive cycle not measured: %1").arg(stream.error),
                    QStringLiteral("—"), kMiss});
    return rows;
  }
  // Seconds of CPU per 1000 answered polls: 0.05 s over 500 answers gives 0.1, shown as 100.0 ms
  // after the further factor of 1000 in the text. Dividing by answers rather than polls makes the
  // answered ones carry the cost of the misses.
  const double perPoll = bus.answered() > 0 ? bus.cpuSeconds / double(bus.answered()) * 1000 : 0;
  const double perFrame = stream.cpuSeconds / double(stream.frames) * 1000;
  // Only the ratio is judged. Both costs come from this machine in this run, so its speed largely
  // cancels out.
  const double ratio = perFrame > 0 ? perPoll / perFrame : 0;
  rows.push_back(
      {QStringLiteral("CPU per 1000 polls against the receive cycle"),
       QStringLiteral("%1 baud; bus as above, %2 poller calls a poll; receive cycle on its 3 ms "
                      "timer, one sensor at 50 frames/s, %3 s")
           .arg(baud)
           .arg(bus.answered() > 0 ? double(bus.calls) / double(bus.answered()) : 0, 0, 'f', 1)
           .arg(stream.seconds, 0, 'f', 1),
       QStringLiteral("%1 ms per 1000 answered polls; %2 ms per 1000 accepted frames (%3 frames); "
                      "%4×")
           .arg(perPoll * 1000, 0, 'f', 1)
           .arg(perFrame * 1000, 0, 'f', 1)
           .arg(stream.frames)
           .arg(ratio, 0, 'f', 2),
       QStringLiteral("≤ 1.5×"), verdictOf(ratio <= 1.5)});
  return rows;
}

// The bus and the stream are measured one after the other in this process, never together, so
// neither adds to the other's CPU time. Progress goes to stderr, which leaves stdout with nothing
// but the result when it is redirected to a file.
int runTable(int measureMs) {
  std::vector<ResultRow> rows;
  for (const std::uint32_t baud : kBauds) {
    std::fprintf(stderr, "bus: %u baud ...\n", baud);
    const BusRun bus = runBus(baud, measureMs);
    std::fprintf(stderr, "receive cycle: %u baud ...\n", baud);
    const StreamRun stream = runStream(baud, measureMs);
    const std::vector<ResultRow> more = busRows(baud, bus, stream);
    rows.insert(rows.end(), more.begin(), more.end());
  }
  std::printf("bus_bench, %d s per cell after %d s warm-up\n\n%s", measureMs / 1000,
              kWarmUpMs / 1000, markdownTable(rows).toUtf8().constData());
  // Missed targets and failed runs are told by the table, not by the exit status.
  return 0;
}

}  // namespace

}  // namespace varendal

int main(int argc, char** argv) {
  // Has to come before any measurement, since the timers, the port and the poller's driver depend
  // on its event loop.
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  // Looked for before the other arguments are checked, so help is printed even beside an unknown
  // option.
  if (args.contains(QStringLiteral("--help"))) {
    std::printf(
        "Usage: bus_bench [--quick]\n\nPolls a virtual bus of 8 sensors at 9600 and 38400 "
        "baud for 10 s each (3 s with --quick)\nand compares its CPU with the receive cycle's; "
        "prints a markdown table.\n");
    return 0;
  }
  for (const QString& a : args) {
    if (a != QStringLiteral("--quick")) {
      std::fprintf(stderr, "bus_bench: unknown option '%s'\nTry 'bus_bench --help'.\n",
                   qPrintable(a));
      return 2;
    }
  }
  // The window is in milliseconds and applies to each bus run and each stream run, so four windows
  // are measured in all, plus a warm-up for each.
  return varendal::runTable(args.contains(QStringLiteral("--quick")) ? 3000 : 10000);
}
