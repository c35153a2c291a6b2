#pragma once

#include <QByteArray>
#include <QString>

namespace varendal {

// Files are read and written in the charset of the current locale (nl_langinfo(CODESET));
// the C/POSIX locale, which names plain ASCII, reads and writes UTF-8 instead.
QByteArray localeCharsetName();

// Each character the charset cannot hold becomes one "?", so a line is never lost.
QByteArray toLocaleCharset(const QString& text);

// Each byte that is not valid in the charset becomes U+FFFD; the rest is kept.
QString fromLocaleCharset(const QByteArray& bytes);

}  // namespace varendal
