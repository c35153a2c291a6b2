#include "caption_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <future>
#include <memory>
#include <thread>

using namespace varendal;

namespace {

QString writeFile(const QTemporaryDir& dir, const QByteArray& bytes) {
  const QString path = dir.filePath(QStringLiteral("compass.txt"));
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
  return path;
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
  EXPECT_EQ(readCaptionFile(writeFile(dir, "tilt\r\nmeter\n")), QStringLiteral("tiltmeter"));
  EXPECT_EQ(readCaptionFile(writeFile(dir, "")), QString());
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
  const auto caption = readCaptionFile(writeFile(dir, line + "\r\n"));
  ASSERT_TRUE(caption.has_value());
  EXPECT_EQ(caption->size(), kCaptionMaxChars);
  EXPECT_EQ(caption->count(QLatin1Char('x')), kCaptionMaxChars);
}

TEST(CaptionFile, ALinkToARegularFileIsFollowed) {
  QTemporaryDir dir;
  const QString target = writeFile(dir, "linked");
  const QString link = dir.filePath(QStringLiteral("link.txt"));
  ASSERT_TRUE(QFile::link(target, link));
  EXPECT_EQ(readCaptionFile(link), QStringLiteral("linked"));
}
