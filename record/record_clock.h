#pragma once

#include <QDate>
#include <QDateTime>

namespace varendal {

// The time source of the record: UTC milliseconds for the rows and events, and the local date
// of a moment, which names the files. Tests inject a fixed one.
class RecordClock {
 public:
  virtual ~RecordClock() = default;
  virtual qint64 nowMs() const = 0;
  virtual QDate localDate(qint64 ms) const = 0;
};

class SystemRecordClock : public RecordClock {
 public:
  qint64 nowMs() const override { return QDateTime::currentMSecsSinceEpoch(); }
  QDate localDate(qint64 ms) const override { return QDateTime::fromMSecsSinceEpoch(ms).date(); }
};

}  // namespace varendal
