#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace varendal {

// The program-wide date and time texts: written by the receive cycle on every tick, read by
// the log for each line and for the kept log's name. Empty until the first tick.
struct ClockTexts {
  QString date;  // the locale's short date
  QString time;  // "HH:mm"
};

// The clock texts of a wall-clock moment: the locale's short date and "HH:mm".
ClockTexts clockTextsAt(const QDateTime& local, const QLocale& locale = QLocale::system());

}  // namespace varendal
