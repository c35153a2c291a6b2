/*
 * Builds the English failure lines for stderr and, where the locale's charset can show it, adds
 * the window's Chinese text in brackets. Both line builders put the English words first, then the
 * system's detail if there is one, and end with windowWords().
 */
#include "stderr_text.h"

#include <langinfo.h>

#include <utility>

#include "port_text.h"

namespace varendal {

bool localeShowsChinese() {
  // The locale's own charset: plain ASCII (C, POSIX) cannot show it, though files are
  // written in UTF-8 there.
  const QByteArray name = QByteArray(nl_langinfo(CODESET)).toUpper();
  // The name was put in upper case above, so "utf-8" matches too.
  return name == "UTF-8" || name == "UTF8" || name == "GBK" || name == "GB18030" ||
         name == "GB2312" || name == "EUC-CN" || name == "CP936";
}

QString windowWords(const QString& chinese) {
  // Asked once and kept for the whole process: a locale set after the first call changes nothing
  // here.
  static const bool shows = localeShowsChinese();
  return shows ? QStringLiteral(" (%1)").arg(chinese) : QString();
}

QString windowFailureLine(const QString& windowText, const QString& detail) {
  // The Chinese side must equal the window's text exactly, as the lookup compares whole strings. A
  // text that is not listed keeps the general opening, as in "the window says: detail (text)".
  static const std::pair<const char*, const char*> kWords[] = {
      {"串口不存在", "no such port"},
      {"串口被占用", "port in use"},
      {"串口打开失败", "cannot open the port"},
      {"串口已断开", "port lost"},
      {"串口已重连", "port reconnected"},
      {"日志无法创建", "cannot create the log"},
      {"日志写入失败", "cannot write the log"},
      {"日志保存失败", "cannot keep the log under its dated name"},
      {"已保留上次日志", "the last run's log was kept under its dated name"},
      {"记录写入失败", "cannot write the record"},
  };
  QString line = QStringLiteral("the window says");
  for (const auto& [chinese, english] : kWords) {
    if (windowText == QString::fromUtf8(chinese)) line = QString::fromLatin1(english);
  }
  if (!detail.isEmpty()) line += QStringLiteral(": ") + detail;
  return line + windowWords(windowText);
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
    // Every other error shares these words; the system's message tells them apart.
    default:
      line = QStringLiteral("cannot open the port");
      break;
  }
  if (!failure.message.isEmpty()) line += QStringLiteral(": ") + failure.message;
  return line + windowWords(openFailureText(failure));
}

}  // namespace varendal
