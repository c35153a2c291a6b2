#pragma once

#include <QByteArray>
#include <vector>

namespace varendal {

// The journal's native protocol on a POSIX socket: one datagram per entry, each field
// "NAME=value\n", or, for a value holding a line end, "NAME\n", its length as 64 bits little
// endian, the value and "\n". Written here rather than through libsystemd, which would bring
// six libraries into every run for one sendmsg.
inline constexpr char kJournalSocket[] = "/run/systemd/journal/socket";

// The datagram of an entry, its fields each "NAME=value".
QByteArray journalDatagram(const std::vector<QByteArray>& fields);

// Sends the entry to the journal's socket at path; false when it was not taken (no journal
// there, an entry too big for one datagram).
bool sendJournalEntry(const std::vector<QByteArray>& fields, const char* path = kJournalSocket);

}  // namespace varendal
