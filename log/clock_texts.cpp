/*
 * Formats the date by the locale but the time by a fixed pattern, so the time text does not vary
 * with the locale.
 */
#include "clock_texts.h"

namespace varendal {

ClockTexts clockTextsAt(const QDateTime& local, const QLocale& locale) {
  return {locale.toString(local.date(), locale.dateFormat(QLocale::ShortFormat)),
          local.time().toString(QStringLiteral("HH:mm"))};
}

}  // namespace varendal
