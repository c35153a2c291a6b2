#include "stderr_text.h"

#include "locale_charset.h"
#include "port_text.h"

namespace varendal {

bool localeShowsChinese() {
  const QByteArray name = localeCharsetName().toUpper();
  return name == "UTF-8" || name == "UTF8" || name == "GBK" || name == "GB18030" ||
         name == "GB2312" || name == "EUC-CN" || name == "CP936";
}

QString windowWords(const QString& chinese) {
  static const bool shows = localeShowsChinese();
  return shows ? QStringLiteral(" (%1)").arg(chinese) : QString();
}

QString openFailureLine(const SerialStatus& failure) {
  QString line;
  switch (failure.error) {
    case SerialError::NoSuchPort:
      line = QStringLiteral("no such port");
      break;
    case SerialError::PortInUse:
      line = QStringLiteral("port in use");
      break;
    default:
      line = QStringLiteral("cannot open the port");
      break;
  }
  if (!failure.message.isEmpty()) line += QStringLiteral(": ") + failure.message;
  return line + windowWords(openFailureText(failure));
}

}  // namespace varendal
