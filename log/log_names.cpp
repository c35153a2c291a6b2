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
  const QFileInfo info(path);
  return info.exists() || info.isSymLink();
}

}  // namespace

QString mendFileNamePart(const QString& text) {
  QString mended = text;
  for (QChar& c : mended) {
    if (forbiddenInFileName(c)) c = QLatin1Char('-');
  }
  return mended;
}

QString finalLogName(const ClockTexts& clock) {
  const QString time = mendFileNamePart(clock.time);
  return QStringLiteral("倾角数据记录 ") + mendFileNamePart(clock.date) + QLatin1Char(' ') +
         time.left(2) + QLatin1Char('.') + time.right(2) + QStringLiteral(".txt");
}

QString freeLogName(const QString& directory, const QString& name) {
  const QDir dir(directory);
  if (!taken(dir.filePath(name))) return name;
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  const QString stem = dot < 0 ? name : name.left(dot);
  const QString suffix = dot < 0 ? QString() : name.mid(dot);
  for (int n = 2;; ++n) {
    const QString candidate = stem + QStringLiteral(" (%1)").arg(n) + suffix;
    if (!taken(dir.filePath(candidate))) return candidate;
  }
}

}  // namespace varendal
