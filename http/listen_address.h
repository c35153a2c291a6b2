#pragma once

#include <QString>
#include <QStringView>
#include <optional>

namespace varendal {

// Where the status server listens. A bare port means the machine itself (127.0.0.1); any
// other address is written out, so the station is never reachable from outside by mistake.
// Plain text and POSIX only, so that a station without a page needs no network library.
struct ListenAddress {
  QString host = QStringLiteral("127.0.0.1");  // numeric, without brackets; empty for a name
  bool ipv6 = false;
  quint16 port = 0;      // 0: a free port the system chooses
  QString name;          // a host name still to look up (host is then empty)
  QString text() const;  // "127.0.0.1:8080", "[::1]:8080", "station.lan:8080"
};

struct ListenAddressParse {
  std::optional<ListenAddress> address;
  QString error;  // says what was wrong and what to write instead
};

// "PORT", "ADDRESS:PORT" with a dotted quad (four parts 0..255, no leading zeros), a host
// name ("localhost" is 127.0.0.1 without a look-up), or "[IPV6]:PORT". Nothing else: not
// "0:8080", "010.0.0.1:8080" nor "2130706433:8080", which the system would take otherwise.
ListenAddressParse parseListenAddress(QStringView text);

// The name's first address from the system's resolver, into host; the reason when it has
// none. Blocks for the look-up: called once, before the server starts.
std::optional<QString> lookUpListenName(ListenAddress& address);

}  // namespace varendal
