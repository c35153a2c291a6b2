// Replay figures, each a ratio measured in one run: loading an hour's record at 50 frames a
// second (read and split, the plot model filled as the rows come) against reading the same
// file line by line with no parsing at all; and the peak memory of `varendal --replay` on it
// against Python's csv module reading it into a list of rows, and the time to the replay's
// first paint against Python's time for that list.
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <string_view>
#include <vector>

#include "child_peak.h"
#include "median.h"
#include "plot_window.h"
#include "point_buffer.h"
#include "process_meter.h"
#include "record_csv.h"
#include "record_reader.h"
#include "replay_program.h"
#include "replay_record.h"
#include "result_table.h"

namespace varendal {
namespace {

constexpr std::size_t kRows = PointBuffer::kHourAtFullSpeed;
constexpr std::int64_t kStartMs = 1798106400000;  // 2026-12-24T10:00:00Z
constexpr int kChildGiveUpMs = 60000;
const QString kMbUnit = QStringLiteral(" MB");
const QString kMsUnit = QStringLiteral(" ms");

void progress(const char* text) {
  std::fprintf(stderr, "%s\n", text);
  std::fflush(stderr);
}

// rows rows at 50 a second as the record writes them, an hour for kRows; written in pieces,
// so a big record needs no more memory than a small one.
bool writeRecord(const QString& path, std::size_t rows) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  std::string bytes(kRecordHeader);
  for (std::size_t i = 0; i < rows; ++i) {
    Measurement m;
    m.address = 2;
    m.xCenti = std::int32_t(i % 900) - 450;
    m.yCenti = std::int32_t(i % 700) - 350;
    m.xRaw = 32768 + m.xCenti;
    m.yRaw = 32768 + m.yCenti;
    m.checkOk = i % 97 != 0;
    bytes += formatRecordRow(kStartMs + std::int64_t(i) * 20, "/dev/ttyUSB0", m, i + 1);
    if (bytes.size() >= (std::size_t(4) << 20) || i + 1 == rows) {
      if (file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size())) return false;
      bytes.clear();
    }
  }
  return true;
}

// Every line through QFile::readLine: into one buffer (the least work that sees each line),
// or as a QByteArray each, the loop's everyday form.
enum class LineForm { Buffer, Arrays };
double readLines(const QString& path, LineForm form) {
  QElapsedTimer timer;
  timer.start();
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return 0;
  qint64 lines = 0;
  if (form == LineForm::Buffer) {
    char line[512];
    while (file.readLine(line, sizeof line) > 0) ++lines;
  } else {
    while (!file.atEnd()) lines += file.readLine().isEmpty() ? 0 : 1;
  }
  const double seconds = double(timer.nsecsElapsed()) / 1e9;
  return lines > 0 ? seconds : 0;
}

struct Load {
  double readSeconds = 0;
  double fillSeconds = 0;
  std::size_t points = 0;
};
Load load(const QString& path) {
  QElapsedTimer timer;
  timer.start();
  // As the replay does it: the rows go into the points as they are read.
  ReplayRecordBuilder builder;
  const RecordRead read = RecordReader().scan(path, [&](RecordRow&& row) { builder.add(row); });
  Load out;
  out.readSeconds = double(timer.nsecsElapsed()) / 1e9;
  const ReplayRecord record = builder.finish(read.badRows);
  out.fillSeconds = double(timer.nsecsElapsed()) / 1e9 - out.readSeconds;
  if (!record.tracks.empty()) out.points = record.tracks.front().model->points().size();
  return out;
}

QString ms(double seconds) { return QString::number(seconds * 1000, 'f', 1); }

// "lowest–highest unit" of the rounds.
QString range(const std::vector<double>& values, int decimals, const QString& unit) {
  if (values.empty()) return QStringLiteral("none");
  const auto [low, high] = std::minmax_element(values.begin(), values.end());
  return QStringLiteral("%1–%2%3")
      .arg(*low, 0, 'f', decimals)
      .arg(*high, 0, 'f', decimals)
      .arg(unit);
}

// "median unit (lowest–highest unit)" of the rounds.
QString spread(const std::vector<double>& values, int decimals, const QString& unit) {
  if (values.empty()) return QStringLiteral("none");
  return QStringLiteral("%1%2 (%3)")
      .arg(median(values), 0, 'f', decimals)
      .arg(unit, range(values, decimals, unit));
}

// The machine's load average over 1, 5 and 15 minutes, as /proc/loadavg has it.
QString loadAverage() {
  QFile file(QStringLiteral("/proc/loadavg"));
  if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("unknown");
  const QList<QByteArray> fields = file.readAll().split(' ');
  if (fields.size() < 3) return QStringLiteral("unknown");
  return QStringLiteral("%1 %2 %3")
      .arg(QString::fromLatin1(fields[0]), QString::fromLatin1(fields[1]),
           QString::fromLatin1(fields[2]));
}

std::vector<ResultRow> loadAgainstReadLine(const QString& path, int rounds) {
  const qint64 bytes = QFile(path).size();
  // Once each untimed, so the file is in the page cache for every side.
  readLines(path, LineForm::Buffer);
  readLines(path, LineForm::Arrays);
  load(path);
  std::vector<double> toBuffer, toArrays, loads, reads, fills, buffers, arrays;
  std::size_t points = 0;
  for (int round = 0; round < rounds; ++round) {
    // The order turns every round, so a drift in the machine's load weighs on every side.
    double buffer = 0;
    double array = 0;
    Load l;
    for (int side = 0; side < 3; ++side) {
      switch ((side + round) % 3) {
        case 0:
          buffer = readLines(path, LineForm::Buffer);
          break;
        case 1:
          array = readLines(path, LineForm::Arrays);
          break;
        default:
          l = load(path);
          break;
      }
    }
    points = l.points;
    const double total = l.readSeconds + l.fillSeconds;
    toBuffer.push_back(buffer > 0 ? total / buffer : 0);
    toArrays.push_back(array > 0 ? total / array : 0);
    loads.push_back(total);
    reads.push_back(l.readSeconds);
    fills.push_back(l.fillSeconds);
    buffers.push_back(buffer);
    arrays.push_back(array);
  }
  const double ratio = median(toBuffer);
  const QString condition =
      QStringLiteral(
          "%1 rows (an hour at 50 frames/s, %2 MB), read with the points filled, then the "
          "model made, against "
          "QFile::readLine of every line %3; %4 rounds, order turning, median")
          .arg(kRows)
          .arg(double(bytes) / 1e6, 0, 'f', 1);
  return {
      {QStringLiteral("replay load / readLine loop"),
       condition.arg(QStringLiteral("into one buffer")).arg(rounds),
       QStringLiteral("%1× (rounds %7; load %2 ms = read %3 ms + model %4 ms, %5 points; "
                      "readLine %6 ms)")
           .arg(ratio, 0, 'f', 2)
           .arg(ms(median(loads)), ms(median(reads)), ms(median(fills)))
           .arg(points)
           .arg(ms(median(buffers)))
           .arg(range(toBuffer, 2, QStringLiteral("×"))),
       QStringLiteral("≤ 5×"), verdictOf(ratio > 0 && ratio <= 5.0 && points == kRows)},
      {QStringLiteral("replay load / readLine loop"),
       condition.arg(QStringLiteral("as a QByteArray each")).arg(rounds),
       QStringLiteral("%1× (rounds %3; readLine %2 ms)")
           .arg(median(toArrays), 0, 'f', 2)
           .arg(ms(median(arrays)))
           .arg(range(toArrays, 2, QStringLiteral("×"))),
       QString(), kInfo},
  };
}

struct Peaks {
  std::vector<double> replayMb, pythonMb;
  // Milliseconds from spawn to the replay window's first paint, and to Python's end.
  std::vector<double> paintMs, pythonMs;
  QString error;
};

// Where a bench child writes its first paint.
QString paintFileOf(const QString& configHome) {
  return QDir(configHome).filePath(QStringLiteral("first-paint"));
}

// Milliseconds from spawn to the first paint of `replay_bench --first-paint-child`, the
// replay program in a child of its own (an event filter sees the paint; the built program
// has none); -1 when the child printed none.
double firstPaintMs(const std::vector<std::string>& env, const QString& path,
                    const QString& configHome) {
  const QString out = paintFileOf(configHome);
  QFile::remove(out);
  const std::vector<std::string> child = {QCoreApplication::applicationFilePath().toStdString(),
                                          "--first-paint-child", path.toStdString(),
                                          out.toStdString(), std::to_string(monotonicNs())};
  if (!peakOfRun(child, env).ok) return -1;
  QFile file(out);
  if (!file.open(QIODevice::ReadOnly)) return -1;
  bool ok = false;
  const double ms = file.readAll().trimmed().toDouble(&ok);
  return ok ? ms : -1;
}

// Peak memory of `varendal --replay path` until its window is up (offscreen, its relative
// zero kept in a folder of its own) and, unless python is empty, of Python reading the same
// file with csv.reader into a list of rows, with the time Python took and the time to the
// replay's first paint; rounds times each, the order turning every round.
Peaks peaksOf(const QString& program, const QString& python, const QString& path,
              const QString& configHome, int rounds) {
  Peaks out;
  const std::vector<std::string> replay = {program.toStdString(), "--replay", path.toStdString()};
  std::vector<std::string> replayEnv = {"XDG_CONFIG_HOME=" + configHome.toStdString(),
                                        "XDG_RUNTIME_DIR=" + configHome.toStdString()};
  // On the display when there is one (xvfb-run), as a user sees it; else offscreen.
  if (qEnvironmentVariableIsEmpty("DISPLAY")) replayEnv.push_back("QT_QPA_PLATFORM=offscreen");
  const std::vector<std::string> csv = {
      python.toStdString(), "-c",
      "import csv, sys\nwith open(sys.argv[1], newline='') as f:\n    rows = list(csv.reader(f))\n",
      path.toStdString()};
  const int sides = python.isEmpty() ? 1 : 3;
  for (int round = 0; round < rounds && out.error.isEmpty(); ++round) {
    for (int side = 0; side < sides && out.error.isEmpty(); ++side) {
      switch ((side + round) % sides) {
        case 0: {
          const ChildPeak shown = peakOfReplay(replay, replayEnv, path, 500);
          if (!shown.ok) out.error = QStringLiteral("varendal --replay: %1").arg(shown.error);
          out.replayMb.push_back(double(shown.peakKb) / 1024);
          break;
        }
        case 1: {
          const std::int64_t startNs = monotonicNs();
          const ChildPeak listed = peakOfRun(csv, {});
          out.pythonMs.push_back(double(monotonicNs() - startNs) / 1e6);
          if (!listed.ok) out.error = QStringLiteral("%1: %2").arg(python, listed.error);
          out.pythonMb.push_back(double(listed.peakKb) / 1024);
          break;
        }
        default: {
          const double ms = firstPaintMs(replayEnv, path, configHome);
          if (ms < 0) out.error = QStringLiteral("the replay's first paint was not seen");
          out.paintMs.push_back(ms);
          break;
        }
      }
    }
  }
  return out;
}

// Each round's a / b.
std::vector<double> ratios(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> out;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    out.push_back(b[i] > 0 ? a[i] / b[i] : 0);
  }
  return out;
}

std::vector<ResultRow> replayAgainstPythonRows(const QString& program, const QString& python,
                                               const QString& path, const QString& configHome,
                                               int rounds) {
  const QString figure = QStringLiteral("replay peak RSS / Python csv peak RSS");
  const QString paintFigure = QStringLiteral("replay first paint / Python csv time");
  const QString where = qEnvironmentVariableIsEmpty("DISPLAY") ? QStringLiteral("offscreen")
                                                               : QStringLiteral("on the display");
  const QString condition =
      QStringLiteral(
          "%1 rows (%2 MB): `varendal --replay` (%5) until its window is up, against "
          "%3 reading the file with csv.reader into a list of rows; %4 rounds, order turning, "
          "median (lowest–highest)")
          .arg(kRows)
          .arg(double(QFile(path).size()) / 1e6, 0, 'f', 1)
          .arg(python)
          .arg(rounds)
          .arg(where);
  const QString paintCondition =
      QStringLiteral(
          "the same record: from spawn to the first paint of the replay's window (%1, the "
          "replay program in a bench child that sees the paint), against from spawn to the end "
          "of %2 making its list of rows; in the same rounds, median (lowest–highest)")
          .arg(where, python);
  const Peaks peaks = peaksOf(program, python, path, configHome, rounds);
  if (!peaks.error.isEmpty()) {
    return {{figure, condition, peaks.error, QStringLiteral("≤ 1.0×"), kMiss},
            {paintFigure, paintCondition, peaks.error, QStringLiteral("≤ 0.5×"), kMiss}};
  }
  const std::vector<double> memory = ratios(peaks.replayMb, peaks.pythonMb);
  const std::vector<double> paint = ratios(peaks.paintMs, peaks.pythonMs);
  return {
      {figure, condition,
       QStringLiteral("%1; replay %2, Python %3")
           .arg(spread(memory, 2, QStringLiteral("×")), spread(peaks.replayMb, 1, kMbUnit),
                spread(peaks.pythonMb, 1, kMbUnit)),
       QStringLiteral("≤ 1.0×"), verdictOf(median(memory) <= 1.0)},
      {paintFigure, paintCondition,
       QStringLiteral("%1; first paint %2, Python %3")
           .arg(spread(paint, 2, QStringLiteral("×")), spread(peaks.paintMs, 0, kMsUnit),
                spread(peaks.pythonMs, 0, kMsUnit)),
       QStringLiteral("≤ 0.5×"), verdictOf(median(paint) <= 0.5)},
  };
}

// The same replay on a record of bigRows rows against the hour's: a bounded replay takes
// about as much for both.
ResultRow bigReplayRow(const QString& program, const QString& hourPath, const QString& bigPath,
                       std::size_t bigRows, const QString& configHome) {
  const QString figure = QStringLiteral("replay peak RSS, big record / an hour's");
  const QString condition =
      QStringLiteral("`varendal --replay` of %1 rows (%2 MB) against %3 rows, once each")
          .arg(bigRows)
          .arg(double(QFile(bigPath).size()) / 1e6, 0, 'f', 0)
          .arg(kRows);
  const Peaks big = peaksOf(program, QString(), bigPath, configHome, 1);
  const Peaks hour = peaksOf(program, QString(), hourPath, configHome, 1);
  if (!big.error.isEmpty() || !hour.error.isEmpty()) {
    return {figure, condition, big.error + hour.error, QString(), kInfo};
  }
  return {figure, condition,
          QStringLiteral("%1× (%2 MB against %3 MB)")
              .arg(big.replayMb[0] / hour.replayMb[0], 0, 'f', 2)
              .arg(big.replayMb[0], 0, 'f', 1)
              .arg(hour.replayMb[0], 0, 'f', 1),
          QString(), kInfo};
}

// Writes the time from spawnedAtNs to the first paint of any widget of the watched window.
class FirstPaint : public QObject {
 public:
  FirstPaint(std::int64_t spawnedAtNs, QString out)
      : m_spawnedAtNs(spawnedAtNs), m_out(std::move(out)) {}
  void watch(const QWidget* window) { m_window = window; }

  bool eventFilter(QObject* watched, QEvent* event) override {
    const auto* widget = qobject_cast<const QWidget*>(watched);
    if (event->type() == QEvent::Paint && !m_seen && m_window && widget &&
        widget->window() == m_window) {
      m_seen = true;
      QFile file(m_out);
      const double ms = double(monotonicNs() - m_spawnedAtNs) / 1e6;
      const bool written =
          file.open(QIODevice::WriteOnly) && file.write(QByteArray::number(ms, 'f', 3) + '\n') > 0;
      QTimer::singleShot(0, qApp, [written] { QCoreApplication::exit(written ? 0 : 1); });
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  const std::int64_t m_spawnedAtNs;
  const QString m_out;
  const QWidget* m_window = nullptr;
  bool m_seen = false;
};

// `replay_bench --first-paint-child FILE OUT SPAWNED_NS`: replays FILE as `--replay` does and
// writes to OUT the milliseconds from SPAWNED_NS (the parent's monotonic clock) to the first
// paint of the replay's window.
int firstPaintChild(int argc, char** argv) {
  QApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() < 5) return 2;
  FirstPaint paint(args[4].toLongLong(), args[3]);
  ReplayProgram program(args[2]);
  QObject::connect(&program, &ReplayProgram::shown, &app, [&] {
    paint.watch(program.window());
    app.installEventFilter(&paint);
  });
  QObject::connect(&program, &ReplayProgram::failed, &app, [] { QCoreApplication::exit(3); });
  QTimer::singleShot(kChildGiveUpMs, &app, [] { QCoreApplication::exit(4); });
  program.start();
  return QApplication::exec();
}

}  // namespace
}  // namespace varendal

int main(int argc, char** argv) {
  using namespace varendal;
  if (argc > 1 && std::string_view(argv[1]) == "--first-paint-child") {
    return firstPaintChild(argc, argv);
  }
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  const bool quick = args.contains(QStringLiteral("--quick"));
  const auto valueOf = [&](const char* option, const QString& otherwise) {
    const qsizetype at = args.indexOf(QString::fromLatin1(option));
    return at >= 0 && at + 1 < args.size() ? args[at + 1] : otherwise;
  };
  const QString program = valueOf("--program", QStringLiteral(VARENDAL_PROGRAM));
  const QString python = valueOf("--python", QStringLiteral("python3"));
  QTemporaryDir root;
  const QString path = root.filePath(QStringLiteral("varendal-bench-2026-12-24.csv"));
  const QString loadAtStart = loadAverage();
  progress("writing an hour's record");
  if (!root.isValid() || !writeRecord(path, kRows)) {
    std::fprintf(stderr, "cannot write the record in %s\n", qPrintable(root.path()));
    return 1;
  }
  progress("loading it against reading its lines");
  std::vector<ResultRow> rows = loadAgainstReadLine(path, quick ? 3 : 11);
  progress("replaying it against Python's csv module");
  const QString configHome = root.filePath(QStringLiteral("config"));
  QDir().mkpath(configHome);
  QFile::setPermissions(configHome,
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  for (ResultRow& row : replayAgainstPythonRows(program, python, path, configHome, quick ? 1 : 5))
    rows.push_back(std::move(row));
  if (args.contains(QStringLiteral("--big"))) {
    // A little over 1 GiB.
    const std::size_t bigRows = std::size_t(16) << 20;
    const QString bigPath = root.filePath(QStringLiteral("varendal-bench-2026-12-25.csv"));
    progress("writing a record of 1 GiB");
    if (!writeRecord(bigPath, bigRows)) {
      std::fprintf(stderr, "cannot write the big record in %s\n", qPrintable(root.path()));
      return 1;
    }
    progress("replaying it");
    rows.push_back(bigReplayRow(program, path, bigPath, bigRows, configHome));
  }
  rows.push_back({QStringLiteral("machine load"),
                  QStringLiteral("load average over 1, 5 and 15 minutes (/proc/loadavg), %1 "
                                 "cores")
                      .arg(QThread::idealThreadCount()),
                  QStringLiteral("%1 at the start, %2 at the end").arg(loadAtStart, loadAverage()),
                  QString(), kInfo});
  QTextStream(stdout) << markdownTable(rows);
  return 0;
}
