/*
 * Passes system messages and console output through the locale charset conversions, flushing after
 * each text so it appears without waiting for a full buffer.
 */
#include "system_text.h"

#include <cstring>

#include "locale_charset.h"

namespace varendal {

QString systemMessage(int error) { return fromLocaleCharset(QByteArray(std::strerror(error))); }

void printText(std::FILE* stream, const QString& text) {
  const QByteArray bytes = toLocaleCharset(text);
  std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
  std::fflush(stream);
}

}  // namespace varendal
