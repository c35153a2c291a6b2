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

std::optional<std::pair<int, QString>> portMapping(const QString& value) {
  const qsizetype equals = value.indexOf(u'=');
  if (equals < 0) return std::nullopt;
  bool ok = false;
  const int number = value.left(equals).trimmed().toInt(&ok);
  const QString device = value.mid(equals + 1);
  if (!ok || number < 1 || device.isEmpty()) return std::nullopt;
  return std::pair{number, device};
}

std::optional<std::pair<QString, int>> brokerAddress(const QString& text) {
  QString host = text;
  QString port;
  if (text.startsWith(u'[')) {
    const qsizetype close = text.indexOf(u']');
    if (close < 0) return std::nullopt;
    host = text.mid(1, close - 1);
    const QString rest = text.mid(close + 1);
    if (!rest.isEmpty()) {
      if (!rest.startsWith(u':')) return std::nullopt;
      port = rest.mid(1);
      if (port.isEmpty()) return std::nullopt;
    }
  } else if (text.count(u':') == 1) {
    const qsizetype colon = text.indexOf(u':');
    host = text.left(colon);
    port = text.mid(colon + 1);
    if (port.isEmpty()) return std::nullopt;
  }
  if (host.isEmpty()) return std::nullopt;
  int number = 1883;
  if (!port.isEmpty()) {
    const auto given = wholeNumber(port, 1, 65535);
    if (!given) return std::nullopt;
    number = int(*given);
  }
  return std::pair{host, number};
}

}  // namespace varendal
