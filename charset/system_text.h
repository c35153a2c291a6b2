#pragma once

#include <QString>
#include <cstdio>

namespace varendal {

// The system's message for an errno value, in the locale's language, decoded from the
// locale's charset like every text that comes from the system.
QString systemMessage(int error);

// Writes text on a console stream (stdout, stderr) in the locale's charset, so that a
// terminal in that locale shows it as written.
void printText(std::FILE* stream, const QString& text);

}  // namespace varendal
