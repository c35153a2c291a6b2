#pragma once

#include <QString>
#include <optional>

namespace varendal {

// Plain decimal digits only, within low..high; toInt alone would take blanks and signs.
std::optional<qint64> wholeNumber(const QString& text, qint64 low, qint64 high);

// A path from the command line, taken from the current directory.
QString absolutePath(const QString& path);

}  // namespace varendal
