// Replay figures, each a ratio measured in one run: loading an hour's record at 50 frames a
// second (read and split, then the plot model filled) against reading the same file line by
// line with no parsing at all.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <cstdio>
#include <vector>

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

// An hour at 50 rows a second as the record writes it.
bool writeRecord(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  std::string bytes(kRecordHeader);
  for (std::size_t i = 0; i < kRows; ++i) {
    Measurement m;
    m.address = 2;
    m.xCenti = std::int32_t(i % 900) - 450;
    m.yCenti = std::int32_t(i % 700) - 350;
    m.xRaw = 32768 + m.xCenti;
    m.yRaw = 32768 + m.yCenti;
    m.checkOk = i % 97 != 0;
    bytes += formatRecordRow(kStartMs + std::int64_t(i) * 20, "/dev/ttyUSB0", m, i + 1);
  }
  return file.write(bytes.data(), qint64(bytes.size())) == qint64(bytes.size());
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
  const RecordRead read = RecordReader().read(path);
  Load out;
  out.readSeconds = double(timer.nsecsElapsed()) / 1e9;
  const ReplayRecord record = ReplayRecord::of(read.rows, read.badRows);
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
          "%1 rows (an hour at 50 frames/s, %2 MB), read + model filled, against "
          "QFile::readLine of every line %3; %4 rounds, order turning, median")
          .arg(kRows)
          .arg(double(bytes) / 1e6, 0, 'f', 1);
  return {
      {QStringLiteral("replay load / readLine loop"),
       condition.arg(QStringLiteral("into one buffer")).arg(rounds),
       QStringLiteral("%1× (load %2 ms = read %3 ms + fill %4 ms, %5 points; readLine %6 ms)")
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

}  // namespace
}  // namespace varendal

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  using namespace varendal;
  const bool quick = app.arguments().contains(QStringLiteral("--quick"));
  QTemporaryDir root;
  const QString path = root.filePath(QStringLiteral("varendal-bench-2026-12-24.csv"));
  progress("writing an hour's record");
  if (!root.isValid() || !writeRecord(path)) {
    std::fprintf(stderr, "cannot write the record in %s\n", qPrintable(root.path()));
    return 1;
  }
  progress("loading it against reading its lines");
  const std::vector<ResultRow> rows = loadAgainstReadLine(path, quick ? 3 : 11);
  QTextStream(stdout) << markdownTable(rows);
  return 0;
}
