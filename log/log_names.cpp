/*
 * Builds working and final log names from one stem and finds the number that makes a name unused
 * in a directory.
 */
#include "log_names.h"

#include <QDir>
#include <QFileInfo>

namespace varendal {

namespace {

bool forbiddenInFileName(QChar c) {
  return QStringView(u"/\\:*?\"<>|").contains(c) || c.category() == QChar::Other_Control;
}

// A dangling symbolic link takes a name too.
bool taken(const QString& path) {
  // exists follows a link to its target and says false when the target is gone, so the link itself
  // is tested too.
  const QFileInfo info(path);
  return info.exists() || info.isSymLink();
}

}  // namespace

QString workingLogName(int n) {
  return numberedName(QString::fromUtf8(kLogStem) + QStringLiteral(".txt"), n);
}

QString mendFileNamePart(const QString& text) {
  QString mended = text;
  for (QChar& c : mended) {
    if (forbiddenInFileName(c)) c = QLatin1Char('-');
  }
  return mended;
}

QString finalLogName(const ClockTexts& clock) {
  // Characters are replaced one for one, so the length holds: "14:05" becomes "14-05" here and
  // "14.05" in the name.
  const QString time = mendFileNamePart(clock.time);
  return QString::fromUtf8(kLogStem) + QLatin1Char(' ') + mendFileNamePart(clock.date) +
         QLatin1Char(' ') + time.left(2) + QLatin1Char('.') + time.right(2) +
         QStringLiteral(".txt");
}

QString numberedName(const QString& name, int n) {
  if (n <= 1) return name;
  // The last dot alone counts: "a.b.txt" with 2 becomes "a.b (2).txt", and a name without a dot
  // gets the number at its end.
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  const QString stem = dot < 0 ? name : name.left(dot);
  const QString suffix = dot < 0 ? QString() : name.mid(dot);
  return stem + QStringLiteral(" (%1)").arg(n) + suffix;
}

QString freeLogName(const QString& directory, const QString& name) {
  const QDir dir(directory);
  for (int n = 1;; ++n) {
    const QString candidate = numberedName(name, n);
    if (!taken(dir.filePath(candidate))) return candidate;
  }
}

}  // namespace varendal
