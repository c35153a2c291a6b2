#pragma once

#include <QString>

#include "clock_texts.h"

namespace varendal {

// The stem of every log name, working and kept.
inline constexpr char kLogStem[] = "倾角数据记录";

// The working name of the n-th program logging in one directory: "倾角数据记录.txt" for the
// first, "倾角数据记录 (2).txt", "倾角数据记录 (3).txt", ... for the others.
QString workingLogName(int n = 1);

// Replaces each character that file names forbid (/ \ : * ? " < > | and control
// characters) by "-".
QString mendFileNamePart(const QString& text);

// The name a kept log gets: "倾角数据记录 <date> <HH>.<mm>.txt", the hour and minute being
// the first and last two characters of the time text. Empty clock texts give
// "倾角数据记录  ..txt".
QString finalLogName(const ClockTexts& clock);

// name with " (n)" before its last suffix ("a.txt" -> "a (2).txt"); name itself for n = 1.
QString numberedName(const QString& name, int n);

// name when no file of that name is in directory, else the first free of "<stem> (2).txt",
// "<stem> (3).txt", ... where stem is name without its last suffix.
QString freeLogName(const QString& directory, const QString& name);

}  // namespace varendal
