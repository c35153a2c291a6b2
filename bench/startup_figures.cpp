/*
 * Measures how long a window takes to its first paint and how much memory its process peaks at, by
 * starting the given program again and again with --first-window. In a round, runChild starts a
 * bare, a main and a label child one after another and parses the line each prints; Samples
 * collects the numbers by kind. ratioRow then pairs main with a base round by round and reports
 * the median ratio. One failed child gives up the whole measurement, and notMeasured supplies the
 * rows instead.
 */
#include "startup_figures.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <cstdio>
#include <optional>

#include "median.h"
#include "process_meter.h"
#include "window_build.h"

namespace varendal {

namespace {

constexpr int kChildTimeoutMs = 30000;
// The limit is also written out as "≤ 1.5×" in ratioRow and notMeasured, so the three have to
// change together.
constexpr double kTarget = 1.5;
const QString kTimeFigure = QStringLiteral("start-up to first window");
const QString kMemoryFigure = QStringLiteral("peak memory (ru_maxrss)");
const QString kWindow = QStringLiteral("the window (Session on a closed port, temp log dir)");

// runChild fills this by position, so the order of the fields must stay that of the numbers the
// child prints.
struct StartupSample {
  double ms = 0;  // to the first paint
  double peakKb = 0;
  double applicationMs = 0;  // QApplication made
  double windowMs = 0;       // window made, before show
};

// The same index in all four vectors belongs to the same round, which the pairing in ratioRow
// relies on.
struct Samples {
  std::vector<double> ms, peakMb, applicationMs, windowMs;

  void add(const StartupSample& s) {
    ms.push_back(s.ms);
    // From kB to MB: 51200 becomes 50.
    peakMb.push_back(s.peakKb / 1024);
    applicationMs.push_back(s.applicationMs);
    windowMs.push_back(s.windowMs);
  }
};

std::optional<StartupSample> runChild(const QString& program, const QString& kind, QString& error) {
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // The offscreen platform lets the windows be painted without a display.
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  // The clock is read before the process is started, so the child can count the cost of its own
  // creation as well.
  const QStringList args = {QStringLiteral("--first-window"), kind, QStringLiteral("--spawned-at"),
                            QString::number(monotonicNs())};
  child.start(program, args);
  if (!child.waitForFinished(kChildTimeoutMs) || child.exitCode() != 0) {
    error = QStringLiteral("the %1 window child failed").arg(kind);
    // After a timeout the child is still running; it is killed and waited for before the QProcess
    // goes out of scope.
    child.kill();
    child.waitForFinished();
    return std::nullopt;
  }
  const QStringList words = QString::fromUtf8(child.readAllStandardOutput()).split(u' ');
  // A valid line is the word "first-window" and four numbers, separated by single spaces.
  if (words.size() != 5 || words[0] != QStringLiteral("first-window")) {
    error = QStringLiteral("the %1 window child printed no first paint").arg(kind);
    return std::nullopt;
  }
  // The last word may still carry the newline, which trimmed() removes.
  return StartupSample{words[1].toDouble(), words[2].toDouble(), words[3].toDouble(),
                       words[4].trimmed().toDouble()};
}

// The median of the run-by-run ratios main / base, as a row; targeted rows are judged.
ResultRow ratioRow(const QString& figure, const QString& base, const QString& unit,
                   const std::vector<double>& baseValues, const std::vector<double>& mainValues,
                   int repeats, bool targeted) {
  std::vector<double> ratios;
  // Pairing stops at the shorter list, and a base of 0 gives the ratio 0 instead of a division by
  // zero.
  for (std::size_t i = 0; i < baseValues.size() && i < mainValues.size(); ++i)
    ratios.push_back(baseValues[i] > 0 ? mainValues[i] / baseValues[i] : 0);
  // Base 100, 200, 110 and main 130, 220, 165 give the ratios 1.3, 1.1 and 1.5, so 1.30 is
  // reported, although the medians printed beside it, 165 and 110, would divide to 1.5.
  const double ratio = median(ratios);
  ResultRow row;
  row.figure = figure;
  row.condition =
      QStringLiteral("%1 vs %2, offscreen, %3 each, alternating").arg(kWindow, base).arg(repeats);
  row.value = QStringLiteral("%1× median of pairs (median %2 vs %3 %4)")
                  .arg(ratio, 0, 'f', 2)
                  .arg(median(mainValues), 0, 'f', 1)
                  .arg(median(baseValues), 0, 'f', 1)
                  .arg(unit);
  row.target = targeted ? QStringLiteral("≤ 1.5×") : QStringLiteral("none (reference)");
  // Without a single pair a targeted row cannot pass.
  row.verdict = targeted ? verdictOf(!ratios.empty() && ratio <= kTarget) : kInfo;
  return row;
}

std::vector<ResultRow> notMeasured(const QString& why) {
  const ResultRow time{kTimeFigure, kWindow + QStringLiteral(" vs a bare QWidget"),
                       QStringLiteral("not measured: %1").arg(why), QStringLiteral("≤ 1.5×"),
                       kMiss};
  ResultRow memory = time;
  memory.figure = kMemoryFigure;
  return {time, memory};
}

}  // namespace

std::vector<ResultRow> startupRows(const QString& program, int repeats) {
  if (!kWindowBuilt) return notMeasured(QStringLiteral("the window is not built yet"));
  Samples bare, label, main;
  QString error;
  // The three kinds take turns within a round, so that a slow change in the machine's load touches
  // them about equally.
  for (int i = 0; i < repeats; ++i) {
    std::fprintf(stderr, "start-up: round %d of %d\n", i + 1, repeats);
    const auto bareRun = runChild(program, QStringLiteral("bare"), error);
    const auto mainRun = runChild(program, QStringLiteral("main"), error);
    const auto labelRun = runChild(program, QStringLiteral("label"), error);
    // runChild writes the error on failure alone, so it names the last child of this round that
    // failed.
    if (!bareRun || !mainRun || !labelRun) return notMeasured(error);
    bare.add(*bareRun);
    main.add(*mainRun);
    label.add(*labelRun);
  }
  const QString bareName = QStringLiteral("a bare QWidget");
  const QString labelName = QStringLiteral("a QWidget with one label of Chinese text");
  ResultRow time =
      ratioRow(kTimeFigure, bareName, QStringLiteral("ms"), bare.ms, main.ms, repeats, true);
  // Where the time goes: process start to QApplication, to the window made, to its paint.
  time.value += QStringLiteral("; application ready at %1 vs %2 ms, window made at %3 vs %4 ms")
                    .arg(median(main.applicationMs), 0, 'f', 1)
                    .arg(median(bare.applicationMs), 0, 'f', 1)
                    .arg(median(main.windowMs), 0, 'f', 1)
                    .arg(median(bare.windowMs), 0, 'f', 1);
  return {
      time,
      ratioRow(kMemoryFigure, bareName, QStringLiteral("MB"), bare.peakMb, main.peakMb, repeats,
               true),
      ratioRow(kTimeFigure, labelName, QStringLiteral("ms"), label.ms, main.ms, repeats, false),
      ratioRow(kMemoryFigure, labelName, QStringLiteral("MB"), label.peakMb, main.peakMb, repeats,
               false),
  };
}

}  // namespace varendal
