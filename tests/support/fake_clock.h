#pragma once

#include <QTimeZone>

#include "clock.h"

namespace varendal {

// A clock that stands where the test puts it; shown in UTC so texts don't follow the machine.
class FakeClock : public Clock {
 public:
  explicit FakeClock(QDateTime at = QDateTime(QDate(2026, 12, 22), QTime(9, 5), QTimeZone::utc()))
      : m_ms(at.toMSecsSinceEpoch()) {}
  qint64 nowMs() const override { return m_ms; }
  QDateTime toLocal(qint64 ms) const override {
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
  }
  void advanceMs(qint64 ms) { m_ms += ms; }

 private:
  qint64 m_ms;
};

}  // namespace varendal
