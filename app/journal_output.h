#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

#include "said.h"

namespace varendal {

// Where the station's lines go: to the journal with their priority and the station, line and
// sensor fields when stderr is the journal's stream (a unit's default), else to stderr as
// "varendal: LINE" as ever.
class StationOutput {
 public:
  StationOutput();

  void setStation(const QString& name) { m_station = name; }
  void print(const QString& line, const SaidAbout& about) const;
  bool toJournal() const { return m_journal; }

 private:
  bool m_journal = false;
  QString m_station;
};

// True when JOURNAL_STREAM ("DEVICE:INODE") names the file that fd is.
bool isJournalStream(int fd, const QByteArray& journalStream);

// The journal entry's fields for a told line, each "NAME=value".
std::vector<QByteArray> journalFields(const QString& line, const SaidAbout& about,
                                      const QString& station);

// The line with its priority before it, "<3>varendal: LINE", which the journal reads off a
// stream (SyslogLevelPrefix=, on by default): for when the journal's socket is not there or
// will not take an entry.
QByteArray syslogPrefixed(const QString& line, Said level);

}  // namespace varendal
