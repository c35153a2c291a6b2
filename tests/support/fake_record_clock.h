#pragma once

#include <QTimeZone>

#include "record_clock.h"

namespace varendal {

// A record clock that stands where the test puts it; local dates are those of a fixed zone,
// eight hours east of UTC by default, so that a local date differs from the UTC one.
class FakeRecordClock : public RecordClock {
 public:
  explicit FakeRecordClock(QDateTime at, QTimeZone zone = QTimeZone(8 * 3600))
      : m_ms(at.toMSecsSinceEpoch()), m_zone(std::move(zone)) {}
  qint64 nowMs() const override { return m_ms; }
  QDate localDate(qint64 ms) const override {
    return QDateTime::fromMSecsSinceEpoch(ms, m_zone).date();
  }
  void setNowMs(qint64 ms) { m_ms = ms; }
  void advanceMs(qint64 ms) { m_ms += ms; }

 private:
  qint64 m_ms;
  QTimeZone m_zone;
};

}  // namespace varendal
