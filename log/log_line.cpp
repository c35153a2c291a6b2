/*
 * Puts one log line together from ready texts.
 */
#include "log_line.h"

namespace varendal {

QString recordTextFor(int counter) {
  // The last argument cuts long numbers: 1234567 becomes "123456", while 42 is filled up with four
  // blanks.
  return QString::number(counter).leftJustified(6, QLatin1Char(' '), true);
}

QString formatLogLine(const QString& recordText, const QString& xText, const QString& yText,
                      const ClockTexts& clock) {
  return recordText + QStringLiteral("X轴：") + xText + QStringLiteral("  Y轴：") + yText +
         QStringLiteral("  ") + clock.date + QLatin1Char(' ') + clock.time + QStringLiteral("\r\n");
}

}  // namespace varendal
