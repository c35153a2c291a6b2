/*
 * Checks and normalizes values typed on the command line.
 */
#include "option_values.h"

#include <QDir>

namespace varendal {

std::optional<qint64> wholeNumber(const QString& text, qint64 low, qint64 high) {
  // Twelve digits always fit a qint64, so the conversion below cannot overflow; longer text is
  // refused even if it is only leading zeros.
  if (text.isEmpty() || text.size() > 12) return std::nullopt;
  for (const QChar c : text) {
    if (c < u'0' || c > u'9') return std::nullopt;
  }
  const qint64 value = text.toLongLong();
  if (value < low || value > high) return std::nullopt;
  return value;
}

QString absolutePath(const QString& path) {
  return QDir::cleanPath(QDir::current().absoluteFilePath(path));
}

}  // namespace varendal
