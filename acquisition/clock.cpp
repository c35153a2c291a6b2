#include "clock.h"

namespace varendal {

ClockTextWriter::ClockTextWriter(const Clock& clock, QLocale locale)
    : m_clock(clock),
      m_locale(std::move(locale)),
      m_dateFormat(m_locale.dateFormat(QLocale::ShortFormat)) {}

qint64 ClockTextWriter::refresh(ClockTexts& texts) {
  const qint64 ms = m_clock.nowMs();
  // Floor division, so moments before 1970 still fall in their own minute.
  const qint64 minute = ms >= 0 ? ms / 60000 : (ms - 59999) / 60000;
  if (minute != m_minute) {
    const QDateTime local = m_clock.toLocal(ms);
    m_date = m_locale.toString(local.date(), m_dateFormat);
    m_time = local.time().toString(QStringLiteral("HH:mm"));
    m_minute = minute;
  }
  // Shared copies: assigning an unchanged text costs a reference count, not a format.
  texts.date = m_date;
  texts.time = m_time;
  return ms;
}

}  // namespace varendal
