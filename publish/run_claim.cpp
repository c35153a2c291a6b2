#include "run_claim.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace varendal {

std::string runClaimPayload(const RunClaim& claim) {
  const QJsonObject o{{QStringLiteral("run"), qint64(claim.run)},
                      {QStringLiteral("pid"), qint64(claim.pid)},
                      {QStringLiteral("host"), claim.host}};
  return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
}

std::optional<RunClaim> parseRunClaim(std::string_view payload) {
  const QJsonDocument doc =
      QJsonDocument::fromJson(QByteArray(payload.data(), qsizetype(payload.size())));
  if (!doc.isObject()) return std::nullopt;
  const QJsonObject o = doc.object();
  const QJsonValue run = o.value(QLatin1String("run"));
  if (!run.isDouble()) return std::nullopt;
  return RunClaim{run.toInteger(), o.value(QLatin1String("pid")).toInteger(),
                  o.value(QLatin1String("host")).toString()};
}

}  // namespace varendal
