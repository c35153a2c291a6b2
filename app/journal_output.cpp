#include "journal_output.h"

#include <sys/stat.h>
#include <sys/uio.h>
// The place in this file that sends is no news to whoever reads the journal.
#define SD_JOURNAL_SUPPRESS_LOCATION
#include <systemd/sd-journal.h>
#include <unistd.h>

#include <cstdio>

#include "system_text.h"

namespace varendal {

StationOutput::StationOutput()
    : m_journal(isJournalStream(STDERR_FILENO, qgetenv("JOURNAL_STREAM"))) {}

void StationOutput::print(const QString& line, const SaidAbout& about) const {
  if (!m_journal) {
    printText(stderr, QStringLiteral("varendal: %1\n").arg(line));
    return;
  }
  // sd_journal_sendv drops an entry silently when the journal's socket is not there; the
  // stream may still reach a journal, which reads the priority off the line's start.
  if (::access("/run/systemd/journal/socket", F_OK) == 0) {
    const std::vector<QByteArray> fields = journalFields(line, about, m_station);
    std::vector<iovec> parts;
    for (const QByteArray& field : fields)
      parts.push_back(iovec{const_cast<char*>(field.constData()), std::size_t(field.size())});
    if (sd_journal_sendv(parts.data(), int(parts.size())) >= 0) return;
  }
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
