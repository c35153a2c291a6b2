/*
 * Counts newlines block by block, so a long record needs no more memory than a short one.
 */
#include "record_rows.h"

#include <QDir>
#include <QFile>

namespace varendal {

std::uint64_t recordRows(const QString& directory) {
  std::uint64_t rows = 0;
  const QStringList files = QDir(directory).entryList({QStringLiteral("*.csv")}, QDir::Files);
  for (const QString& name : files) {
    if (name.endsWith(QStringLiteral("-events.csv"))) continue;
    QFile file(QDir(directory).filePath(name));
    if (!file.open(QIODevice::ReadOnly)) continue;
    std::uint64_t lines = 0;
    char block[65536];
    qint64 n = 0;
    while ((n = file.read(block, sizeof block)) > 0) {
      for (qint64 i = 0; i < n; ++i) lines += block[i] == '\n';
    }
    // The header takes one line off: 4 newlines give 3 rows. Without the test, an empty file would
    // wrap the unsigned count.
    rows += lines > 0 ? lines - 1 : 0;
  }
  return rows;
}

}  // namespace varendal
