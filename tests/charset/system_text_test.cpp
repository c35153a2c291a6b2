#include "system_text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "locale_charset.h"
#include "scoped_locale.h"

namespace varendal {
namespace {

// What printText puts on a stream, caught in memory.
QByteArray printed(const QString& text) {
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* stream = open_memstream(&buffer, &size);
  if (stream == nullptr) return {};
  printText(stream, text);
  std::fclose(stream);
  QByteArray bytes(buffer, static_cast<qsizetype>(size));
  std::free(buffer);
  return bytes;
}

TEST(SystemText, PrintedLinesAreInTheLocaleCharset) {
  struct Case {
    const char* locale;
    const char* bytes;
  };
  // "串口打开失败" as a terminal in each locale shows it.
  const Case cases[] = {
      {"C.UTF-8", "\xE4\xB8\xB2\xE5\x8F\xA3\xE6\x89\x93\xE5\xBC\x80\xE5\xA4\xB1\xE8\xB4\xA5\n"},
      {kGbkLocale, "\xB4\xAE\xBF\xDA\xB4\xF2\xBF\xAA\xCA\xA7\xB0\xDC\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    const ScopedLocale locale(c.locale);
    if (!locale.ok()) GTEST_SKIP() << kGbkMissing;
    EXPECT_EQ(printed(QStringLiteral("串口打开失败\n")), QByteArray(c.bytes));
  }
}

TEST(SystemText, SystemMessagesAreDecodedFromTheLocaleCharset) {
  const ScopedLocale locale(kGbkLocale);
  if (!locale.ok()) GTEST_SKIP() << kGbkMissing;
  for (const int error : {ENOENT, EACCES, EBUSY, EIO}) {
    SCOPED_TRACE(error);
    const QByteArray native(std::strerror(error));
    const QString message = systemMessage(error);
    EXPECT_FALSE(message.isEmpty());
    // A message in Chinese, where the system has one, survives the way back unchanged.
    EXPECT_FALSE(message.contains(QChar::ReplacementCharacter)) << native.toHex().toStdString();
    EXPECT_EQ(toLocaleCharset(message), native);
  }
}

}  // namespace
}  // namespace varendal
