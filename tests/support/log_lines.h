#pragma once

#include <QFile>
#include <QStringList>

#include "locale_charset.h"

namespace varendal {

// The log's lines without their CR LF ends, read in the locale's charset.
inline QStringList logLines(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  QStringList lines = fromLocaleCharset(file.readAll()).split(QStringLiteral("\r\n"));
  lines.removeAll(QString());
  return lines;
}

}  // namespace varendal
