// The built program as a user starts it from a shell.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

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

}  // namespace
}  // namespace varendal
