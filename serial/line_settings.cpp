/*
 * Writes and recognises settings texts such as "9600,N,8,1".
 */
#include "line_settings.h"

namespace varendal {

QString lineSettingsText(int baud) { return lineSettingsText(QString::number(baud)); }

QString lineSettingsText(const QString& baudText) {
  return QStringLiteral("%1,N,8,1").arg(baudText);
}

std::optional<int> baudOfLineSettings(const QString& settings) {
  for (int baud : kLineSpeeds) {
    // Comparing with the text built for each speed keeps reading and writing in agreement.
    if (settings == lineSettingsText(baud)) return baud;
  }
  return std::nullopt;
}

}  // namespace varendal
