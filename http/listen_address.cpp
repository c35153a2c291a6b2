#include "listen_address.h"

namespace varendal {

namespace {

const QString kForms = QStringLiteral(
    "give PORT (on 127.0.0.1, e.g. 8080) or ADDRESS:PORT (e.g. 0.0.0.0:8080, [::1]:8080)");

ListenAddressParse failure(QStringView text, const QString& why) {
  return {std::nullopt,
          QStringLiteral("\"%1\" is not a listen address: %2; %3").arg(text, why, kForms)};
}

// Five characters at most keep toInt far from overflow, and the digit test refuses "+80", "-1" and
// " 80". Leading zeros pass, so "00080" is 80, while "65536" falls to the range test.
std::optional<quint16> parsePort(QStringView text) {
  if (text.isEmpty() || text.size() > 5) return std::nullopt;
  for (QChar c : text) {
    if (c < u'0' || c > u'9') return std::nullopt;
  }
  const int port = text.toInt();
  if (port > 65535) return std::nullopt;
  return static_cast<quint16>(port);
}

}  // namespace

QString ListenAddress::text() const {
  const QString address = host.protocol() == QAbstractSocket::IPv6Protocol
                              ? QStringLiteral("[%1]").arg(host.toString())
                              : host.toString();
  return QStringLiteral("%1:%2").arg(address).arg(port);
}

ListenAddressParse parseListenAddress(QStringView text) {
  if (text.trimmed().isEmpty()) return failure(text, QStringLiteral("it is empty"));
  // The last colon, because an IPv6 address has its own: "[::1]:8080" splits into "[::1]" and
  // "8080".
  const qsizetype colon = text.lastIndexOf(u':');
  if (colon < 0) {
    const auto port = parsePort(text);
    if (!port) return failure(text, QStringLiteral("the port must be a number 0..65535"));
    return {ListenAddress{QHostAddress(QHostAddress::LocalHost), *port}, {}};
  }

  QStringView hostText = text.first(colon);
  const auto port = parsePort(text.sliced(colon + 1));
  if (!port) return failure(text, QStringLiteral("the port must be a number 0..65535"));

  const bool bracketed = hostText.startsWith(u'[') && hostText.endsWith(u']');
  if (bracketed) hostText = hostText.sliced(1, hostText.size() - 2);
  if (hostText.isEmpty()) return failure(text, QStringLiteral("the address is missing"));
  if (hostText.compare(u"localhost", Qt::CaseInsensitive) == 0) {
    return {ListenAddress{QHostAddress(QHostAddress::LocalHost), *port}, {}};
  }

  QHostAddress host;
  // No name look-ups: a station must not depend on a name server to show its status.
  if (!host.setAddress(hostText.toString())) {
    return failure(text, QStringLiteral("the address must be numeric"));
  }
  const bool v6 = host.protocol() == QAbstractSocket::IPv6Protocol;
  if (v6 != bracketed) {
    return failure(text, v6 ? QStringLiteral("an IPv6 address goes in brackets")
                            : QStringLiteral("only an IPv6 address goes in brackets"));
  }
  if (!host.scopeId().isEmpty()) return failure(text, QStringLiteral("a scope is not taken"));
  return {ListenAddress{host, *port}, {}};
}

}  // namespace varendal
