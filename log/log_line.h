#pragma once

#include <QString>

#include "clock_texts.h"

namespace varendal {

// The record number as a text of exactly 6 characters: left-aligned, blank-filled, cut to
// its first 6 characters when longer.
QString recordTextFor(int counter);

// One line of the log, CR LF included: the measurement part, then the timestamp part
// straight after it.
QString formatLogLine(const QString& recordText, const QString& xText, const QString& yText,
                      const ClockTexts& clock);

}  // namespace varendal
