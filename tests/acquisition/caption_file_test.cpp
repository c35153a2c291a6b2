// The caption file: read in the locale's charset, its lines joined without separator, and
// only when it is a regular file, without blocking and within bounds.
#include "caption_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <future>
#include <memory>
#include <thread>

#include "scoped_locale.h"

using namespace varendal;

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

// Runs the read on a thread of its own, so that a read that blocks fails the test instead of
// hanging it; a blocked thread is left behind and ends with the process.
std::optional<std::optional<QString>> readWithin(const QString& path, int seconds) {
  auto done = std::make_shared<std::promise<std::optional<QString>>>();
  auto result = done->get_future();
  std::thread([done, path] { done->set_value(readCaptionFile(path)); }).detach();
  if (result.wait_for(std::chrono::seconds(seconds)) != std::future_status::ready)
    return std::nullopt;
  return result.get();
}

}  // namespace

TEST(CaptionFile, LinesAreJoinedWithoutTheirEnds) {
  QTemporaryDir dir;
  EXPECT_EQ(readCaptionFile(writeCaptionFile(dir, "tilt\r\nmeter\n")), QStringLiteral("tiltmeter"));
  EXPECT_EQ(readCaptionFile(writeCaptionFile(dir, "")), QString());
  EXPECT_EQ(readCaptionFile(dir.filePath(QStringLiteral("missing.txt"))), std::nullopt);
}

TEST(CaptionFile, AFifoWithNoWriterIsNotWaitedFor) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("compass.txt"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
  const auto result = readWithin(path, 5);
  ASSERT_TRUE(result.has_value()) << "reading a FIFO blocked";
  EXPECT_EQ(*result, std::nullopt);
}

TEST(CaptionFile, DevicesAndDirectoriesAreNotCaptionFiles) {
  QTemporaryDir dir;
  for (const QString& path : {QStringLiteral("/dev/zero"), QStringLiteral("/dev/urandom"),
                              QStringLiteral("/dev/null"), dir.path()}) {
    SCOPED_TRACE(path.toStdString());
    EXPECT_EQ(readCaptionFile(path), std::nullopt);
  }
}

TEST(CaptionFile, AHugeOneLineFileGivesABoundedCaption) {
  QTemporaryDir dir;
  const QByteArray line(16 * 1024 * 1024, 'x');
  const auto caption = readCaptionFile(writeCaptionFile(dir, line + "\r\n"));
  ASSERT_TRUE(caption.has_value());
  EXPECT_EQ(caption->size(), kCaptionMaxChars);
  EXPECT_EQ(caption->count(QLatin1Char('x')), kCaptionMaxChars);
}

TEST(CaptionFile, ALinkToARegularFileIsFollowed) {
  QTemporaryDir dir;
  const QString target = writeCaptionFile(dir, "linked");
  const QString link = dir.filePath(QStringLiteral("link.txt"));
  ASSERT_TRUE(QFile::link(target, link));
  EXPECT_EQ(readCaptionFile(link), QStringLiteral("linked"));
}
