#include "listen_address.h"

#include <QList>

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace varendal {

namespace {

const QString kForms = QStringLiteral(
    "give PORT (on 127.0.0.1, e.g. 8080) or ADDRESS:PORT with a dotted quad, a bracketed "
    "IPv6 address or a host name (e.g. 0.0.0.0:8080, [::1]:8080, station.lan:8080)");

ListenAddressParse failure(QStringView text, const QString& why) {
  return {std::nullopt,
          QStringLiteral("\"%1\" is not a listen address: %2; %3").arg(text, why, kForms)};
}

bool allDigits(QStringView text) {
  if (text.isEmpty()) return false;
  for (QChar c : text) {
    if (c < u'0' || c > u'9') return false;
  }
  return true;
}

std::optional<quint16> parsePort(QStringView text) {
  if (text.size() > 5 || !allDigits(text)) return std::nullopt;
  const int port = text.toInt();
  if (port > 65535) return std::nullopt;
  return static_cast<quint16>(port);
}

// Four decimal parts 0..255 without leading zeros: what people mean by an IPv4 address.
// inet_aton would also take "0" (0.0.0.0), "010.0.0.1" (octal) and "2130706433".
std::optional<QString> dottedQuad(QStringView text) {
  const QList<QStringView> parts = text.split(u'.');
  if (parts.size() != 4) return std::nullopt;
  for (QStringView part : parts) {
    if (part.size() > 3 || !allDigits(part)) return std::nullopt;
    if (part.size() > 1 && part[0] == u'0') return std::nullopt;
    if (part.toInt() > 255) return std::nullopt;
  }
  return text.toString();
}

// The address in the system's own short form ("::" for "0:0:0:0:0:0:0:0"); nullopt for no
// IPv6 address.
std::optional<QString> ipv6Text(QStringView text) {
  in6_addr address{};
  if (::inet_pton(AF_INET6, text.toString().toLatin1().constData(), &address) != 1)
    return std::nullopt;
  char shown[INET6_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET6, &address, shown, sizeof shown);
  return QString::fromLatin1(shown);
}

ListenAddress numeric(QString host, bool ipv6, quint16 port) {
  ListenAddress address;
  address.host = std::move(host);
  address.ipv6 = ipv6;
  address.port = port;
  return address;
}

// Labels of letters, digits and '-', not beginning or ending with '-', the last not all digits.
bool isHostName(QStringView text) {
  if (text.size() > 253) return false;
  const QList<QStringView> labels = text.split(u'.');
  for (QStringView label : labels) {
    if (label.isEmpty() || label.size() > 63) return false;
    if (label.startsWith(u'-') || label.endsWith(u'-')) return false;
    for (QChar c : label) {
      if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'-') return false;
    }
  }
  return !allDigits(labels.last());
}

}  // namespace

QString ListenAddress::text() const {
  if (!name.isEmpty()) return QStringLiteral("%1:%2").arg(name).arg(port);
  const QString address = ipv6 ? QStringLiteral("[%1]").arg(host) : host;
  return QStringLiteral("%1:%2").arg(address).arg(port);
}

ListenAddressParse parseListenAddress(QStringView text) {
  if (text.trimmed().isEmpty()) return failure(text, QStringLiteral("it is empty"));
  const qsizetype colon = text.lastIndexOf(u':');
  if (colon < 0) {
    const auto port = parsePort(text);
    if (!port) return failure(text, QStringLiteral("the port must be a number 0..65535"));
    return {numeric(QStringLiteral("127.0.0.1"), false, *port), {}};
  }

  QStringView hostText = text.first(colon);
  const auto port = parsePort(text.sliced(colon + 1));
  if (!port) return failure(text, QStringLiteral("the port must be a number 0..65535"));

  const bool bracketed = hostText.startsWith(u'[') && hostText.endsWith(u']');
  if (bracketed) hostText = hostText.sliced(1, hostText.size() - 2);
  if (hostText.isEmpty()) return failure(text, QStringLiteral("the address is missing"));
  if (bracketed) {
    if (hostText.contains(u'%')) return failure(text, QStringLiteral("a scope is not taken"));
    const auto host = ipv6Text(hostText);
    if (!host) return failure(text, QStringLiteral("only an IPv6 address goes in brackets"));
    return {numeric(*host, true, *port), {}};
  }
  if (hostText.contains(u':'))
    return failure(text, QStringLiteral("an IPv6 address goes in brackets"));
  if (const auto quad = dottedQuad(hostText)) return {numeric(*quad, false, *port), {}};
  if (hostText.compare(u"localhost", Qt::CaseInsensitive) == 0)
    return {numeric(QStringLiteral("127.0.0.1"), false, *port), {}};
  if (!isHostName(hostText)) {
    return failure(text, QStringLiteral("the address is neither a dotted quad of 0..255 without "
                                        "leading zeros nor a host name"));
  }
  ListenAddress named = numeric(QString(), false, *port);
  named.name = hostText.toString();
  return {named, {}};
}

std::optional<QString> lookUpListenName(ListenAddress& address) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int failed = ::getaddrinfo(address.name.toUtf8().constData(), nullptr, &hints, &found);
  if (failed != 0 || !found) {
    const QString why = failed == EAI_SYSTEM
                            ? QString::fromLocal8Bit(std::strerror(errno))
                            : QString::fromLocal8Bit(::gai_strerror(failed ? failed : EAI_NONAME));
    return QStringLiteral("cannot listen on %1: the name is not known (%2)")
        .arg(address.text(), why);
  }
  char shown[INET6_ADDRSTRLEN] = {};
  const bool ipv6 = found->ai_family == AF_INET6;
  const void* raw = ipv6 ? static_cast<const void*>(
                               &reinterpret_cast<const sockaddr_in6*>(found->ai_addr)->sin6_addr)
                         : static_cast<const void*>(
                               &reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr);
  ::inet_ntop(found->ai_family, raw, shown, sizeof shown);
  ::freeaddrinfo(found);
  address.host = QString::fromLatin1(shown);
  address.ipv6 = ipv6;
  return std::nullopt;
}

}  // namespace varendal
