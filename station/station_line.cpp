#include "station_line.h"

#include "stderr_text.h"

namespace varendal {

void StationLine::tellOpenFailure(const QString& failure, int retryMs) {
  if (failure == m_openFailure) return;
  m_openFailure = failure;
  emit said(QStringLiteral("%1: %2; trying again every %3 s")
                .arg(m_portText, failure)
                .arg(retryMs / 1000.0, 0, 'g', 3),
            Said::Error);
}

void StationLine::tellReconnected(const QString& device) {
  emit said(
      QStringLiteral("%1 reconnected%2").arg(device, windowWords(QStringLiteral("串口已重连"))),
      Said::Notice);
}

void StationLine::tellLost(const QString& device) {
  emit said(QStringLiteral("%1 lost%2; waiting for it to come back")
                .arg(device, windowWords(QStringLiteral("串口已断开"))),
            Said::Warning);
}

}  // namespace varendal
