#pragma once

#include <QString>

#include "clock_texts.h"

namespace varendal {

// Replaces each character that file names forbid (/ \ : * ? " < > | and control
// characters) by "-".
QString mendFileNamePart(const QString& text);

// The name a kept log gets: "倾角数据记录 <date> <HH>.<mm>.txt", the hour and minute being
// the first and last two characters of the time text. Empty clock texts give
// "倾角数据记录  ..txt".
QString finalLogName(const ClockTexts& clock);

// name when no file of that name is in directory, else the first free of "<stem> (2).txt",
// "<stem> (3).txt", ... where stem is name without its last suffix.
QString freeLogName(const QString& directory, const QString& name);

}  // namespace varendal
