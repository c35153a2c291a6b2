// The caption file: read in the locale's charset, its lines joined without separator.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "scoped_locale.h"
#include "session.h"

namespace varendal {
namespace {

const QString kCaption = QStringLiteral("倾角传感器二号测点");

// "倾角传感器" and "二号测点" on two lines, as a GBK editor saves them: CR LF line ends.
const QByteArray kGbkLines(
    "\xC7\xE3\xBD\xC7\xB4\xAB\xB8\xD0\xC6\xF7\r\n"
    "\xB6\xFE\xBA\xC5\xB2\xE2\xB5\xE3\r\n");
// The same two lines in UTF-8 with LF ends.
const QByteArray kUtf8Lines(
    "\xE5\x80\xBE\xE8\xA7\x92\xE4\xBC\xA0\xE6\x84\x9F\xE5\x99\xA8\n"
    "\xE4\xBA\x8C\xE5\x8F\xB7\xE6\xB5\x8B\xE7\x82\xB9\n");

QString writeCaptionFile(const QTemporaryDir& dir, const QByteArray& bytes) {
  const QString path = dir.filePath(QStringLiteral("compass.txt"));
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return {};
  return path;
}

TEST(CaptionFile, ChineseLinesInGbkAreJoinedUnderTheGbkLocale) {
  const ScopedLocale locale(kGbkLocale);
  if (!locale.ok()) GTEST_SKIP() << kGbkMissing;
  QTemporaryDir dir;
  const QString path = writeCaptionFile(dir, kGbkLines);
  ASSERT_FALSE(path.isEmpty());
  const std::optional<QString> caption = readCaptionFile(path);
  ASSERT_TRUE(caption.has_value());
  EXPECT_EQ(*caption, kCaption) << caption->toStdString();
}

TEST(CaptionFile, ChineseLinesInUtf8AreJoinedUnderAUtf8Locale) {
  const ScopedLocale locale("C.UTF-8");
  ASSERT_TRUE(locale.ok());
  QTemporaryDir dir;
  const QString path = writeCaptionFile(dir, kUtf8Lines);
  ASSERT_FALSE(path.isEmpty());
  const std::optional<QString> caption = readCaptionFile(path);
  ASSERT_TRUE(caption.has_value());
  EXPECT_EQ(*caption, kCaption) << caption->toStdString();
}

}  // namespace
}  // namespace varendal
