// Replay figures, each a ratio measured in one run: loading an hour's record at 50 frames a
// second (read and split, the plot model filled as the rows come) against reading the same
// file line by line with no parsing at all; and the peak memory of `varendal --replay` on it
// against Python's csv module reading it into a list of rows.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <cstdio>
#include <vector>

#include "child_peak.h"
#include "median.h"
#include "point_buffer.h"
#include "record_csv.h"
#include "record_reader.h"
#include "replay_record.h"
#include "result_table.h"

namespace varendal {
namespace {

constexpr std::size_t kRows = PointBuffer::kHourAtFullSpeed;
constexpr std::int64_t kStartMs = 1798106400000;  // 2026-12-24T10:00:00Z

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
       QStringLiteral("%1× (load %2 ms = read %3 ms + model %4 ms, %5 points; readLine %6 ms)")
           .arg(ratio, 0, 'f', 2)
           .arg(ms(median(loads)), ms(median(reads)), ms(median(fills)))
           .arg(points)
           .arg(ms(median(buffers))),
       QStringLiteral("≤ 5×"), verdictOf(ratio > 0 && ratio <= 5.0 && points == kRows)},
      {QStringLiteral("replay load / readLine loop"),
       condition.arg(QStringLiteral("as a QByteArray each")).arg(rounds),
       QStringLiteral("%1× (readLine %2 ms)")
           .arg(median(toArrays), 0, 'f', 2)
           .arg(ms(median(arrays))),
       QString(), kInfo},
  };
}

struct Peaks {
  std::vector<double> replayMb, pythonMb;
  QString error;
};

// Peak memory of `varendal --replay path` until its window is up (offscreen, its relative
// zero kept in a folder of its own) and, unless python is empty, of Python reading the same
// file with csv.reader into a list of rows; rounds times each, alternating.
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
  for (int round = 0; round < rounds; ++round) {
    const ChildPeak shown = peakOfReplay(replay, replayEnv, path, 500);
    if (!shown.ok) {
      out.error = QStringLiteral("varendal --replay: %1").arg(shown.error);
      return out;
    }
    out.replayMb.push_back(double(shown.peakKb) / 1024);
    if (python.isEmpty()) continue;
    const ChildPeak listed = peakOfRun(csv, {});
    if (!listed.ok) {
      out.error = QStringLiteral("%1: %2").arg(python, listed.error);
      return out;
    }
    out.pythonMb.push_back(double(listed.peakKb) / 1024);
  }
  return out;
}

ResultRow replayAgainstPythonRow(const QString& program, const QString& python, const QString& path,
                                 const QString& configHome, int rounds) {
  const QString figure = QStringLiteral("replay peak RSS / Python csv peak RSS");
  const QString condition =
      QStringLiteral(
          "%1 rows (%2 MB): `varendal --replay` (%5) until its window is up, against "
          "%3 reading the file with csv.reader into a list of rows; %4 rounds, median")
          .arg(kRows)
          .arg(double(QFile(path).size()) / 1e6, 0, 'f', 1)
          .arg(python)
          .arg(rounds)
          .arg(qEnvironmentVariableIsEmpty("DISPLAY") ? QStringLiteral("offscreen")
                                                      : QStringLiteral("on the display"));
  const Peaks peaks = peaksOf(program, python, path, configHome, rounds);
  if (!peaks.error.isEmpty())
    return {figure, condition, peaks.error, QStringLiteral("≤ 1.0×"), kMiss};
  const double replay = median(peaks.replayMb);
  const double csv = median(peaks.pythonMb);
  const double ratio = replay / csv;
  return {figure, condition,
          QStringLiteral("%1× (replay %2 MB, Python %3 MB)")
              .arg(ratio, 0, 'f', 2)
              .arg(replay, 0, 'f', 1)
              .arg(csv, 0, 'f', 1),
          QStringLiteral("≤ 1.0×"), verdictOf(ratio <= 1.0)};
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

}  // namespace
}  // namespace varendal

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  using namespace varendal;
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
  rows.push_back(replayAgainstPythonRow(program, python, path, configHome, quick ? 1 : 3));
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
  QTextStream(stdout) << markdownTable(rows);
  return 0;
}
