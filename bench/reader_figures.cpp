#include "reader_figures.h"

#include <QDir>
#include <array>
#include <cstdio>
#include <functional>

#include "contender.h"
#include "event_wait.h"
#include "machine_load.h"
#include "median.h"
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

// One round of the readers side by side, its programs and sensors gone at its end; a
// reader that is not there (no pyserial) keeps an empty slot with its reason.
struct Round {
  std::array<QString, kReaders> errors;
  std::array<bool, kReaders> started{};  // it ran, whether or not its window counts
  // Filled in the order of the contenders, the ones that failed included.
  std::vector<Window> windows;
  // Totals over the whole run, known only once the readers have been ended; the windows cover just
  // the measured stretch.
  std::vector<Ending> endings;

  bool ok(int r) const { return errors[r].isEmpty(); }
  const Window& window(int r) const { return windows[r]; }
};

Round runRound(const StationPlan& plan, const QString& name, const std::optional<QString>& python,
               std::optional<StraceWatch::Mode> strace, int windowMs) {
  std::array<Contender, kReaders> contenders;
  std::vector<Contender*> all;
  for (int r = 0; r < kReaders; ++r) {
    Contender& c = contenders[r];
    if (r == kPython && !python) {
      c.name = QString::fromUtf8(kNames[r]);
      c.error = QStringLiteral("python3-serial is not installed (scripts/setup installs it)");
    } else {
      startReader(c, r, plan, name, python);
    }
    all.push_back(&c);
  }
  awaitFirstWork(all, plan.firstWorkMs);
  runEventLoopFor(plan.warmUpMs);
  Round round;
  round.windows = measureRound(plan, all, windowMs, strace);
  round.endings = finish(all);
  for (int r = 0; r < kReaders; ++r) {
    round.errors[r] = contenders[r].error;
    round.started[r] = contenders[r].process.pid() > 0;
  }
  return round;
}

// Seconds per frame times 1000 for milliseconds and 1000 for frames: 0.0002 s a frame is 200 ms
// per 1000 frames.
double msPer1000(const Window& w) { return w.cpuPer(w.done) * 1e6; }

// The median of a figure over the rounds in which every reader it needs ran.
Spread over(const std::vector<Round>& rounds, std::initializer_list<int> need,
            const std::function<double(const Round&)>& of) {
  std::vector<double> values;
  for (const Round& round : rounds) {
    bool ok = true;
    for (const int r : need) ok = ok && round.ok(r);
    if (ok) values.push_back(of(round));
  }
  return spreadOf(values);
}

QString condition(const std::vector<Round>& rounds, const QString& how) {
  const Spread seconds =
      over(rounds, {kStation}, [](const Round& r) { return r.window(kStation).seconds; });
  return QStringLiteral(
             "%1 baud × speed %2 (50 frames/s), each reader on a virtual sensor of its own (a "
             "child process), side by side for %3 s from a warm-up after each one's first row, "
             "%4 with fresh programs and sensors; %5")
      .arg(kBaud)
      .arg(kSpeed)
      .arg(seconds.median, 0, 'f', 1)
      .arg(roundCount(rounds.size()))
      .arg(how);
}

ResultRow notMeasured(const QString& figure, const std::vector<Round>& rounds,
                      std::initializer_list<int> need, const QString& target) {
  QStringList why;
  const Round& last = rounds.back();
  for (const int r : need) {
    if (!last.ok(r)) why << last.errors[r];
  }
  const bool missingTool = last.ok(kStation) && last.ok(kC);  // only pyserial is absent
  return {figure, QStringLiteral("—"), QStringLiteral("not measured: %1").arg(why.join(u"; ")),
          target, missingTool ? kSkip : kMiss};
}

std::vector<ResultRow> cpuRows(const std::vector<Round>& rounds) {
  std::vector<ResultRow> rows;
  const QString how = QStringLiteral("CPU of every thread from /proc/PID/task/*/schedstat");
  struct Against {
    int anchor;
    double target;
  };
  for (const Against a : {Against{kC, 1.2}, Against{kPython, 0.8}}) {
    const QString figure = QStringLiteral("CPU per 1000 frames, station / %1")
                               .arg(QString::fromUtf8(kNames[a.anchor]));
    const QString target = QStringLiteral("≤ %1×").arg(a.target, 0, 'f', 1);
    const auto of = [&](const std::function<double(const Window&, const Window&)>& f) {
      return over(rounds, {kStation, a.anchor},
                  [&](const Round& r) { return f(r.window(kStation), r.window(a.anchor)); });
    };
    const Spread ratio = of([](const Window& s, const Window& o) {
      return msPer1000(o) > 0 ? msPer1000(s) / msPer1000(o) : 0;
    });
    if (ratio.count == 0) {
      rows.push_back(notMeasured(figure, rounds, {kStation, a.anchor}, target));
      continue;
    }
    const auto mid = [&](const std::function<double(const Window&)>& f, bool anchor) {
      return of([&](const Window& s, const Window& o) { return f(anchor ? o : s); }).median;
    };
    const auto ms = [](const Window& w) { return msPer1000(w); };
    const auto frames = [](const Window& w) { return double(w.done); };
    const auto core = [](const Window& w) { return w.cpuSeconds / w.seconds * 100; };
    rows.push_back(
        {figure, condition(rounds, how),
         QStringLiteral("%1, %2; medians: %3 vs %4 ms per 1000 frames, %5 vs %6 frames, %7 vs "
                        "%8 % of a core")
             .arg(ratioText(ratio), medianOfRounds(ratio, rounds.size()))
             .arg(mid(ms, false), 0, 'f', 1)
             .arg(mid(ms, true), 0, 'f', 1)
             .arg(mid(frames, false), 0, 'f', 0)
             .arg(mid(frames, true), 0, 'f', 0)
             .arg(mid(core, false), 0, 'f', 2)
             .arg(mid(core, true), 0, 'f', 2),
         target, verdictOf(ratio.median > 0 && ratio.median <= a.target)});
  }
  return rows;
}

double megabytes(const Window& w) { return w.peakKb ? double(*w.peakKb) / 1024.0 : 0; }

ResultRow memoryRow(const std::vector<Round>& rounds) {
  const QString figure = QStringLiteral("peak RSS (VmHWM), station / pyserial");
  const QString target = QStringLiteral("≤ 1.0× (at most pyserial's)");
  const Spread ratio = over(rounds, {kStation, kPython}, [](const Round& r) {
    const double py = megabytes(r.window(kPython));
    return py > 0 ? megabytes(r.window(kStation)) / py : 0;
  });
  if (ratio.count == 0) return notMeasured(figure, rounds, {kStation, kPython}, target);
  const auto mb = [&](int reader) {
    return over(rounds, {reader}, [reader](const Round& r) { return megabytes(r.window(reader)); })
        .median;
  };
  return {figure,
          condition(rounds, QStringLiteral("VmHWM from /proc/PID/status at the window's end")),
          QStringLiteral("%1, %2; medians: %3 vs %4 MB, C reader %5 MB")
              .arg(ratioText(ratio), medianOfRounds(ratio, rounds.size()))
              .arg(mb(kStation), 0, 'f', 1)
              .arg(mb(kPython), 0, 'f', 1)
              .arg(mb(kC), 0, 'f', 1),
          target, verdictOf(ratio.median > 0 && ratio.median <= 1.0)};
}

// Each reader's median of a per-frame figure, "—" where it never ran.
QString perFrameList(const std::vector<Round>& rounds,
                     const std::function<std::optional<double>(const Window&)>& of) {
  QStringList parts;
  for (int r = 0; r < kReaders; ++r) {
    std::vector<double> values;
    for (const Round& round : rounds) {
      if (!round.ok(r)) continue;
      if (const std::optional<double> v = of(round.window(r))) values.push_back(*v);
    }
    const Spread s = spreadOf(values);
    parts << QStringLiteral("%1 %2").arg(QString::fromUtf8(kNames[r]),
                                         s.count == 0   ? QStringLiteral("—")
                                         : s.count == 1 ? QString::number(s.median, 'f', 2)
                                                        : QStringLiteral("%1 (%2–%3)")
                                                              .arg(s.median, 0, 'f', 2)
                                                              .arg(s.min, 0, 'f', 2)
                                                              .arg(s.max, 0, 'f', 2));
  }
  return parts.join(QStringLiteral(", "));
}

std::optional<double> callsPerFrame(const Window& w) {
  if (!w.calls || w.done == 0) return std::nullopt;
  return double(*w.calls) / double(w.done);
}

ResultRow callsRow(const std::vector<Round>& rounds) {
  const QString figure = QStringLiteral("system calls per frame");
  const QString target = QStringLiteral("≤ 3.5 per frame");
  const Spread station = over(rounds, {kStation}, [](const Round& r) {
    return callsPerFrame(r.window(kStation)).value_or(0);
  });
  if (station.count == 0) return notMeasured(figure, rounds, {kStation}, target);
  const Spread ratio = over(rounds, {kStation, kC}, [](const Round& r) {
    const double c = callsPerFrame(r.window(kC)).value_or(0);
    return c > 0 ? callsPerFrame(r.window(kStation)).value_or(0) / c : 0;
  });
  return {figure,
          condition(rounds, QStringLiteral("a pass of its own in each round: strace -c -f "
                                           "attached to each for the window only, calls of every "
                                           "thread / frames recorded")),
          QStringLiteral("%1 (medians and range); station / C reader %2")
              .arg(perFrameList(rounds, callsPerFrame), ratioText(ratio)),
          target, verdictOf(station.median > 0 && station.median <= 3.5)};
}

ResultRow switchesRow(const std::vector<Round>& rounds) {
  return {QStringLiteral("context switches per frame"),
          condition(rounds, QStringLiteral("voluntary and not, every thread, from "
                                           "/proc/PID/task/*/status (the CPU pass)")),
          perFrameList(rounds,
                       [](const Window& w) -> std::optional<double> {
                         if (w.done == 0) return std::nullopt;
                         return double(w.switches) / double(w.done);
                       }) +
              QStringLiteral(" (medians and range)"),
          QStringLiteral("none set"), kInfo};
}

ResultRow keptRow(const std::vector<Round>& rounds) {
  QStringList parts, faults;
  bool all = true;
  for (int r = 0; r < kReaders; ++r) {
    std::uint64_t done = 0, sent = 0;
    int measured = 0, unclean = 0;
    bool known = true;
    for (std::size_t i = 0; i < rounds.size(); ++i) {
      const Round& round = rounds[i];
      if (!round.started[r]) continue;
      if (!round.ok(r)) faults << QStringLiteral("round %1: %2").arg(i + 1).arg(round.errors[r]);
      const Ending& e = round.endings[r];
      const bool kept = e.framesSent && *e.framesSent > 0 && e.done == *e.framesSent;
      all = all && kept;
      known = known && e.framesSent.has_value();
      done += e.done;
      sent += e.framesSent.value_or(0);
      ++measured;
      unclean += e.clean ? 0 : 1;
    }
    if (measured == 0) {
      parts << QStringLiteral("%1 not measured").arg(QString::fromUtf8(kNames[r]));
      all = all && r == kPython;  // pyserial's absence is told, not held against the others
      continue;
    }
    parts << QStringLiteral("%1 %2/%3%4")
                 .arg(QString::fromUtf8(kNames[r]))
                 .arg(done)
                 .arg(known ? QString::number(sent) : QStringLiteral("?"))
                 .arg(unclean == 0
                          ? QString()
                          : QStringLiteral(" (%1 did not end cleanly)").arg(roundCount(unclean)));
  }
  return {
      QStringLiteral("frames recorded / frames sent"),
      QStringLiteral("the CPU passes, whole runs summed over %1: the stream stopped with "
                     "a single output, then each reader ended with SIGTERM; rows in its record")
          .arg(roundCount(rounds.size())),
      parts.join(QStringLiteral(", ")) +
          (faults.isEmpty() ? QString() : QStringLiteral("; ") + faults.join(QStringLiteral("; "))),
      QStringLiteral("all, by each, in every round"), verdictOf(all && faults.isEmpty())};
}

}  // namespace

std::vector<ResultRow> readerRows(const StationPlan& plan) {
  const std::optional<QString> python = pythonWithSerial();
  const bool strace = StraceWatch::installed();
  std::vector<Round> cpu, calls;
  for (int round = 1; round <= plan.repeat; ++round) {
    std::fprintf(stderr, "readers, round %d of %d: CPU, memory and frames, %d s ...\n", round,
                 plan.repeat, plan.seconds);
    cpu.push_back(runRound(plan, QStringLiteral("readers-cpu-%1").arg(round), python, std::nullopt,
                           plan.windowMs()));
    if (!strace) continue;
    std::fprintf(stderr, "readers, round %d of %d: system calls, %d s ...\n", round, plan.repeat,
                 plan.straceWindowMs() / 1000);
    calls.push_back(runRound(plan, QStringLiteral("readers-calls-%1").arg(round), python,
                             StraceWatch::Mode::CountCalls, plan.straceWindowMs()));
  }
  std::vector<ResultRow> rows = cpuRows(cpu);
  rows.push_back(memoryRow(cpu));
  rows.push_back(keptRow(cpu));
  rows.push_back(switchesRow(cpu));
  if (!strace) {
    rows.push_back({QStringLiteral("system calls per frame"), QStringLiteral("—"),
                    QStringLiteral("not measured: strace is not installed (scripts/setup)"),
                    QStringLiteral("≤ 3.5 per frame"), kSkip});
    return rows;
  }
  rows.push_back(callsRow(calls));
  return rows;
}

}  // namespace varendal
