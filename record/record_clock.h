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

// The local day is worked out once a day: the system's local time looks at the zone file on
// every call, two system calls for every row.
class SystemRecordClock : public RecordClock {
 public:
  qint64 nowMs() const override { return QDateTime::currentMSecsSinceEpoch(); }
  QDate localDate(qint64 ms) const override {
    if (ms >= m_dayStartMs && ms < m_dayEndMs) return m_day;
    m_day = QDateTime::fromMSecsSinceEpoch(ms).date();
    m_dayStartMs = m_day.startOfDay().toMSecsSinceEpoch();
    m_dayEndMs = m_day.addDays(1).startOfDay().toMSecsSinceEpoch();
    return m_day;
  }

 private:
  mutable QDate m_day;
  mutable qint64 m_dayStartMs = 0;
  mutable qint64 m_dayEndMs = 0;
};

}  // namespace varendal
