// The built program as a user starts it from a shell.
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "pty_pair.h"
#include "wait_for.h"

#include "scoped_locale.h"

namespace varendal {
namespace {

// An exitCode of -1 stands for a run that crashed, did not start or did not finish in time; the
// program's own codes checked here are 0, 1 and 2.
struct ProgramRun {
  int exitCode;
  QString out;
  QString err;
  QByteArray errBytes;  // stderr as the program wrote it
};

ProgramRun runCommand(const QString& program, const QStringList& arguments,
                      const QProcessEnvironment& environment) {
  QProcess process;
  process.setProcessEnvironment(environment);
  process.start(program, arguments);
  // waitForFinished also returns false when the program could not be started, so that case gives
  // the same "did not finish" result; kill then has nothing to do.
  if (!process.waitForFinished(60000)) {
    process.kill();
    process.waitForFinished();
    return {-1, {}, QStringLiteral("did not finish"), {}};
  }
  // Reading empties the buffer, so stderr is read once and kept both as raw bytes and as decoded
  // text.
  const QByteArray err = process.readAllStandardError();
  // exitCode means something only after a normal exit; a crash is turned into -1 so that it cannot
  // pass for an expected code.
  return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
          QString::fromLocal8Bit(process.readAllStandardOutput()), QString::fromLocal8Bit(err),
          err};
}

ProgramRun runProgram(const QStringList& arguments, const QProcessEnvironment& environment) {
  return runCommand(QStringLiteral(VARENDAL_PROGRAM), arguments, environment);
}

QProcessEnvironment withoutDisplay() {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // QT_QPA_PLATFORM goes as well: an "offscreen" inherited from the test run would let Qt start
  // and hide the missing display.
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    environment.remove(QString::fromLatin1(name));
  }
  return environment;
}

TEST(VarendalProgram, HelpAndVersionWorkWithoutADisplay) {
  const ProgramRun help = runProgram({QStringLiteral("--help")}, withoutDisplay());
  EXPECT_EQ(help.exitCode, 0) << help.err.toStdString();
  EXPECT_TRUE(help.out.contains(QLatin1String("--simulate"))) << help.out.toStdString();
  const ProgramRun version = runProgram({QStringLiteral("--version")}, withoutDisplay());
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, QStringLiteral("varendal 0.1.0\n"));
}

TEST(VarendalProgram, BadPortOptionExitsWithTwo) {
  const ProgramRun run =
      runProgram({QStringLiteral("--port"), QStringLiteral("x=y")}, withoutDisplay());
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_TRUE(run.err.contains(QLatin1String("x=y"))) << run.err.toStdString();
}

TEST(VarendalProgram, StderrIsWrittenInTheLocaleCharset) {
  // The temporary ScopedLocale is gone once the condition is evaluated. It only finds out whether
  // the system has the locale; the program gets it through LC_ALL below.
  if (!ScopedLocale(kGbkLocale).ok()) GTEST_SKIP() << kGbkMissing;
  QProcessEnvironment environment = withoutDisplay();
  environment.insert(QStringLiteral("LC_ALL"), QString::fromLatin1(kGbkLocale));
  // The bad option comes back in the complaint; "倾" is C7 E3 in GBK, E5 80 BE in UTF-8.
  const ProgramRun run =
      runProgram({QStringLiteral("--port"), QStringLiteral("x=倾")}, environment);
  EXPECT_EQ(run.exitCode, 2);
  // The raw bytes are compared, because errBytes has not passed through the decoding that
  // runCommand applies to err in the test's own locale.
  EXPECT_TRUE(run.errBytes.contains("x=\xC7\xE3")) << run.errBytes.toHex().toStdString();
  EXPECT_FALSE(run.errBytes.contains("\xE5\x80\xBE"));
}

TEST(VarendalProgram, NoDisplayGivesOneLineInsteadOfAnAbort) {
  const ProgramRun run = runProgram({}, withoutDisplay());
  // Code 1 tells the missing display apart from a usage error, which gives 2, and from an abort
  // inside Qt, which runCommand would report as -1.
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err.count(u'\n'), 1) << run.err.toStdString();
  EXPECT_TRUE(run.err.contains(QLatin1String("xvfb-run"))) << run.err.toStdString();
}

TEST(VarendalProgram, ReplayOfAFileThatIsNoRecordExitsWithTwo) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("notarecord.csv"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("hello\n");
  file.close();
  QProcessEnvironment environment = withoutDisplay();
  // With the offscreen platform a missing display cannot be the cause of the failure, and C.UTF-8
  // keeps the system's error text in English for the comparison below.
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
  const ProgramRun run = runProgram({QStringLiteral("--replay"), path}, environment);
  EXPECT_EQ(run.exitCode, 2) << run.err.toStdString();
  EXPECT_TRUE(run.err.contains(path + QStringLiteral(" is not a measurement record")))
      << run.err.toStdString();
  // A file that is absent gives the same code as one with the wrong content, but the message
  // carries the system's reason instead.
  const ProgramRun missing = runProgram(
      {QStringLiteral("--replay"), dir.filePath(QStringLiteral("missing.csv"))}, environment);
  EXPECT_EQ(missing.exitCode, 2) << missing.err.toStdString();
  EXPECT_TRUE(missing.err.contains(QStringLiteral("missing.csv: No such file or directory")))
      << missing.err.toStdString();
}

// The program with its window up, on Qt's offscreen platform; ended when the test is done,
// since a window stays up after a failure it shows.
class WindowedProgram {
 public:
  explicit WindowedProgram(const QStringList& arguments) {
    QProcessEnvironment environment = withoutDisplay();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // One charset on both sides of the pipe, whatever the suite runs under.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    m_process.setProcessEnvironment(environment);
    m_process.start(QStringLiteral(VARENDAL_PROGRAM), arguments);
  }
  // The program gets ten seconds to end on SIGTERM before it is killed, so that no window process
  // outlives its test. If it has already ended, these calls do nothing.
  ~WindowedProgram() {
    m_process.terminate();
    if (!m_process.waitForFinished(10000)) {
      m_process.kill();
      m_process.waitForFinished();
    }
  }
  WindowedProgram(const WindowedProgram&) = delete;
  WindowedProgram& operator=(const WindowedProgram&) = delete;

  // Waits until stderr holds the text or the program has ended.
  bool waitForError(const QString& text) {
    // The wait also ends when the program does, so a program that quits without the message fails
    // at once instead of after a minute. That is why came alone does not prove that the text was
    // there.
    const bool came = waitFor(
        [&] {
          // Each read takes what has arrived since the last one; collecting it in m_err lets a
          // text that came in two pieces still be found.
          m_err += m_process.readAllStandardError();
          return errorText().contains(text) || m_process.state() == QProcess::NotRunning;
        },
        60000);
    // Picks up what the program wrote between the last poll's read and its end.
    m_err += m_process.readAllStandardError();
    return came && errorText().contains(text);
  }
  // Decoding all the bytes together keeps a character whole whose UTF-8 bytes were split between
  // two reads.
  QString errorText() const { return QString::fromUtf8(m_err); }

 private:
  QProcess m_process;
  QByteArray m_err;
};

TEST(VarendalProgram, LogDirectoryThatCannotBeMadeIsToldOnStderr) {
  // No directory can be made under a regular file.
  QTemporaryDir dir;
  QFile plain(dir.filePath(QStringLiteral("plain")));
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.close();
  WindowedProgram program({QStringLiteral("--log-dir"), dir.filePath(QStringLiteral("plain/log")),
                           QStringLiteral("--caption-file"), dir.filePath(QStringLiteral("none"))});
  EXPECT_TRUE(program.waitForError(QStringLiteral("日志无法创建")))
      << program.errorText().toStdString();
}

// --diagnose runs without a display, in one charset on both sides of the pipe.
QProcessEnvironment diagnoseEnvironment() {
  QProcessEnvironment environment = withoutDisplay();
  environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
  return environment;
}

// Puts --diagnose ahead of the arguments given. The exit code tells the outcome: 0 if the device
// opens, 1 if it does not, 2 for bad usage.
ProgramRun diagnose(const QStringList& arguments) {
  return runProgram(QStringList{QStringLiteral("--diagnose")} + arguments, diagnoseEnvironment());
}

TEST(VarendalDiagnose, PtyThatNobodyHoldsOpens) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  const ProgramRun run = diagnose({pty.path()});
  EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
  EXPECT_TRUE(run.out.startsWith(pty.path() + u'\n')) << run.out.toStdString();
  // The device and owner lines depend on the system, so only their labels are looked for. Entries
  // that end in a newline must match to the end of the line.
  for (const char* line :
       {"  device:        ", "  by-id:         none\n", "  owner:         ", "  this user:     yes",
        "  low latency:   not offered by the driver\n", "  opens:         yes\n"}) {
    EXPECT_TRUE(run.out.contains(QString::fromUtf8(line))) << line << "\n" << run.out.toStdString();
  }
  EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
}

TEST(VarendalDiagnose, PortNumberGoesThroughThePortMap) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  // With a pty at /dev/pts/3 the option reads 5=/dev/pts/3, and the report for port 5 must begin
  // with "/dev/pts/3 (port 5)".
  const ProgramRun run = runProgram({QStringLiteral("--port"), QStringLiteral("5=") + pty.path(),
                                     QStringLiteral("--diagnose"), QStringLiteral("5")},
                                    diagnoseEnvironment());
  EXPECT_EQ(run.exitCode, 0) << run.out.toStdString();
  EXPECT_TRUE(run.out.startsWith(pty.path() + QStringLiteral(" (port 5)\n")))
      << run.out.toStdString();
}

TEST(VarendalDiagnose, MissingPathDoesNotOpen) {
  const ProgramRun run = diagnose({QStringLiteral("/dev/varendal-no-such-device")});
  EXPECT_EQ(run.exitCode, 1);
  // A missing path still gets a report, from the device line down to the closing verdict, and not
  // just an error.
  EXPECT_TRUE(run.out.startsWith("/dev/varendal-no-such-device\n  device:        missing: "))
      << run.out.toStdString();
  EXPECT_TRUE(run.out.endsWith("  opens:         no\n")) << run.out.toStdString();
}

TEST(VarendalDiagnose, LockedPtyNamesItsHolder) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  // O_NOCTTY keeps the pty from becoming the test's controlling terminal. The descriptor must stay
  // open until the program has run, since closing it gives up the lock.
  const int held = ::open(pty.path().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
  ASSERT_GE(held, 0);
  // A flock belongs to the open file, so the program's own open of the same pty meets it as a
  // foreign lock. LOCK_NB makes a failure return at once instead of blocking the test.
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  const ProgramRun run = diagnose({pty.path()});
  ::close(held);
  EXPECT_EQ(run.exitCode, 1);
  // The test process holds the lock, so the holder named must carry its own pid.
  EXPECT_TRUE(run.out.contains(QStringLiteral("(pid %1)").arg(::getpid())))
      << run.out.toStdString();
  EXPECT_TRUE(run.out.contains("  opens:         no: the device is open elsewhere (locked)\n"))
      << run.out.toStdString();
}

TEST(VarendalDiagnose, BadUsageExitsWithTwo) {
  // The first argument is accepted as a port and the second is the one complained about. Port 0
  // further down is refused with the same code.
  const ProgramRun run = diagnose({QStringLiteral("1"), QStringLiteral("2")});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_TRUE(run.err.contains("unexpected argument '2'")) << run.err.toStdString();
  EXPECT_EQ(diagnose({QStringLiteral("0")}).exitCode, 2);
}

// The program run as the user nobody, with the groups given; how the real system answers a
// user without rights, which root never sees.
class AsNobody : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "changing the user needs root";
    m_setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (m_setpriv.isEmpty()) GTEST_SKIP() << "setpriv is not installed";
    // getpwnam returns a pointer to storage that later calls may overwrite, so the two ids are
    // copied into members straight away.
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr) GTEST_SKIP() << "this system has no user nobody";
    m_uid = nobody->pw_uid;
    m_gid = nobody->pw_gid;
    // The build directory may be closed to other users. The probe turns that into a skip, where
    // the tests would otherwise fail for a reason unrelated to device rights. It needs m_setpriv
    // and both ids, so it comes last.
    const ProgramRun probe = run({QStringLiteral("--version")}, {});
    if (probe.exitCode != 0) {
      GTEST_SKIP() << "nobody may not run the built program here: " << probe.err.toStdString();
    }
  }

  ProgramRun run(const QStringList& arguments, const QList<gid_t>& groups) {
    QStringList groupNumbers;
    for (const gid_t group : groups) groupNumbers << QString::number(group);
    QStringList command{QStringLiteral("--reuid=%1").arg(m_uid),
                        QStringLiteral("--regid=%1").arg(m_gid)};
    // The supplementary groups are always set, since root's own would otherwise stay with the
    // process and could grant access. Groups 20 and 24 give --groups=20,24; an empty list gives
    // --clear-groups.
    command << (groups.isEmpty() ? QStringLiteral("--clear-groups")
                                 : QStringLiteral("--groups=") + groupNumbers.join(u','));
    command << QStringLiteral(VARENDAL_PROGRAM) << arguments;
    return runCommand(m_setpriv, command, diagnoseEnvironment());
  }

  QString m_setpriv;
  uid_t m_uid = 0;
  gid_t m_gid = 0;
};

TEST_F(AsNobody, ComputedRightAgreesWithTheRealOpen) {
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  const QByteArray node = pty.path().toLocal8Bit();
  // With 0600 only the owner may open the node, so nobody has no right to it through group or
  // others.
  ASSERT_EQ(::chmod(node.constData(), 0600), 0);
  const ProgramRun refused = run({QStringLiteral("--diagnose"), pty.path()}, {});
  EXPECT_EQ(refused.exitCode, 1) << refused.out.toStdString() << refused.err.toStdString();
  EXPECT_TRUE(refused.out.contains("  this user:     no: ")) << refused.out.toStdString();
  EXPECT_TRUE(refused.out.contains("  low latency:   unknown")) << refused.out.toStdString();
  EXPECT_TRUE(refused.out.contains("  opens:         no: ")) << refused.out.toStdString();

  // Only the mode changes between the two runs, so the changed answer comes from it. Both times
  // the computed "this user" line and the real attempt in the "opens" line must agree.
  ASSERT_EQ(::chmod(node.constData(), 0666), 0);
  const ProgramRun opened = run({QStringLiteral("--diagnose"), pty.path()}, {});
  EXPECT_EQ(opened.exitCode, 0) << opened.out.toStdString() << opened.err.toStdString();
  EXPECT_TRUE(opened.out.contains("  this user:     yes, it is open to every user\n"))
      << opened.out.toStdString();
  EXPECT_TRUE(opened.out.contains("  opens:         yes\n")) << opened.out.toStdString();
}

TEST_F(AsNobody, DevicesGroupIsNamedWithTheCommandThatGivesIt) {
  const group* dialout = ::getgrnam("dialout");
  if (dialout == nullptr) GTEST_SKIP() << "this system has no group dialout";
  // Copied at once, because getgrnam also returns storage that a later lookup may reuse.
  const gid_t dialoutId = dialout->gr_gid;
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  const QByteArray node = pty.path().toLocal8Bit();
  // Root owns the node and others get no rights under mode 0660, so membership in dialout is the
  // one way in for nobody.
  ASSERT_EQ(::chown(node.constData(), 0, dialoutId), 0);
  ASSERT_EQ(::chmod(node.constData(), 0660), 0);

  const ProgramRun outside = run({QStringLiteral("--diagnose"), pty.path()}, {});
  EXPECT_EQ(outside.exitCode, 1);
  // Mode 0660 on a character device is written as c, then rw- for the owner, rw- for the group and
  // --- for others.
  EXPECT_TRUE(outside.out.contains("  owner:         root, group dialout, mode crw-rw----\n"))
      << outside.out.toStdString();
  EXPECT_TRUE(outside.out.contains("sudo usermod -aG dialout nobody, then log out and in again"))
      << outside.out.toStdString();

  // The node is the same as before and only the group list differs, so the access must be credited
  // to dialout. The group is given to this one process; the system's user database is not touched.
  const ProgramRun member = run({QStringLiteral("--diagnose"), pty.path()}, {dialoutId});
  EXPECT_EQ(member.exitCode, 0) << member.out.toStdString();
  EXPECT_TRUE(member.out.contains("  this user:     yes, through the group 'dialout'\n"))
      << member.out.toStdString();
}

}  // namespace
}  // namespace varendal
