/*
 * Runs AngleLog against a real temporary directory and checks the bytes, names and status values
 * it leaves behind. The working order is createLog, appendRecord, then finishLog, which renames
 * the working file if requestSave was called and deletes it otherwise. Many tests stop early or
 * spoil the directory between two steps to see how a failure is reported. The log reads the
 * fixture's clock texts, so a test moves time on by changing m_clock. Where the file must not
 * grow, the append runs under a lowered file size limit.
 */
#include "angle_log.h"

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "log_dir_fixture.h"

namespace varendal {
namespace {

// The fixed texts of a line in both charsets.
constexpr const char* kXUtf8 = "X\xE8\xBD\xB4\xEF\xBC\x9A";
// Written as escaped bytes, so the expected content does not depend on the encoding the compiler
// assumes for this source.
constexpr const char* kYUtf8 = "Y\xE8\xBD\xB4\xEF\xBC\x9A";
// Five bytes against the seven above, so a log in the wrong charset differs in length as well as
// in content.
constexpr const char* kXGbk = "X\xD6\xE1\xA3\xBA";
constexpr const char* kYGbk = "Y\xD6\xE1\xA3\xBA";

// Each test builds its own AngleLog, so it can first change the locale, the clock or the
// directory.
class AngleLogTest : public LogDirTest {
 protected:
  // Two lines, the clock moving on between them.
  void appendTwoLines(AngleLog& log) {
    // A failed ASSERT leaves only this helper; the calling test records the failure and goes on.
    ASSERT_TRUE(log.appendRecord(QStringLiteral("1.00"), QStringLiteral("-2.50")).ok);
    // The log was built before this change, yet the second line must end in 14:06: the clock is
    // read at each append, not copied at construction.
    m_clock.time = QStringLiteral("14:06");
    ASSERT_TRUE(log.appendRecord(QStringLiteral("-327.68"), QStringLiteral("327.67")).ok);
  }
};

TEST_F(AngleLogTest, WritesNumberedLinesInUtf8) {
  AngleLog log(m_dir.path(), m_clock);
  ASSERT_TRUE(log.createLog().ok);
  appendTwoLines(log);
  const QByteArray expected = QByteArray("1     ") + kXUtf8 + "1.00  " + kYUtf8 +
                              "-2.50  2026/12/22 14:05\r\n" + "2     " + kXUtf8 + "-327.68  " +
                              kYUtf8 + "327.67  2026/12/22 14:06\r\n";
  EXPECT_EQ(bytesOf(log.workingPath()), expected);
  // The counter holds the number of the next line: it starts at 1, and two good appends bring it
  // to 3.
  EXPECT_EQ(log.recordCounter(), 3);
  EXPECT_EQ(log.recordText(), QStringLiteral("3     "));
}

TEST_F(AngleLogTest, WritesLinesInGbkUnderAGbkLocale) {
  const ScopedLocale gbk(kGbkLocale);
  // Not every machine has this locale installed, so its absence skips the test instead of failing
  // it.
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
  // Neither a nor b exists yet, so both levels have to be made.
  const QString nested = path(QStringLiteral("a/b"));
  AngleLog log(nested, m_clock);
  ASSERT_TRUE(log.createLog().ok);
  EXPECT_EQ(log.workingPath(), nested + QLatin1Char('/') + m_working);
  EXPECT_TRUE(QFile::exists(log.workingPath()));
  EXPECT_FALSE(QFile::exists(m_working));  // not in the process's current directory
}

// A second start of the same log keeps what the first one wrote instead of emptying it.
TEST_F(AngleLogTest, CreatingTheLogAgainKeepsItsLinesAndStartsEmpty) {
  AngleLog log(m_dir.path(), m_clock);
  ASSERT_TRUE(log.createLog().ok);
  appendTwoLines(log);
  const QByteArray written = bytesOf(log.workingPath());
  // The first run's bytes are found again at keptPath. The status stays ok although it carries a
  // text, so a short text alone does not mean failure.
  const LogStatus again = log.createLog();
  EXPECT_TRUE(again.ok);
  EXPECT_EQ(again.shortText, QStringLiteral("已保留上次日志"));
  EXPECT_EQ(bytesOf(again.keptPath), written);
  EXPECT_EQ(again.detail, again.keptPath);
  // A missing file would read as "<missing>", so this also proves that a new, empty working file
  // exists.
  EXPECT_EQ(bytesOf(log.workingPath()), QByteArray());
}

TEST_F(AngleLogTest, SaveKeepsTheLogUnderItsDatedName) {
  AngleLog log(m_dir.path(), m_clock);
  ASSERT_TRUE(log.createLog().ok);
  ASSERT_TRUE(log.appendRecord(QStringLiteral("1.00"), QStringLiteral("2.00")).ok);
  const QByteArray written = bytesOf(log.workingPath());
  // Repeated requests still lead to one kept file, as the listing below shows.
  for (int i = 0; i < 3; ++i) log.requestSave();
  EXPECT_TRUE(log.saveOnExit());
  const LogFinish finish = log.finishLog();
  ASSERT_TRUE(finish.status.ok) << finish.status.detail.toStdString();
  EXPECT_EQ(finish.keptPath, path(m_kept));
  // Only the dated name is left: the working file was renamed, not copied.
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
  // Status is ok for a deleted log as well as for a kept one; the empty path tells the two apart.
  EXPECT_TRUE(finish.keptPath.isEmpty());
  EXPECT_TRUE(entries().isEmpty());
}

TEST_F(AngleLogTest, EmptyLogBeforeAnyTickIsKeptWithEmptyClockName) {
  // A named object and not a temporary, because the log goes on reading the clock after its
  // construction.
  const ClockTexts empty;
  AngleLog log(m_dir.path(), empty);
  ASSERT_TRUE(log.createLog().ok);
  log.requestSave();
  const LogFinish finish = log.finishLog();
  ASSERT_TRUE(finish.status.ok) << finish.status.detail.toStdString();
  // The blanks around the missing date and the dot between the missing hour and minute remain,
  // which gives two blanks and then two dots, the second belonging to ".txt".
  EXPECT_EQ(finish.keptPath, path(QStringLiteral("倾角数据记录  ..txt")));
  EXPECT_EQ(bytesOf(finish.keptPath), QByteArray());
}

TEST_F(AngleLogTest, DeletingAnAlreadyMissingLogSucceeds) {
  AngleLog log(m_dir.path(), m_clock);
  ASSERT_TRUE(log.createLog().ok);
  // With no save requested the goal is that no working file remains, and that is already so.
  // SavingAMissingLogFails covers the opposite case.
  ASSERT_TRUE(QFile::remove(log.workingPath()));
  EXPECT_TRUE(log.finishLog().status.ok);
}

TEST_F(AngleLogTest, TakenFinalNameNeverOverwritesAnOlderLog) {
  // The plain name and number 2 are both taken, so the log has to end up as number 3.
  const QString second = QStringLiteral("倾角数据记录 2026-12-22 14.05 (2).txt");
  writeFile(m_kept, "older\r\n");
  writeFile(second, "older too\r\n");
  AngleLog log(m_dir.path(), m_clock);
  ASSERT_TRUE(log.createLog().ok);
  log.requestSave();
  const LogFinish finish = log.finishLog();
  ASSERT_TRUE(finish.status.ok) << finish.status.detail.toStdString();
  EXPECT_EQ(finish.keptPath, path(QStringLiteral("倾角数据记录 2026-12-22 14.05 (3).txt")));
  // The old contents are compared too, since a plain POSIX rename would replace an existing file
  // without an error.
  EXPECT_EQ(bytesOf(path(m_kept)), QByteArray("older\r\n"));
  EXPECT_EQ(bytesOf(path(second)), QByteArray("older too\r\n"));
}

TEST_F(AngleLogTest, DirectoryThatCannotBeMadeFailsToCreate) {
  // A regular file stands where a parent folder is needed. Unlike missing permissions, this stops
  // the superuser as well.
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

// A folder under the working name at the start is left alone; the run logs beside it.
TEST_F(AngleLogTest, FolderInTheWorkingFilesPlaceIsLeftAlone) {
  // The inner folder makes the outer one non-empty, and the last check uses it to see that the
  // contents survived.
  ASSERT_TRUE(QDir(m_dir.path()).mkpath(m_working + QStringLiteral("/inside")));
  AngleLog log(m_dir.path(), m_clock);
  const LogStatus create = log.createLog();
  // Not ok does not mean that there is no log here: the problem is reported, but workingPath has
  // moved to the numbered name and appending works.
  EXPECT_FALSE(create.ok);
  EXPECT_EQ(create.shortText, QStringLiteral("日志无法创建"));
  EXPECT_TRUE(create.detail.contains(path(m_working))) << create.detail.toStdString();
  EXPECT_EQ(log.workingPath(), path(QStringLiteral("倾角数据记录 (2).txt")));
  EXPECT_TRUE(log.appendRecord(QStringLiteral("1.00"), QStringLiteral("2.00")).ok);
  EXPECT_TRUE(log.finishLog().status.ok);
  // No save was requested, so the numbered working file is deleted and only the folder remains.
  EXPECT_EQ(entries(), QStringList{m_working});
  EXPECT_TRUE(QFileInfo::exists(path(m_working + QStringLiteral("/inside"))));
}

// A folder put in the working file's place during the run: it cannot be appended to or
// deleted.
TEST_F(AngleLogTest, FolderPutInTheWorkingFilesPlaceFailsEachStep) {
  AngleLog log(m_dir.path(), m_clock);
  ASSERT_TRUE(log.createLog().ok);
  // The swap comes after createLog, so the fallback to a numbered name no longer applies. The
  // append can only notice it by going through the path again; a handle kept open would still
  // write to the removed file.
  ASSERT_TRUE(QFile::remove(log.workingPath()));
  ASSERT_TRUE(QDir(m_dir.path()).mkpath(m_working + QStringLiteral("/inside")));
  const LogStatus append = log.appendRecord(QStringLiteral("1.00"), QStringLiteral("2.00"));
  EXPECT_FALSE(append.ok);
  EXPECT_EQ(append.shortText, QStringLiteral("日志写入失败"));
  EXPECT_FALSE(append.detail.isEmpty());
  const LogFinish finish = log.finishLog();
  EXPECT_FALSE(finish.status.ok);
  // The step that failed was a deletion, yet it is reported with the same short text as a failed
  // save.
  EXPECT_EQ(finish.status.shortText, QStringLiteral("日志保存失败"));
  EXPECT_FALSE(finish.status.detail.isEmpty());
}

// The file may grow by only a few bytes: the line cannot be written whole and is cut off,
// so the file still ends with a whole line. The limit is set in a child process.
using AngleLogDeathTest = AngleLogTest;
// GoogleTest runs suites whose names end in DeathTest before the others.
TEST_F(AngleLogDeathTest, LineWrittenInPartIsCutOffAgain) {
  AngleLog log(m_dir.path(), m_clock);
  ASSERT_TRUE(log.createLog().ok);
  ASSERT_TRUE(log.appendRecord(QStringLiteral("1.00"), QStringLiteral("2.00")).ok);
  const QByteArray before = bytesOf(log.workingPath());
  // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the
  // process. Ten more bytes fit, but the number column and the X label alone take 6 + 7 = 13, so
  // the line breaks off inside the label. The child leaves through _Exit, which runs no
  // destructors; otherwise it would remove the temporary directory the parent still uses. Exit
  // code 0 needs a failed status, unchanged bytes and a counter still at 2.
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

// The file may not grow at all (a full disk): the line fails and its number waits.
TEST_F(AngleLogDeathTest, FileThatCannotGrowFailsTheWriteAndHoldsTheNumber) {
  AngleLog log(m_dir.path(), m_clock);
  ASSERT_TRUE(log.createLog().ok);
  ASSERT_TRUE(log.appendRecord(QStringLiteral("1.00"), QStringLiteral("2.00")).ok);
  const QByteArray before = bytesOf(log.workingPath());
  // The limit equals the present size, so not one byte fits and there is no partial line to cut
  // off. Both the counter and its padded text must still show 2.
  EXPECT_EXIT(
      {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = static_cast<rlim_t>(before.size());
        setrlimit(RLIMIT_FSIZE, &limit);
        const LogStatus status = log.appendRecord(QStringLiteral("3.00"), QStringLiteral("4.00"));
        const bool reported =
            status.shortText == QStringLiteral("日志写入失败") && !status.detail.isEmpty();
        const bool held = log.recordCounter() == 2 && log.recordText() == QStringLiteral("2     ");
        std::_Exit(reported && held && bytesOf(log.workingPath()) == before ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(AngleLogTest, FailedRenameLeavesTheWorkingFileInPlace) {
  // A date text longer than any file name may be.
  m_clock.date = QString(300, QLatin1Char('d'));
  // The date goes into the lines and the final name but not into the working name, so creating and
  // appending succeed and the rename is the first step to fail.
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
  // The records are still there under the working name, so a failed save loses nothing.
  EXPECT_EQ(entries(), QStringList{m_working});
  EXPECT_EQ(bytesOf(log.workingPath()), written);
}

TEST_F(AngleLogTest, SavingAMissingLogFails) {
  AngleLog log(m_dir.path(), m_clock);
  ASSERT_TRUE(log.createLog().ok);
  ASSERT_TRUE(QFile::remove(log.workingPath()));
  log.requestSave();
  // A save was asked for and there is nothing to keep, so the missing file is an error here.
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
  // Without write permission no entry can be added, renamed or removed in the folder, but the
  // existing file can still be written. The execute bit stays because reaching a file by its path
  // needs it.
  ASSERT_TRUE(QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner));
  EXPECT_EQ(AngleLog(dir + QStringLiteral("/sub"), m_clock).createLog().shortText,
            QStringLiteral("日志无法创建"));
  EXPECT_TRUE(log.appendRecord(QStringLiteral("1.00"), QStringLiteral("2.00")).ok);
  log.requestSave();
  const LogFinish finish = log.finishLog();
  // Write permission comes back before the last checks so that the temporary directory can be
  // removed. Only EXPECT is used between the two permission changes, as a failed ASSERT would
  // return and skip this line.
  QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  EXPECT_EQ(finish.status.shortText, QStringLiteral("日志保存失败"));
  EXPECT_TRUE(QFile::exists(log.workingPath()));
}

}  // namespace
}  // namespace varendal
