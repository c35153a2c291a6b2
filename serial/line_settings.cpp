#include "line_settings.h"

namespace varendal {

QString lineSettingsText(int baud) { return QStringLiteral("%1,N,8,1").arg(baud); }

std::optional<int> baudOfLineSettings(const QString& settings) {
  for (int baud : kBaudRates) {
    if (settings == lineSettingsText(baud)) return baud;
  }
  return std::nullopt;
}

}  // namespace varendal
