/*
 * Runs the station, a C reader and a pyserial reader at the same time, each on a sensor process of
 * its own, and turns what was measured into table rows. A Pass keeps the contenders, their windows
 * and their endings under one index, the Reader value. The first pass gives CPU, memory, frames
 * kept and context switches; system calls come from a second pass with strace attached. A reader
 * that could not be started keeps its slot and its error, and a row that cannot do without it says
 * why it was not measured.
 */
#include "reader_figures.h"

#include <QDir>
#include <array>
#include <cstdio>

#include "contender.h"
#include "event_wait.h"
#include "record_rows.h"
#include "station_launch.h"

namespace varendal {

namespace {

constexpr std::uint32_t kBaud = 9600;  // the program's default
constexpr int kSpeed = 5;              // 50 frames/s

// The values index the names, contenders, windows and endings, so their order must match in all of
// them; kReaders is the count.
enum Reader { kStation, kC, kPython, kReaders };
constexpr const char* kNames[kReaders] = {"station", "C reader", "pyserial"};

// Starts one reader on a new sensor, with its record and log in a directory named after pass and
// kind, such as readers-cpu-1 for the C reader. Failure is left in c.error. For kPython the caller
// must pass a python that holds a value, since it is dereferenced here.
void startReader(Contender& c, int kind, const StationPlan& plan, const QString& pass,
                 const std::optional<QString>& python) {
  c.name = QString::fromUtf8(kNames[kind]);
  const QString dir = QDir(plan.scratch).filePath(QStringLiteral("%1-%2").arg(pass).arg(kind));
  QDir().mkpath(dir);
  // Progress is counted from the rows on disk for all three kinds, so the figures divide by the
  // same sort of frame.
  c.done = [dir] { return recordRows(dir); };
  c.source = startSensorSource(plan.selfProgram, kBaud, c.error);
  if (!c.source) return;
  const QString device = c.source->devicePath();
  const QString log = QDir(dir).filePath(QStringLiteral("log.txt"));
  const QString record = QDir(dir).filePath(QStringLiteral("record.csv"));
  // The C and Python readers take the same four arguments in this order; the station gets its
  // settings through StationLaunch.
  const QStringList line = {device, QString::number(kBaud), QString::number(kSpeed), record};
  bool started = false;
  if (kind == kStation) {
    // The baud is not set here, so kBaud has to stay the program's default for the station to
    // match its sensor.
    StationLaunch launch;
    launch.device = device;
    launch.speed = kSpeed;
    launch.recordDirectory = dir;
    started = startStation(c.process, launch, log);
  } else if (kind == kC) {
    started = c.process.start(anchorProgram("c_reader"), line, log);
  } else {
    started = c.process.start(*python, QStringList{pyReaderScript()} + line, log);
  }
  if (!started) c.error = c.process.error();
}

// One run of the readers side by side; a reader that is not there (no pyserial) keeps an
// empty slot with its reason.
struct Pass {
  // Pointers to these are handed to the measuring calls, so the contenders must stay in place
  // while a pass runs.
  std::array<Contender, kReaders> contenders;
  // Filled in the order of the contenders, the ones that failed included.
  std::vector<Window> windows;
  // Totals over the whole run, known only once the readers have been ended; the windows cover just
  // the measured stretch.
  std::vector<Ending> endings;

  bool ok(int r) const { return contenders[r].error.isEmpty(); }
  const Window& window(int r) const { return windows[r]; }
};

// Carries one pass from start to end: start the readers, wait for their first rows, warm up,
// measure, then end them. An empty strace mode measures without a tracer.
void runPass(Pass& pass, const StationPlan& plan, const QString& name,
             const std::optional<QString>& python, std::optional<StraceWatch::Mode> strace,
             int windowMs) {
  std::vector<Contender*> all;
  for (int r = 0; r < kReaders; ++r) {
    Contender& c = pass.contenders[r];
    if (r == kPython && !python) {
      c.name = QString::fromUtf8(kNames[r]);
      c.error = QStringLiteral("python3-serial is not installed (scripts/setup installs it)");
    } else {
      startReader(c, r, plan, name, python);
    }
    // Pushed even when the reader failed or is missing, since leaving it out would shift the
    // windows and endings of those after it.
    all.push_back(&c);
  }
  awaitFirstWork(all, plan.firstWorkMs);
  runEventLoopFor(plan.warmUpMs);
  pass.windows = measureSideBySide(all, windowMs, strace, plan.scratch);
  pass.endings = finish(all);
}

// Seconds per frame times 1000 for milliseconds and 1000 for frames: 0.0002 s a frame is 200 ms
// per 1000 frames.
double msPer1000(const Window& w) { return w.cpuPer(w.done) * 1e6; }

// The seconds come from the measured window, not from the plan.
QString condition(const Window& w, const QString& how) {
  return QStringLiteral(
             "%1 baud × speed %2 (50 frames/s), each reader on a virtual sensor of its own (a "
             "child process), side by side for %3 s from a warm-up after each one's first row; %4")
      .arg(kBaud)
      .arg(kSpeed)
      .arg(w.seconds, 0, 'f', 1)
      .arg(how);
}

// Collects the errors of the readers that the figure needs. With station and C reader both well,
// the Python side is what is lacking and the row is a skip; if either of those two failed it is a
// miss, whatever the Python reader did.
ResultRow notMeasured(const QString& figure, const Pass& pass, std::initializer_list<int> need) {
  QStringList why;
  for (const int r : need) {
    if (!pass.ok(r)) why << pass.contenders[r].error;
  }
  const bool missingTool = pass.ok(kStation) && pass.ok(kC);  // only pyserial is absent
  return {figure, QStringLiteral("—"), QStringLiteral("not measured: %1").arg(why.join(u"; ")),
          QStringLiteral("—"), missingTool ? kSkip : kMiss};
}

std::vector<ResultRow> cpuRows(const Pass& pass) {
  std::vector<ResultRow> rows;
  const QString how = QStringLiteral("CPU of every thread from /proc/PID/task/*/schedstat");
  struct Against {
    int anchor;
    double target;
  };
  for (const Against a : {Against{kC, 1.5}, Against{kPython, 0.8}}) {
    const QString figure = QStringLiteral("CPU per 1000 frames, station / %1")
                               .arg(QString::fromUtf8(kNames[a.anchor]));
    if (!pass.ok(kStation) || !pass.ok(a.anchor)) {
      rows.push_back(notMeasured(figure, pass, {kStation, a.anchor}));
      continue;
    }
    const Window& s = pass.window(kStation);
    const Window& other = pass.window(a.anchor);
    // A 0 means the other reader gave no usable CPU figure, and the verdict below counts it as a
    // miss.
    const double ratio = msPer1000(other) > 0 ? msPer1000(s) / msPer1000(other) : 0;
    rows.push_back({figure, condition(s, how),
                    QStringLiteral("%1× (%2 vs %3 ms per 1000 frames; %4 vs %5 frames; %6 vs %7 % "
                                   "of a core)")
                        .arg(ratio, 0, 'f', 2)
                        .arg(msPer1000(s), 0, 'f', 1)
                        .arg(msPer1000(other), 0, 'f', 1)
                        .arg(s.done)
                        .arg(other.done)
                        .arg(s.cpuSeconds / s.seconds * 100, 0, 'f', 2)
                        .arg(other.cpuSeconds / other.seconds * 100, 0, 'f', 2),
                    QStringLiteral("≤ %1×").arg(a.target, 0, 'f', 1),
                    verdictOf(ratio > 0 && ratio <= a.target)});
  }
  return rows;
}

// Divides by 1024, so 20480 kB reads as 20.0 MB; a peak that could not be read shows as a question
// mark.
QString megabytes(const std::optional<std::int64_t>& kb) {
  return kb ? QStringLiteral("%1 MB").arg(double(*kb) / 1024.0, 0, 'f', 1) : QStringLiteral("?");
}

// The peak covers each process's life up to the window's end, start-up included. Only station and
// pyserial decide the verdict; the C reader's peak is shown for comparison.
ResultRow memoryRow(const Pass& pass) {
  const QString figure = QStringLiteral("peak RSS (VmHWM), station / pyserial");
  if (!pass.ok(kStation) || !pass.ok(kPython))
    return notMeasured(figure, pass, {kStation, kPython});
  const Window& s = pass.window(kStation);
  const Window& py = pass.window(kPython);
  const double ratio =
      s.peakKb && py.peakKb && *py.peakKb > 0 ? double(*s.peakKb) / double(*py.peakKb) : 0;
  return {figure, condition(s, QStringLiteral("VmHWM from /proc/PID/status at the window's end")),
          QStringLiteral("%1× (%2 vs %3; C reader %4)")
              .arg(ratio, 0, 'f', 2)
              .arg(megabytes(s.peakKb), megabytes(py.peakKb), megabytes(pass.window(kC).peakKb)),
          QStringLiteral("≤ 1.0× (at most pyserial's)"), verdictOf(ratio > 0 && ratio <= 1.0)};
}

// Lists one value per reader. The function is called only for a reader without an error, and a
// dash stands where there is no window to ask or the function has no value.
QString perFrameList(const Pass& pass,
                     const std::function<std::optional<double>(const Window&)>& of) {
  QStringList parts;
  for (int r = 0; r < kReaders; ++r) {
    const std::optional<double> v = pass.ok(r) ? of(pass.window(r)) : std::nullopt;
    parts << QStringLiteral("%1 %2").arg(QString::fromUtf8(kNames[r]),
                                         v ? QString::number(*v, 'f', 1) : QStringLiteral("—"));
  }
  return parts.join(QStringLiteral(", "));
}

// Only the station is required. Each side is divided by its own frames, as the readers need not
// have recorded equally many: 500 calls over 100 frames against 200 over 100 is 5 against 2, or
// 2.5×. Without usable C reader counts the ratio shows as 0.
ResultRow callsRow(const Pass& pass) {
  const QString figure = QStringLiteral("system calls per frame");
  if (!pass.ok(kStation)) return notMeasured(figure, pass, {kStation});
  const Window& s = pass.window(kStation);
  const Window& c = pass.window(kC);
  const double ratio =
      s.calls && c.calls && *c.calls > 0 && s.done > 0 && c.done > 0
          ? (double(*s.calls) / double(s.done)) / (double(*c.calls) / double(c.done))
          : 0;
  return {figure,
          condition(s, QStringLiteral("a pass of its own: strace -c -f attached to each for the "
                                      "window only, calls of every thread / frames recorded")),
          perFrameList(pass,
                       [](const Window& w) -> std::optional<double> {
                         if (!w.calls || w.done == 0) return std::nullopt;
                         return double(*w.calls) / double(w.done);
                       }) +
              QStringLiteral("; station / C reader %1×").arg(ratio, 0, 'f', 2),
          QStringLiteral("none set"), kInfo};
}

// Needs no check of the readers first, because perFrameList puts a dash for one that failed.
ResultRow switchesRow(const Pass& pass) {
  const Window& s = pass.window(kStation);
  return {QStringLiteral("context switches per frame"),
          condition(s, QStringLiteral("voluntary and not, every thread, from "
                                      "/proc/PID/task/*/status (the CPU pass)")),
          perFrameList(pass,
                       [](const Window& w) -> std::optional<double> {
                         // No frames means no value, which also avoids dividing by zero.
                         if (w.done == 0) return std::nullopt;
                         return double(w.switches) / double(w.done);
                       }),
          QStringLiteral("none set"), kInfo};
}

// Compares the whole run, not the window, so a frame lost during start-up or at the end counts
// too.
ResultRow keptRow(const Pass& pass) {
  QStringList parts;
  bool all = true;
  for (int r = 0; r < kReaders; ++r) {
    if (!pass.ok(r)) {
      parts << QStringLiteral("%1 not measured").arg(QString::fromUtf8(kNames[r]));
      all = all && r == kPython;  // pyserial's absence is told, not held against the others
      continue;
    }
    const Ending& e = pass.endings[r];
    // The count must match exactly and be above zero: 2999 or 3001 rows for 3000 frames both fail.
    // An unclean end is told in the text but does not change the verdict.
    const bool kept = e.framesSent && *e.framesSent > 0 && e.done == *e.framesSent;
    all = all && kept;
    parts << QStringLiteral("%1 %2/%3%4")
                 .arg(QString::fromUtf8(kNames[r]))
                 .arg(e.done)
                 .arg(e.framesSent ? QString::number(*e.framesSent) : QStringLiteral("?"))
                 .arg(e.clean ? QString() : QStringLiteral(" (did not end cleanly)"));
  }
  return {QStringLiteral("frames recorded / frames sent"),
          QStringLiteral("the CPU pass, whole run: the stream stopped with a single output, then "
                         "each reader ended with SIGTERM; rows in its record"),
          parts.join(QStringLiteral(", ")), QStringLiteral("all, by each"), verdictOf(all)};
}

}  // namespace

std::vector<ResultRow> readerRows(const StationPlan& plan) {
  const std::optional<QString> python = pythonWithSerial();
  std::fprintf(stderr, "readers: CPU, memory and frames, %d s ...\n", plan.seconds);
  Pass cpu;
  // No tracer in this pass: strace stops a process at its system calls, which would distort CPU
  // and context switches.
  runPass(cpu, plan, QStringLiteral("readers-cpu"), python, std::nullopt, plan.windowMs());
  std::vector<ResultRow> rows = cpuRows(cpu);
  rows.push_back(memoryRow(cpu));
  rows.push_back(keptRow(cpu));
  rows.push_back(switchesRow(cpu));
  if (!StraceWatch::installed()) {
    rows.push_back({QStringLiteral("system calls per frame"), QStringLiteral("—"),
                    QStringLiteral("not measured: strace is not installed (scripts/setup)"),
                    QStringLiteral("none set"), kSkip});
    return rows;
  }
  std::fprintf(stderr, "readers: system calls, %d s ...\n", plan.straceWindowMs() / 1000);
  // A second set of processes and sensors under another pass name, so its records do not mix with
  // those of the first.
  Pass calls;
  runPass(calls, plan, QStringLiteral("readers-calls"), python, StraceWatch::Mode::CountCalls,
          plan.straceWindowMs());
  rows.push_back(callsRow(calls));
  return rows;
}

}  // namespace varendal
