#pragma once

#include <QHostAddress>
#include <QString>
#include <QStringView>
#include <optional>

namespace varendal {

// Where the status server listens. A bare port means the machine itself (127.0.0.1); any
// other address is written out, so the station is never reachable from outside by mistake.
struct ListenAddress {
  QHostAddress host = QHostAddress(QHostAddress::LocalHost);
  quint16 port = 0;      // 0: a free port the system chooses
  QString text() const;  // "127.0.0.1:8080", "[::1]:8080"
};

struct ListenAddressParse {
  std::optional<ListenAddress> address;
  QString error;  // says what was wrong and what to write instead
};

// "PORT", "ADDRESS:PORT" with a numeric IPv4 address or "localhost", or "[IPV6]:PORT".
ListenAddressParse parseListenAddress(QStringView text);

}  // namespace varendal
