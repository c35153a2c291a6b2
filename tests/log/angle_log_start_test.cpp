// How a log starts: what an earlier run left, another program's log beside it, and files
// under the working name that are not what they seem.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QDateTime>
#include <QLocale>
#include <QLockFile>

#include <cstdlib>

#include "angle_log.h"
#include "log_dir_fixture.h"
#include "log_names.h"

namespace varendal {
namespace {

// The literal is split before "1.00" because a hex escape takes in every hex digit that follows;
// unsplit, the digit 1 would become part of the last escape.
constexpr const char* kLeftover =
    "1     X\xE8\xBD\xB4\xEF\xBC\x9A"
    "1.00  left over\r\n";
// The names a log falls back to, in this order, when the plain working name is taken or cannot be
// used.
const QString kSecondWorking = QStringLiteral("倾角数据记录 (2).txt");
const QString kThirdWorking = QStringLiteral("倾角数据记录 (3).txt");
const QString kKeptText = QStringLiteral("已保留上次日志");
const QString kCannotCreate = QStringLiteral("日志无法创建");
const QString kWriteFailed = QStringLiteral("日志写入失败");

// The moment the leftover was last changed, and the kept name it gives: the system
// locale's short date and "HH:mm", as the clock texts are.
const QDateTime kLastChange(QDate(2026, 12, 22), QTime(14, 5, 30));
// Computed rather than written out, since the short date depends on the locale of the machine. The
// time is 14:05 because the seconds of 14:05:30 are dropped.
QString keptNameOfLastChange() {
  return finalLogName({QLocale::system().toString(kLastChange.date(), QLocale::ShortFormat),
                       QStringLiteral("14:05")});
}

// Runs body in a child process that is killed when it does not end within seconds, so a
// call that blocks fails the test instead of hanging it.
#define EXPECT_ENDS_PROMPTLY(body) \
  EXPECT_EXIT(                     \
      {                            \
        ::alarm(10);               \
        body;                      \
      },                           \
      ::testing::ExitedWithCode(0), "")

class AngleLogStartTest : public LogDirTest {
 protected:
  // The time is set after the bytes are written, as writing would move it to the present. Opening
  // with ReadWrite keeps the content, where WriteOnly alone would truncate it. The kept name is
  // built from this time.
  void writeLeftover(const QString& name, const QByteArray& bytes) {
    writeFile(name, bytes);
    QFile file(path(name));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(kLastChange, QFileDevice::FileModificationTime));
  }
  // Must give the same lock file name as the log itself uses, a dot before the working name and
  // ".lock" after it; otherwise the lock tests would hold a file that the log never looks at.
  QString lockPath(const QString& name) const {
    return path(QLatin1Char('.') + name + QStringLiteral(".lock"));
  }
};

using AngleLogStartDeathTest = AngleLogStartTest;

TEST_F(AngleLogStartTest, LeftoverOfAnEarlierRunIsKeptBeforeTheNewLogStarts) {
  writeLeftover(m_working, kLeftover);
  AngleLog log(m_dir.path(), m_clock);
  const LogStatus status = log.createLog();
  const QString kept = path(keptNameOfLastChange());
  EXPECT_TRUE(status.ok) << status.detail.toStdString();
  // A successful start can still carry a text: here it tells the user that the earlier log was
  // kept, and the detail says where.
  EXPECT_EQ(status.shortText, kKeptText);
  EXPECT_EQ(status.detail, kept);
  EXPECT_EQ(status.keptPath, kept);
  EXPECT_EQ(bytesOf(kept), QByteArray(kLeftover));
  EXPECT_EQ(log.workingPath(), path(m_working));
  // The new log starts with no bytes at all; the first line comes with the first record.
  EXPECT_EQ(bytesOf(log.workingPath()), QByteArray());
  EXPECT_EQ(entries().size(), 2) << entries().join(u',').toStdString();
}

TEST_F(AngleLogStartTest, KeptLeftoverNeverOverwritesAnOlderLog) {
  writeFile(keptNameOfLastChange(), "older\r\n");
  writeLeftover(m_working, kLeftover);
  AngleLog log(m_dir.path(), m_clock);
  const LogStatus status = log.createLog();
  const QString name = keptNameOfLastChange();
  // Cuts off the four characters of ".txt" to put the counter before the extension.
  const QString second = name.left(name.size() - 4) + QStringLiteral(" (2).txt");
  EXPECT_EQ(status.detail, path(second));
  EXPECT_EQ(bytesOf(path(second)), QByteArray(kLeftover));
  EXPECT_EQ(bytesOf(path(name)), QByteArray("older\r\n"));
}

TEST_F(AngleLogStartTest, EmptyLeftoverIsSimplyEmptied) {
  writeLeftover(m_working, QByteArray());
  AngleLog log(m_dir.path(), m_clock);
  const LogStatus status = log.createLog();
  EXPECT_TRUE(status.ok);
  // With nothing in the leftover there is nothing to keep, so there is neither a message nor a
  // second file.
  EXPECT_TRUE(status.shortText.isEmpty());
  EXPECT_EQ(entries(), QStringList{m_working});
}

// The leftover belongs to another user in a shared folder whose sticky bit keeps others
// from renaming it; the program runs as a third user. Only the superuser can set this up.
TEST_F(AngleLogStartDeathTest, LeftoverThatCannotBeKeptStaysWholeAndTheRunLogsBeside) {
  if (geteuid() != 0) GTEST_SKIP() << "needs the superuser to hand files to another user";
  const QString shared = path(QStringLiteral("shared"));
  ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("shared")));
  // QTemporaryDir makes its directory accessible to the owner alone; without this the other user
  // could not reach the shared folder inside it.
  ASSERT_EQ(::chmod(QFile::encodeName(m_dir.path()).constData(), 0755), 0);
  // Everyone may create files here, but the sticky bit lets only the owner of a file or of the
  // folder rename or delete it.
  ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
  const QString leftover = shared + QLatin1Char('/') + m_working;
  writeLeftover(QStringLiteral("shared/") + m_working, kLeftover);
  // Writable for everyone, so that opening the leftover is not what fails: only renaming it is
  // forbidden.
  ASSERT_EQ(::chmod(QFile::encodeName(leftover).constData(), 0666), 0);
  // The child gives up its rights while the test process stays superuser. The group goes first,
  // because after setuid it could no longer be changed. Exit codes 3 to 6 tell which step went
  // wrong. std::_Exit skips destructors, so the new log stays on disk as the append left it, for
  // the check below.
  EXPECT_EXIT(
      {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) std::_Exit(3);
        AngleLog log(shared, m_clock);
        const LogStatus status = log.createLog();
        if (status.shortText != kCannotCreate || status.detail.isEmpty()) std::_Exit(4);
        if (log.workingPath() != shared + QLatin1Char('/') + kSecondWorking) std::_Exit(5);
        if (!log.appendRecord(QStringLiteral("1.00"), QStringLiteral("2.00")).ok) std::_Exit(6);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(bytesOf(leftover), QByteArray(kLeftover));
  EXPECT_TRUE(bytesOf(shared + QLatin1Char('/') + kSecondWorking).startsWith("1     X"));
}

TEST_F(AngleLogStartTest, TwoProgramsOnOneDirectoryNeverShareALog) {
  // Three logs in one process must keep apart just as three programs would.
  AngleLog first(m_dir.path(), m_clock);
  AngleLog second(m_dir.path(), m_clock);
  AngleLog third(m_dir.path(), m_clock);
  ASSERT_TRUE(first.createLog().ok);
  ASSERT_TRUE(second.createLog().ok);
  ASSERT_TRUE(third.createLog().ok);
  EXPECT_EQ(first.workingPath(), path(m_working));
  EXPECT_EQ(second.workingPath(), path(kSecondWorking));
  EXPECT_EQ(third.workingPath(), path(kThirdWorking));

  // The appends alternate, and the values 1.0x and 2.0x differ between the logs, so a line in the
  // wrong file shows up below. Each log also counts its own lines: the second line of both is
  // number 2.
  ASSERT_TRUE(first.appendRecord(QStringLiteral("1.00"), QStringLiteral("1.00")).ok);
  ASSERT_TRUE(second.appendRecord(QStringLiteral("2.00"), QStringLiteral("2.00")).ok);
  ASSERT_TRUE(first.appendRecord(QStringLiteral("1.01"), QStringLiteral("1.01")).ok);
  ASSERT_TRUE(second.appendRecord(QStringLiteral("2.01"), QStringLiteral("2.01")).ok);
  // Read before finishing, because the files then move to their final names; the kept files are
  // compared with these bytes.
  const QByteArray firstLines = bytesOf(first.workingPath());
  const QByteArray secondLines = bytesOf(second.workingPath());
  EXPECT_TRUE(firstLines.startsWith("1     X")) << firstLines.constData();
  EXPECT_TRUE(
      firstLines.contains("\r\n2     X\xE8\xBD\xB4\xEF\xBC\x9A"
                          "1.01  "));
  EXPECT_FALSE(firstLines.contains("2.0"));
  EXPECT_TRUE(
      secondLines.contains("\r\n2     X\xE8\xBD\xB4\xEF\xBC\x9A"
                           "2.01  "));
  EXPECT_FALSE(secondLines.contains("1.0"));

  // Each keeps or deletes only its own; both kept in one minute follow the final-name rule.
  first.requestSave();
  second.requestSave();
  ASSERT_TRUE(first.finishLog().status.ok);
  const LogFinish kept = second.finishLog();
  ASSERT_TRUE(kept.status.ok) << kept.status.detail.toStdString();
  EXPECT_EQ(kept.keptPath, path(QStringLiteral("倾角数据记录 2026-12-22 14.05 (2).txt")));
  EXPECT_EQ(bytesOf(path(m_kept)), firstLines);
  EXPECT_EQ(bytesOf(kept.keptPath), secondLines);
  // The third never asked to save, so finishing it removes its file and only the two kept logs
  // remain.
  ASSERT_TRUE(third.finishLog().status.ok);
  EXPECT_EQ(entries(),
            (QStringList{QStringLiteral("倾角数据记录 2026-12-22 14.05 (2).txt"), m_kept}));
}

TEST_F(AngleLogStartTest, LogOfALiveProgramInAnotherProcessIsLeftAlone) {
  writeLeftover(m_working, kLeftover);
  // Two pipes order the steps: through ready the child reports that it holds the lock, and through
  // release the parent lets it go. The child closes its own copy of the write end of release; with
  // that copy open its read would never see the end of the pipe.
  int ready[2];
  int release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(release[1]);
    // Created after the fork, so that the lock names the child's process and not the test's.
    QLockFile lock(lockPath(m_working));
    // Zero turns off expiry by age; the lock then counts as stale only when its owner no longer
    // runs.
    lock.setStaleLockTime(0);
    const char byte = lock.tryLock(0) ? '1' : '0';
    (void)!::write(ready[1], &byte, 1);
    // Blocks until the parent closes its end, which it does only after createLog has returned.
    char ignored;
    (void)!::read(release[0], &ignored, 1);
    std::_Exit(0);
  }
  ::close(release[0]);
  ::close(ready[1]);
  char byte = 0;
  // Waits for the lock to be held before the log starts. Should the child die first, the read
  // returns 0 and the test fails instead of hanging, as the parent has closed its own write end.
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ASSERT_EQ(byte, '1');

  AngleLog log(m_dir.path(), m_clock);
  const LogStatus status = log.createLog();
  ::close(release[1]);
  int childStatus = 0;
  ::waitpid(child, &childStatus, 0);
  EXPECT_TRUE(status.ok);
  // Giving way to a live program is no error and brings no message, unlike a leftover that could
  // not be kept.
  EXPECT_TRUE(status.shortText.isEmpty());
  EXPECT_EQ(log.workingPath(), path(kSecondWorking));
  EXPECT_EQ(bytesOf(path(m_working)), QByteArray(kLeftover));
}

TEST_F(AngleLogStartTest, LockOfAProgramThatDiedDoesNotBlock) {
  writeLeftover(m_working, kLeftover);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Dies holding the lock, as under kill -9.
    QLockFile lock(lockPath(m_working));
    lock.setStaleLockTime(0);
    // std::_Exit skips the destructor of the lock, which would have released it and removed its
    // file.
    std::_Exit(lock.tryLock(0) ? 0 : 1);
  }
  int childStatus = 0;
  // The child must be reaped before the log starts: until then its process id still exists and the
  // lock would look alive.
  ASSERT_EQ(::waitpid(child, &childStatus, 0), child);
  ASSERT_EQ(WEXITSTATUS(childStatus), 0);
  ASSERT_TRUE(QFile::exists(lockPath(m_working)));

  AngleLog log(m_dir.path(), m_clock);
  const LogStatus status = log.createLog();
  EXPECT_EQ(status.shortText, kKeptText);
  EXPECT_EQ(log.workingPath(), path(m_working));
  EXPECT_EQ(bytesOf(path(keptNameOfLastChange())), QByteArray(kLeftover));
}

TEST_F(AngleLogStartTest, LinkUnderTheWorkingNameIsNeverFollowed) {
  writeFile(QStringLiteral("mine.txt"), "the user's own\r\n");
  ASSERT_TRUE(QFile::link(path(QStringLiteral("mine.txt")), path(m_working)));
  AngleLog log(m_dir.path(), m_clock);
  const LogStatus status = log.createLog();
  // A failed status here does not mean that there is no log: it reports the unusable name, while
  // records go to the second one.
  EXPECT_FALSE(status.ok);
  EXPECT_EQ(status.shortText, kCannotCreate);
  EXPECT_FALSE(status.detail.isEmpty());
  // Nothing is lost: the run logs under the next working name.
  EXPECT_EQ(log.workingPath(), path(kSecondWorking));
  EXPECT_TRUE(log.appendRecord(QStringLiteral("1.00"), QStringLiteral("2.00")).ok);
  // Without a request to save, the log's own file is deleted, which leaves just the link and its
  // target.
  EXPECT_TRUE(log.finishLog().status.ok);
  EXPECT_EQ(bytesOf(path(QStringLiteral("mine.txt"))), QByteArray("the user's own\r\n"));
  EXPECT_TRUE(QFileInfo(path(m_working)).isSymLink());
  EXPECT_EQ(entries(), (QStringList{QStringLiteral("mine.txt"), m_working}));
}

TEST_F(AngleLogStartTest, LinkPutUnderTheWorkingNameMidRunIsNeverWrittenThrough) {
  writeFile(QStringLiteral("mine.txt"), "the user's own\r\n");
  AngleLog log(m_dir.path(), m_clock);
  ASSERT_TRUE(log.createLog().ok);
  // Swaps the file for a link while the log is running, so the check made at the start is not
  // enough: appendRecord has to notice it too.
  ASSERT_TRUE(QFile::remove(log.workingPath()));
  ASSERT_TRUE(QFile::link(path(QStringLiteral("mine.txt")), log.workingPath()));
  const LogStatus status = log.appendRecord(QStringLiteral("1.00"), QStringLiteral("2.00"));
  EXPECT_FALSE(status.ok);
  EXPECT_EQ(status.shortText, kWriteFailed);
  EXPECT_FALSE(status.detail.isEmpty());
  // No line was written, so the counter still reads 1, the number that a log's first line carries.
  EXPECT_EQ(log.recordCounter(), 1);
  EXPECT_EQ(bytesOf(path(QStringLiteral("mine.txt"))), QByteArray("the user's own\r\n"));
}

TEST_F(AngleLogStartDeathTest, FifoUnderTheWorkingNameFailsPromptly) {
  ASSERT_EQ(::mkfifo(QFile::encodeName(path(m_working)).constData(), 0666), 0);
  AngleLog log(m_dir.path(), m_clock);
  // Opening a FIFO for writing normally blocks until a reader appears, and here none ever does.
  // The call therefore runs in a child under a 10-second alarm, which exits with 0 only if the
  // text, the detail and the fallback name are all right.
  EXPECT_ENDS_PROMPTLY({
    const LogStatus status = log.createLog();
    const bool beside = log.workingPath() == path(kSecondWorking);
    std::_Exit(status.shortText == kCannotCreate && !status.detail.isEmpty() && beside ? 0 : 1);
  });
}

TEST_F(AngleLogStartDeathTest, FifoPutUnderTheWorkingNameMidRunFailsTheLinePromptly) {
  AngleLog log(m_dir.path(), m_clock);
  ASSERT_TRUE(log.createLog().ok);
  ASSERT_TRUE(QFile::remove(log.workingPath()));
  ASSERT_EQ(::mkfifo(QFile::encodeName(log.workingPath()).constData(), 0666), 0);
  // The log was started in the parent; only the append, which could block, runs in the child.
  EXPECT_ENDS_PROMPTLY({
    const LogStatus status = log.appendRecord(QStringLiteral("1.00"), QStringLiteral("2.00"));
    std::_Exit(status.shortText == kWriteFailed && log.recordCounter() == 1 ? 0 : 1);
  });
}

// Even with a reader on the other end, a line never goes into a FIFO.
TEST_F(AngleLogStartTest, FifoWithAReaderIsNeverWrittenThrough) {
  const QByteArray fifo = QFile::encodeName(path(m_working));
  ASSERT_EQ(::mkfifo(fifo.constData(), 0666), 0);
  // O_NONBLOCK lets this open return without a writer. With a reader present, opening the FIFO for
  // writing would succeed, so the log has to recognise the file type and cannot rely on a failed
  // open.
  const int reader = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  AngleLog log(m_dir.path(), m_clock);
  EXPECT_EQ(log.createLog().shortText, kCannotCreate);
  EXPECT_TRUE(log.appendRecord(QStringLiteral("1.00"), QStringLiteral("2.00")).ok);
  char buffer[64];
  // Zero means that no writer has the FIFO open, and -1 that one has but sent nothing; only a
  // positive count would be a leaked line.
  EXPECT_LE(::read(reader, buffer, sizeof buffer), 0);
  ::close(reader);
}

}  // namespace
}  // namespace varendal
