#include "journal_output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "journal_socket.h"
#include "system_text.h"

namespace varendal {

StationOutput::StationOutput()
    : m_journal(isJournalStream(STDERR_FILENO, qgetenv("JOURNAL_STREAM"))) {}

void StationOutput::print(const QString& line, const SaidAbout& about) const {
  if (!m_journal) {
    printText(stderr, QStringLiteral("varendal: %1\n").arg(line));
    return;
  }
  // When the journal's socket is not there or does not take the entry, the stream may still
  // reach a journal, which reads the priority off the line's start.
  if (sendJournalEntry(journalFields(line, about, m_station))) return;
  const QByteArray prefixed = syslogPrefixed(line, about.level);
  (void)!::write(STDERR_FILENO, prefixed.constData(), std::size_t(prefixed.size()));
}

bool isJournalStream(int fd, const QByteArray& journalStream) {
  const qsizetype colon = journalStream.indexOf(':');
  if (colon <= 0) return false;
  bool deviceOk = false;
  bool inodeOk = false;
  const qulonglong device = journalStream.left(colon).toULongLong(&deviceOk);
  const qulonglong inode = journalStream.mid(colon + 1).toULongLong(&inodeOk);
  struct stat status {};
  if (!deviceOk || !inodeOk || ::fstat(fd, &status) != 0) return false;
  return qulonglong(status.st_dev) == device && qulonglong(status.st_ino) == inode;
}

std::vector<QByteArray> journalFields(const QString& line, const SaidAbout& about,
                                      const QString& station) {
  std::vector<QByteArray> fields{
      "MESSAGE=" + line.toUtf8(),
      "PRIORITY=" + QByteArray::number(int(about.level)),
      QByteArrayLiteral("SYSLOG_IDENTIFIER=varendal"),
  };
  if (!station.isEmpty()) fields.push_back("STATION=" + station.toUtf8());
  if (!about.line.isEmpty()) fields.push_back("LINE=" + about.line.toUtf8());
  if (!about.sensor.isEmpty()) fields.push_back("SENSOR=" + about.sensor.toUtf8());
  return fields;
}

QByteArray syslogPrefixed(const QString& line, Said level) {
  return "<" + QByteArray::number(int(level)) + ">varendal: " + line.toUtf8() + "\n";
}

}  // namespace varendal
