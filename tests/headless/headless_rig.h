#pragma once

#include <signal.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <algorithm>
#include <utility>
#include <vector>

#include "measurement_frame.h"
#include "pty_sensor.h"
#include "record_reader.h"
#include "wait_for.h"

namespace varendal {

// What a run left in its record directory: every row of every record file in the order of
// their numbers, and the events in the order they were written.
struct RecordFiles {
  struct Event {
    QString time;
    QString word;
    QString detail;
  };
  std::vector<RecordRow> rows;
  std::vector<Event> events;
  qsizetype badRows = 0;

  std::vector<QString> words() const {
    std::vector<QString> all;
    for (const Event& e : events) all.push_back(e.word);
    return all;
  }
  qsizetype count(const QString& word) const {
    return std::count_if(events.begin(), events.end(),
                         [&](const Event& e) { return e.word == word; });
  }
  // Index of the first event with this word from `from` on; -1 when there is none.
  qsizetype find(const QString& word, qsizetype from = 0) const {
    for (qsizetype i = from; i < qsizetype(events.size()); ++i) {
      if (events[std::size_t(i)].word == word) return i;
    }
    return -1;
  }
};

inline RecordFiles readRecordDirectory(const QString& directory) {
  RecordFiles files;
  const QDir dir(directory);
  for (const QString& name : dir.entryList({QStringLiteral("*.csv")}, QDir::Files, QDir::Name)) {
    const QString path = dir.filePath(name);
    if (name.endsWith(QStringLiteral("-events.csv"))) {
      QFile file(path);
      if (!file.open(QIODevice::ReadOnly)) continue;
      const QList<QByteArray> lines = file.readAll().split('\n');
      for (qsizetype i = 1; i < lines.size(); ++i) {
        if (lines[i].isEmpty()) continue;
        const QList<QByteArray> f = lines[i].split(',');
        files.events.push_back(
            {QString::fromUtf8(f.value(0)), QString::fromUtf8(f.value(1)),
             QString::fromUtf8(lines[i].mid(f.value(0).size() + f.value(1).size() + 2))});
      }
      continue;
    }
    const RecordRead read = RecordReader().read(path);
    files.rows.insert(files.rows.end(), read.rows.begin(), read.rows.end());
    files.badRows += read.badRows;
  }
  std::sort(files.rows.begin(), files.rows.end(),
            [](const RecordRow& a, const RecordRow& b) { return a.n < b.n; });
  std::stable_sort(files.events.begin(), files.events.end(),
                   [](const auto& a, const auto& b) { return a.time < b.time; });
  return files;
}

inline qsizetype rowCount(const QString& directory) {
  return qsizetype(readRecordDirectory(directory).rows.size());
}

// The frames the sensor put on the line while kept, decoded as the program decodes them.
inline std::vector<Measurement> sentMeasurements(const PtySensor& sensor) {
  const ByteBlock bytes = sensor.sentBytes();
  std::vector<Measurement> frames;
  for (std::size_t at = 0; at + kMeasurementFrameSize <= bytes.size();
       at += kMeasurementFrameSize) {
    frames.push_back(decodeMeasurement(std::span<const std::uint8_t, kMeasurementFrameSize>(
        bytes.data() + at, kMeasurementFrameSize)));
  }
  return frames;
}

// How many rows, from the first on, match the sent frames in order with nothing left out
// between them; equal to rows.size() when the rows are a prefix of what was sent.
inline std::size_t matchingPrefix(const std::vector<RecordRow>& rows,
                                  const std::vector<Measurement>& sent) {
  std::size_t i = 0;
  while (i < rows.size() && i < sent.size() && rows[i].measurement == sent[i]) ++i;
  return i;
}

// True when every row is a sent frame, each later than the one before: frames may be
// missing (lost with an unplugged line) but none is made up, doubled or out of order.
inline bool inSentOrder(const std::vector<RecordRow>& rows, const std::vector<Measurement>& sent) {
  std::size_t next = 0;
  for (const RecordRow& row : rows) {
    while (next < sent.size() && !(sent[next] == row.measurement)) ++next;
    if (next == sent.size()) return false;
    ++next;
  }
  return true;
}

// The built program with no display at all, killed if a test leaves it running.
class ProgramProcess {
 public:
  explicit ProgramProcess(const QStringList& arguments) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
      environment.remove(QString::fromLatin1(name));
    }
    // One charset on both sides of the pipe, whatever the suite runs under.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    m_process.setProcessEnvironment(environment);
    m_process.start(QStringLiteral(VARENDAL_PROGRAM), arguments);
  }
  ~ProgramProcess() {
    if (m_process.state() == QProcess::NotRunning) return;
    m_process.kill();
    m_process.waitForFinished();
  }
  ProgramProcess(const ProgramProcess&) = delete;
  ProgramProcess& operator=(const ProgramProcess&) = delete;

  QProcess& process() { return m_process; }
  bool running() const { return m_process.state() != QProcess::NotRunning; }
  void signal(int number) { ::kill(pid_t(m_process.processId()), number); }

  // Runs the event loop until the condition holds or the program has ended.
  template <typename Condition>
  bool waitUntil(Condition condition) {
    return waitFor([&] {
             readError();
             return condition() || !running();
           }) &&
           condition();
  }
  bool waitForError(const QString& text) {
    return waitUntil([&] { return errorText().contains(text); });
  }
  QString errorText() {
    readError();
    return QString::fromUtf8(m_err);
  }
  // True when the program ended on its own with status 0.
  bool endsWithZero() {
    const bool ended = m_process.waitForFinished(kWaitMs);
    readError();
    return ended && m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
  }

 private:
  void readError() { m_err += m_process.readAllStandardError(); }

  QProcess m_process;
  QByteArray m_err;
};

}  // namespace varendal
