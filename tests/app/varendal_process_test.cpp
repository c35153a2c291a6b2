// The built program as a user starts it from a shell.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "wait_for.h"

#include "scoped_locale.h"

namespace varendal {
namespace {

struct ProgramRun {
  int exitCode;
  QString out;
  QString err;
  QByteArray errBytes;  // stderr as the program wrote it
};

ProgramRun runProgram(const QStringList& arguments, const QProcessEnvironment& environment) {
  QProcess process;
  process.setProcessEnvironment(environment);
  process.start(QStringLiteral(VARENDAL_PROGRAM), arguments);
  if (!process.waitForFinished(60000)) {
    process.kill();
    process.waitForFinished();
    return {-1, {}, QStringLiteral("did not finish"), {}};
  }
  const QByteArray err = process.readAllStandardError();
  return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
          QString::fromLocal8Bit(process.readAllStandardOutput()), QString::fromLocal8Bit(err),
          err};
}

QProcessEnvironment withoutDisplay() {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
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
  if (!ScopedLocale(kGbkLocale).ok()) GTEST_SKIP() << kGbkMissing;
  QProcessEnvironment environment = withoutDisplay();
  environment.insert(QStringLiteral("LC_ALL"), QString::fromLatin1(kGbkLocale));
  // The bad option comes back in the complaint; "倾" is C7 E3 in GBK, E5 80 BE in UTF-8.
  const ProgramRun run =
      runProgram({QStringLiteral("--port"), QStringLiteral("x=倾")}, environment);
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_TRUE(run.errBytes.contains("x=\xC7\xE3")) << run.errBytes.toHex().toStdString();
  EXPECT_FALSE(run.errBytes.contains("\xE5\x80\xBE"));
}

TEST(VarendalProgram, NoDisplayGivesOneLineInsteadOfAnAbort) {
  const ProgramRun run = runProgram({}, withoutDisplay());
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err.count(u'\n'), 1) << run.err.toStdString();
  EXPECT_TRUE(run.err.contains(QLatin1String("xvfb-run"))) << run.err.toStdString();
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
    const bool came = waitFor(
        [&] {
          m_err += m_process.readAllStandardError();
          return errorText().contains(text) || m_process.state() == QProcess::NotRunning;
        },
        60000);
    m_err += m_process.readAllStandardError();
    return came && errorText().contains(text);
  }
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

}  // namespace
}  // namespace varendal
