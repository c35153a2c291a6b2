#pragma once

#include <QDateTime>
#include <QLocale>
#include <chrono>

#include "clock_texts.h"

namespace varendal {

// The time source of the receive cycle; tests inject a fixed one.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual qint64 nowMs() const = 0;
  // The wall-clock date and time of a moment, in the zone the texts are shown in.
  virtual QDateTime toLocal(qint64 ms) const { return QDateTime::fromMSecsSinceEpoch(ms); }
  // Milliseconds that only go forward, for how long something took; nowMs() unless a clock
  // has a steadier source.
  virtual qint64 steadyMs() const { return nowMs(); }
};

class SystemClock : public Clock {
 public:
  qint64 nowMs() const override { return QDateTime::currentMSecsSinceEpoch(); }
  qint64 steadyMs() const override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
};

// Writes the clock texts: the locale's short date and "HH:mm". Both only change with the
// minute, so the texts are formatted once a minute, not on every 3 ms tick.
class ClockTextWriter {
 public:
  explicit ClockTextWriter(const Clock& clock, QLocale locale = QLocale::system());
  // Refreshes the texts; returns the moment read, in milliseconds.
  qint64 refresh(ClockTexts& texts);

 private:
  const Clock& m_clock;
  QLocale m_locale;
  qint64 m_minute = -1;
  QString m_date;
  QString m_time;
};

}  // namespace varendal
