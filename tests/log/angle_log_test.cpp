#include "angle_log.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <cstdlib>

#include "scoped_locale.h"

namespace varendal {
namespace {

// The fixed texts of a line in both charsets.
constexpr const char* kXUtf8 = "X\xE8\xBD\xB4\xEF\xBC\x9A";
constexpr const char* kYUtf8 = "Y\xE8\xBD\xB4\xEF\xBC\x9A";
constexpr const char* kXGbk = "X\xD6\xE1\xA3\xBA";
constexpr const char* kYGbk = "Y\xD6\xE1\xA3\xBA";

QByteArray bytesOf(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return "<missing>";
  return file.readAll();
}

class AngleLogTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

  QString path(const QString& name) const { return m_dir.filePath(name); }
  QStringList entries() const {
    return QDir(m_dir.path())
        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
  }
  void writeFile(const QString& name, const QByteArray& bytes) {
    QFile file(path(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
  }
  // Two lines, the clock moving on between them.
  void appendTwoLines(AngleLog& log) {
    ASSERT_TRUE(log.appendRecord(QStringLiteral("1.00"), QStringLiteral("-2.50")).ok);
    m_clock.time = QStringLiteral("14:06");
    ASSERT_TRUE(log.appendRecord(QStringLiteral("-327.68"), QStringLiteral("327.67")).ok);
  }

  QTemporaryDir m_dir;
  ClockTexts m_clock{QStringLiteral("2026/12/22"), QStringLiteral("14:05")};
  ScopedLocale m_locale{"C.UTF-8"};
  const QString m_working = QString::fromUtf8(AngleLog::kWorkingName);
  const QString m_kept = QStringLiteral("倾角数据记录 2026-12-22 14.05.txt");
};

TEST_F(AngleLogTest, WritesNumberedLinesInUtf8) {
  AngleLog log(m_dir.path(), m_clock);
  ASSERT_TRUE(log.createLog().ok);
  appendTwoLines(log);
  const QByteArray expected = QByteArray("1     ") + kXUtf8 + "1.00  " + kYUtf8 +
                              "-2.50  2026/12/22 14:05\r\n" + "2     " + kXUtf8 + "-327.68  " +
                              kYUtf8 + "327.67  2026/12/22 14:06\r\n";
  EXPECT_EQ(bytesOf(log.workingPath()), expected);
  EXPECT_EQ(log.recordCounter(), 3);
  EXPECT_EQ(log.recordText(), QStringLiteral("3     "));
}

TEST_F(AngleLogTest, WritesLinesInGbkUnderAGbkLocale) {
  const ScopedLocale gbk(kGbkLocale);
  if (!gbk.ok()) GTEST_SKIP() << kGbkMissing;
  AngleLog log(m_dir.path(), m_clock);
  ASSERT_TRUE(log.createLog().ok);
  appendTwoLines(log);
  const QByteArray expected = QByteArray("1     ") + kXGbk + "1.00  " + kYGbk +
                              "-2.50  2026/12/22 14:05\r\n" + "2     " + kXGbk + "-327.68  " +
                              kYGbk + "327.67  2026/12/22 14:06\r\n";
  EXPECT_EQ(bytesOf(log.workingPath()), expected);
}

TEST_F(AngleLogTest, WorksInTheGivenDirectoryAndMakesItWhenMissing) {
  const QString nested = path(QStringLiteral("a/b"));
  AngleLog log(nested, m_clock);
  ASSERT_TRUE(log.createLog().ok);
  EXPECT_EQ(log.workingPath(), nested + QLatin1Char('/') + m_working);
  EXPECT_TRUE(QFile::exists(log.workingPath()));
  EXPECT_FALSE(QFile::exists(m_working));  // not in the process's current directory
}

TEST_F(AngleLogTest, CreateLogEmptiesTheFileEveryTime) {
  writeFile(m_working, "left from an earlier run\r\n");
  AngleLog log(m_dir.path(), m_clock);
  ASSERT_TRUE(log.createLog().ok);
  EXPECT_EQ(bytesOf(log.workingPath()), QByteArray());
  appendTwoLines(log);
  ASSERT_TRUE(log.createLog().ok);
  EXPECT_EQ(bytesOf(log.workingPath()), QByteArray());
}

TEST_F(AngleLogTest, SaveKeepsTheLogUnderItsDatedName) {
  AngleLog log(m_dir.path(), m_clock);
  ASSERT_TRUE(log.createLog().ok);
  ASSERT_TRUE(log.appendRecord(QStringLiteral("1.00"), QStringLiteral("2.00")).ok);
  const QByteArray written = bytesOf(log.workingPath());
  for (int i = 0; i < 3; ++i) log.requestSave();
  EXPECT_TRUE(log.saveOnExit());
  const LogFinish finish = log.finishLog();
  ASSERT_TRUE(finish.status.ok) << finish.status.detail.toStdString();
  EXPECT_EQ(finish.keptPath, path(m_kept));
  EXPECT_EQ(entries(), QStringList{m_kept});
  EXPECT_EQ(bytesOf(finish.keptPath), written);
}

TEST_F(AngleLogTest, WithoutSaveTheLogIsDeleted) {
  AngleLog log(m_dir.path(), m_clock);
  ASSERT_TRUE(log.createLog().ok);
  appendTwoLines(log);
  EXPECT_FALSE(log.saveOnExit());
  const LogFinish finish = log.finishLog();
  EXPECT_TRUE(finish.status.ok);
  EXPECT_TRUE(finish.keptPath.isEmpty());
  EXPECT_TRUE(entries().isEmpty());
}

TEST_F(AngleLogTest, EmptyLogBeforeAnyTickIsKeptWithEmptyClockName) {
  const ClockTexts empty;
  AngleLog log(m_dir.path(), empty);
  ASSERT_TRUE(log.createLog().ok);
  log.requestSave();
  const LogFinish finish = log.finishLog();
  ASSERT_TRUE(finish.status.ok) << finish.status.detail.toStdString();
  EXPECT_EQ(finish.keptPath, path(QStringLiteral("倾角数据记录  ..txt")));
  EXPECT_EQ(bytesOf(finish.keptPath), QByteArray());
}

TEST_F(AngleLogTest, DeletingAnAlreadyMissingLogSucceeds) {
  AngleLog log(m_dir.path(), m_clock);
  ASSERT_TRUE(log.createLog().ok);
  ASSERT_TRUE(QFile::remove(log.workingPath()));
  EXPECT_TRUE(log.finishLog().status.ok);
}

TEST_F(AngleLogTest, TakenFinalNameNeverOverwritesAnOlderLog) {
  const QString second = QStringLiteral("倾角数据记录 2026-12-22 14.05 (2).txt");
  writeFile(m_kept, "older\r\n");
  writeFile(second, "older too\r\n");
  AngleLog log(m_dir.path(), m_clock);
  ASSERT_TRUE(log.createLog().ok);
  log.requestSave();
  const LogFinish finish = log.finishLog();
  ASSERT_TRUE(finish.status.ok) << finish.status.detail.toStdString();
  EXPECT_EQ(finish.keptPath, path(QStringLiteral("倾角数据记录 2026-12-22 14.05 (3).txt")));
  EXPECT_EQ(bytesOf(path(m_kept)), QByteArray("older\r\n"));
  EXPECT_EQ(bytesOf(path(second)), QByteArray("older too\r\n"));
}

TEST_F(AngleLogTest, DirectoryThatCannotBeMadeFailsToCreate) {
  writeFile(QStringLiteral("plain"), "not a folder");
  AngleLog log(path(QStringLiteral("plain/log")), m_clock);
  const LogStatus status = log.createLog();
  EXPECT_FALSE(status.ok);
  EXPECT_EQ(status.shortText, QStringLiteral("日志无法创建"));
  EXPECT_FALSE(status.detail.isEmpty());
  // The program runs on: appending fails too and the numbering waits.
  const LogStatus append = log.appendRecord(QStringLiteral("1.00"), QStringLiteral("2.00"));
  EXPECT_FALSE(append.ok);
  EXPECT_EQ(append.shortText, QStringLiteral("日志写入失败"));
  EXPECT_EQ(log.recordCounter(), 1);
}

// A folder in the working file's place: it cannot be created, appended to or deleted.
TEST_F(AngleLogTest, FolderInTheWorkingFilesPlaceFailsEachStep) {
  ASSERT_TRUE(QDir(m_dir.path()).mkpath(m_working + QStringLiteral("/inside")));
  AngleLog log(m_dir.path(), m_clock);
  const LogStatus create = log.createLog();
  EXPECT_FALSE(create.ok);
  EXPECT_EQ(create.shortText, QStringLiteral("日志无法创建"));
  const LogStatus append = log.appendRecord(QStringLiteral("1.00"), QStringLiteral("2.00"));
  EXPECT_FALSE(append.ok);
  EXPECT_EQ(append.shortText, QStringLiteral("日志写入失败"));
  EXPECT_FALSE(append.detail.isEmpty());
  const LogFinish finish = log.finishLog();
  EXPECT_FALSE(finish.status.ok);
  EXPECT_EQ(finish.status.shortText, QStringLiteral("日志保存失败"));
  EXPECT_FALSE(finish.status.detail.isEmpty());
}

TEST_F(AngleLogTest, FullDeviceFailsTheWriteAndHoldsTheNumber) {
  AngleLog log(m_dir.path(), m_clock);
  ASSERT_TRUE(log.createLog().ok);
  ASSERT_TRUE(QFile::remove(log.workingPath()));
  ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), log.workingPath()));
  const LogStatus status = log.appendRecord(QStringLiteral("1.00"), QStringLiteral("2.00"));
  EXPECT_FALSE(status.ok);
  EXPECT_EQ(status.shortText, QStringLiteral("日志写入失败"));
  EXPECT_FALSE(status.detail.isEmpty());
  EXPECT_EQ(log.recordCounter(), 1);
  EXPECT_EQ(log.recordText(), QStringLiteral("1     "));
}

// The file may grow by only a few bytes: the line cannot be written whole and is cut off,
// so the file still ends with a whole line. The limit is set in a child process.
using AngleLogDeathTest = AngleLogTest;
TEST_F(AngleLogDeathTest, LineWrittenInPartIsCutOffAgain) {
  AngleLog log(m_dir.path(), m_clock);
  ASSERT_TRUE(log.createLog().ok);
  ASSERT_TRUE(log.appendRecord(QStringLiteral("1.00"), QStringLiteral("2.00")).ok);
  const QByteArray before = bytesOf(log.workingPath());
  EXPECT_EXIT(
      {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = static_cast<rlim_t>(before.size() + 10);
        setrlimit(RLIMIT_FSIZE, &limit);
        const LogStatus status = log.appendRecord(QStringLiteral("3.00"), QStringLiteral("4.00"));
        const bool whole = bytesOf(log.workingPath()) == before;
        std::_Exit(!status.ok && whole && log.recordCounter() == 2 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(AngleLogTest, FailedRenameLeavesTheWorkingFileInPlace) {
  // A date text longer than any file name may be.
  m_clock.date = QString(300, QLatin1Char('d'));
  AngleLog log(m_dir.path(), m_clock);
  ASSERT_TRUE(log.createLog().ok);
  ASSERT_TRUE(log.appendRecord(QStringLiteral("1.00"), QStringLiteral("2.00")).ok);
  const QByteArray written = bytesOf(log.workingPath());
  log.requestSave();
  const LogFinish finish = log.finishLog();
  EXPECT_FALSE(finish.status.ok);
  EXPECT_EQ(finish.status.shortText, QStringLiteral("日志保存失败"));
  EXPECT_FALSE(finish.status.detail.isEmpty());
  EXPECT_TRUE(finish.keptPath.isEmpty());
  EXPECT_EQ(entries(), QStringList{m_working});
  EXPECT_EQ(bytesOf(log.workingPath()), written);
}

TEST_F(AngleLogTest, SavingAMissingLogFails) {
  AngleLog log(m_dir.path(), m_clock);
  ASSERT_TRUE(log.createLog().ok);
  ASSERT_TRUE(QFile::remove(log.workingPath()));
  log.requestSave();
  const LogFinish finish = log.finishLog();
  EXPECT_FALSE(finish.status.ok);
  EXPECT_EQ(finish.status.shortText, QStringLiteral("日志保存失败"));
  EXPECT_TRUE(finish.keptPath.isEmpty());
}

// Permissions do not stop the superuser, so this one runs only for other users.
TEST_F(AngleLogTest, ReadOnlyDirectoryFailsToMakeAndToRename) {
  if (geteuid() == 0) GTEST_SKIP() << "running as root, where permissions do not stop writes";
  const QString dir = path(QStringLiteral("ro"));
  AngleLog log(dir, m_clock);
  ASSERT_TRUE(log.createLog().ok);
  ASSERT_TRUE(QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner));
  EXPECT_EQ(AngleLog(dir + QStringLiteral("/sub"), m_clock).createLog().shortText,
            QStringLiteral("日志无法创建"));
  EXPECT_TRUE(log.appendRecord(QStringLiteral("1.00"), QStringLiteral("2.00")).ok);
  log.requestSave();
  const LogFinish finish = log.finishLog();
  QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  EXPECT_EQ(finish.status.shortText, QStringLiteral("日志保存失败"));
  EXPECT_TRUE(QFile::exists(log.workingPath()));
}

}  // namespace
}  // namespace varendal
