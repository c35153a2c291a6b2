#include "many_lines_figures.h"

#include <QDir>
#include <QFile>
#include <QTextStream>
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

constexpr int kLines = 16;
constexpr std::uint32_t kBaud = 9600;
constexpr int kSpeed = 5;  // 50 frames/s

// The sensors of one station's lines as one stream: their frames summed, all stopped at once.
class SourceGroup : public StreamSource {
 public:
  std::vector<std::unique_ptr<StreamSource>> parts;

  QString devicePath() const override { return parts.front()->devicePath(); }
  std::optional<std::uint64_t> framesSent() override {
    std::uint64_t sum = 0;
    for (auto& part : parts) {
      const std::optional<std::uint64_t> sent = part->framesSent();
      if (!sent) return std::nullopt;
      sum += *sent;
    }
    return sum;
  }
  void stopStream() override {
    for (auto& part : parts) part->stopStream();
  }
};

// A station file of kLines streaming lines, one per device.
bool writeStationFile(const QString& path, const QString& record, const QStringList& devices,
                      QString& error) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
    return false;
  }
  QTextStream out(&file);
  // Absolute, as a relative path would be taken from the file's folder.
  out << "[station]\nname = lines16\nrecord = " << QDir(record).absolutePath() << "\n";
  for (int i = 0; i < devices.size(); ++i) {
    out << "\n[line.l" << (i + 1) << "]\nport = " << devices[i] << "\nbaud = " << kBaud
        << "\nspeed = " << kSpeed << "\n";
  }
  return true;
}

struct Round {
  QString error;  // empty when the station and every C reader ran
  Window station;
  Window readers;  // the 16 C readers summed
  Ending stationEnd;
  Ending readersEnd;  // summed
};

Round runRound(const StationPlan& plan, int round) {
  std::fprintf(stderr, "%d lines, round %d of %d: %d s ...\n", kLines, round, plan.repeat,
               plan.seconds);
  const QString base = QDir(plan.scratch).filePath(QStringLiteral("lines16-%1").arg(round));
  // contenders[0] is the station, the others the C readers.
  std::vector<Contender> contenders(kLines + 1);
  Contender& station = contenders[0];
  station.name = QStringLiteral("station of %1 lines").arg(kLines);
  const QString stationDir = QDir(base).filePath(QStringLiteral("station"));
  QDir().mkpath(stationDir);
  station.done = [stationDir] { return recordRows(stationDir); };
  auto group = std::make_unique<SourceGroup>();
  QStringList devices;
  for (int i = 0; i < kLines && station.error.isEmpty(); ++i) {
    std::unique_ptr<StreamSource> source =
        startSensorSource(plan.selfProgram, kBaud, station.error);
    if (!source) break;
    devices << source->devicePath();
    group->parts.push_back(std::move(source));
  }
  if (station.error.isEmpty()) {
    station.source = std::move(group);
    const QString file = QDir(base).filePath(QStringLiteral("station.conf"));
    if (writeStationFile(file, stationDir, devices, station.error)) {
      StationLaunch launch;
      launch.configFile = QDir(file).absolutePath();
      if (!startStation(station.process, launch, QDir(base).filePath(QStringLiteral("log.txt"))))
        station.error = station.process.error();
    }
  }
  for (int i = 1; i <= kLines; ++i) {
    Contender& c = contenders[i];
    c.name = QStringLiteral("C reader %1").arg(i);
    const QString dir = QDir(base).filePath(QStringLiteral("c-%1").arg(i));
    QDir().mkpath(dir);
    c.done = [dir] { return recordRows(dir); };
    c.source = startSensorSource(plan.selfProgram, kBaud, c.error);
    if (!c.source) continue;
    if (!c.process.start(anchorProgram("c_reader"),
                         {c.source->devicePath(), QString::number(kBaud), QString::number(kSpeed),
                          QDir(dir).filePath(QStringLiteral("record.csv"))},
                         QDir(dir).filePath(QStringLiteral("log.txt")))) {
      c.error = c.process.error();
    }
  }
  std::vector<Contender*> all;
  for (Contender& c : contenders) all.push_back(&c);
  awaitFirstWork(all, plan.firstWorkMs);
  runEventLoopFor(plan.warmUpMs);
  const std::vector<Window> w = measureRound(plan, all, plan.windowMs());
  const std::vector<Ending> endings = finish(all);

  Round r;
  QStringList reasons;
  for (const Contender& c : contenders) {
    if (!c.error.isEmpty()) reasons << c.error;
  }
  r.error = reasons.join(u"; ");
  r.station = w[0];
  r.stationEnd = endings[0];
  r.readers.seconds = w[1].seconds;
  r.readersEnd.framesSent = 0;
  r.readersEnd.clean = true;
  for (int i = 1; i <= kLines; ++i) {
    r.readers.cpuSeconds += w[i].cpuSeconds;
    r.readers.done += w[i].done;
    r.readers.switches += w[i].switches;
    r.readersEnd.done += endings[i].done;
    if (r.readersEnd.framesSent && endings[i].framesSent)
      *r.readersEnd.framesSent += *endings[i].framesSent;
    else
      r.readersEnd.framesSent.reset();
    r.readersEnd.clean = r.readersEnd.clean && endings[i].clean;
  }
  return r;
}

double msPer1000(const Window& w) { return w.cpuPer(w.done) * 1e6; }

Spread over(const std::vector<Round>& rounds, const std::function<double(const Round&)>& of) {
  std::vector<double> values;
  for (const Round& r : rounds) {
    if (r.error.isEmpty()) values.push_back(of(r));
  }
  return spreadOf(values);
}

bool kept(const Ending& e) { return e.framesSent && *e.framesSent > 0 && e.done == *e.framesSent; }

}  // namespace

std::vector<ResultRow> manyLinesRows(const StationPlan& plan) {
  std::vector<Round> rounds;
  for (int round = 1; round <= plan.repeat; ++round) rounds.push_back(runRound(plan, round));

  const QString figure =
      QStringLiteral("%1 streaming lines: CPU per 1000 frames, one station / %1 C readers")
          .arg(kLines);
  const QString keptFigure =
      QStringLiteral("%1 streaming lines: frames recorded / frames sent").arg(kLines);
  const QString target = QStringLiteral("≤ 0.7×");
  const Spread ratio = over(rounds, [](const Round& r) {
    return msPer1000(r.readers) > 0 ? msPer1000(r.station) / msPer1000(r.readers) : 0;
  });
  if (ratio.count == 0) {
    const QString why = QStringLiteral("not measured: %1").arg(rounds.back().error);
    return {{figure, QStringLiteral("—"), why, target, kMiss},
            {keptFigure, QStringLiteral("—"), why, QStringLiteral("all, by each"), kMiss}};
  }
  const auto mid = [&](const std::function<double(const Round&)>& of) {
    return over(rounds, of).median;
  };
  const QString measured = medianOfRounds(ratio, rounds.size());
  const QString condition =
      QStringLiteral(
          "%1 virtual sensors at %2 baud × speed %3 (50 frames/s each), each a child process "
          "with its own timing and phase, for one station given %1 [line.NAME] groups "
          "(varendal --headless --config FILE), and %1 more for %1 C readers; side by side "
          "for %4 s, %5 with fresh programs and sensors; CPU of every thread from "
          "/proc/PID/task/*/schedstat, the readers' summed")
          .arg(kLines)
          .arg(kBaud)
          .arg(kSpeed)
          .arg(mid([](const Round& r) { return r.station.seconds; }), 0, 'f', 1)
          .arg(roundCount(rounds.size()));
  ResultRow cpu{
      figure, condition,
      QStringLiteral("%1, %2; medians: %3 vs %4 ms per 1000 frames, %5 vs %6 frames, "
                     "%7 vs %8 % of a core")
          .arg(ratioText(ratio), measured)
          .arg(mid([](const Round& r) { return msPer1000(r.station); }), 0, 'f', 1)
          .arg(mid([](const Round& r) { return msPer1000(r.readers); }), 0, 'f', 1)
          .arg(mid([](const Round& r) { return double(r.station.done); }), 0, 'f', 0)
          .arg(mid([](const Round& r) { return double(r.readers.done); }), 0, 'f', 0)
          .arg(mid([](const Round& r) { return r.station.cpuSeconds / r.station.seconds * 100; }),
               0, 'f', 2)
          .arg(mid([](const Round& r) { return r.readers.cpuSeconds / r.readers.seconds * 100; }),
               0, 'f', 2),
      target, verdictOf(ratio.median > 0 && ratio.median <= 0.7)};

  std::uint64_t stationDone = 0, stationSent = 0, readersDone = 0, readersSent = 0;
  bool all = true;
  QStringList faults;
  for (std::size_t i = 0; i < rounds.size(); ++i) {
    const Round& r = rounds[i];
    if (!r.error.isEmpty()) {
      faults << QStringLiteral("round %1: %2").arg(i + 1).arg(r.error);
      continue;
    }
    all = all && kept(r.stationEnd) && kept(r.readersEnd);
    stationDone += r.stationEnd.done;
    stationSent += r.stationEnd.framesSent.value_or(0);
    readersDone += r.readersEnd.done;
    readersSent += r.readersEnd.framesSent.value_or(0);
  }
  ResultRow keptRow{
      keptFigure,
      QStringLiteral("whole runs summed over the rounds measured: the streams "
                     "stopped with a single output each, then SIGTERM"),
      QStringLiteral("station %1/%2, C readers %3/%4")
              .arg(stationDone)
              .arg(stationSent)
              .arg(readersDone)
              .arg(readersSent) +
          (faults.isEmpty() ? QString() : QStringLiteral("; ") + faults.join(QStringLiteral("; "))),
      QStringLiteral("all, by each, in every round"),
      verdictOf(all && ratio.count == int(rounds.size()))};
  return {cpu, keptRow};
}

}  // namespace varendal
