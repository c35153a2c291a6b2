#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <algorithm>
#include <vector>

#include "measurement_frame.h"
#include "record_reader.h"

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

}  // namespace varendal
