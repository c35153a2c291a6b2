#include "clock.h"

namespace varendal {

ClockTextWriter::ClockTextWriter(const Clock& clock, QLocale locale)
    : m_clock(clock), m_locale(std::move(locale)) {}

qint64 ClockTextWriter::refresh(ClockTexts& texts) {
  const qint64 ms = m_clock.nowMs();
  // Floor division, so moments before 1970 still fall in their own minute.
  const qint64 minute = ms >= 0 ? ms / 60000 : (ms - 59999) / 60000;
  if (minute != m_minute) {
    const ClockTexts now = clockTextsAt(m_clock.toLocal(ms), m_locale);
    m_date = now.date;
    m_time = now.time;
    m_minute = minute;
  }
  // Shared copies: assigning an unchanged text costs a reference count, not a format.
  texts.date = m_date;
  texts.time = m_time;
  return ms;
}

}  // namespace varendal
