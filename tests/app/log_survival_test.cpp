// The built program streams from its virtual sensor and is ended in each way an operator or
// the system ends it; the next start finds every line of that run, whole and numbered, in
// the log it keeps.
#include <gtest/gtest.h>
#include <signal.h>

#include <QAbstractButton>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "locale_charset.h"
#include "log_line.h"
#include "log_lines.h"
#include "log_names.h"
#include "program.h"

namespace varendal {
namespace {

constexpr int kDeadlineMs = 60000;
constexpr int kLinesBeforeTheEnd = 20;
// stderr's English line; the window's words follow the path where the locale shows them.
const QString kKeptNotice = QStringLiteral("the last run's log was kept under its dated name: ");
const QString kKeptWindowWords = QStringLiteral(" (已保留上次日志)");

QByteArray bytesOf(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A program started on its virtual sensor with its log in a directory, killed if the test
// leaves it running.
class ProgramRun {
 public:
  ProgramRun(const char* program, const QString& logDirectory) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    m_process.setProcessEnvironment(environment);
    m_process.start(QString::fromUtf8(program),
                    {QStringLiteral("--simulate"), QStringLiteral("--log-dir"), logDirectory});
  }
  ~ProgramRun() {
    if (m_process.state() == QProcess::NotRunning) return;
    m_process.kill();
    m_process.waitForFinished();
  }

  QProcess& process() { return m_process; }
  bool waitForError(const QString& text) {
    return QTest::qWaitFor(
        [&] {
          // The program writes stderr in the locale's charset; a read may end inside a
          // character, so the whole is decoded each time.
          m_errorBytes += m_process.readAllStandardError();
          m_error = fromLocaleCharset(m_errorBytes);
          return m_error.contains(text);
        },
        kDeadlineMs);
  }
  // What stderr said after text, up to the end of that line.
  QString errorAfter(const QString& text) const {
    const qsizetype at = m_error.indexOf(text);
    if (at < 0) return QString();
    const qsizetype from = at + text.size();
    return m_error.mid(from, m_error.indexOf(u'\n', from) - from);
  }
  // True when the program ended on its own with status 0 within the deadline.
  bool endsWithZero() {
    return m_process.waitForFinished(kDeadlineMs) &&
           m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
  }

 private:
  QProcess m_process;
  QByteArray m_errorBytes;
  QString m_error;
};

// Every line whole (CR LF), in the line format, numbered 1..n in order.
void expectWholeNumberedLines(const QByteArray& bytes) {
  ASSERT_TRUE(bytes.endsWith("\r\n")) << "the log ends inside a line";
  const QStringList lines = fromLocaleCharset(bytes.chopped(2)).split(QStringLiteral("\r\n"));
  static const QRegularExpression kLine(
      QStringLiteral("^\\d+ *X轴：-?\\d+\\.\\d\\d  Y轴：-?\\d+\\.\\d\\d  .+ \\d\\d:\\d\\d$"));
  for (qsizetype i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i].toStdString());
    EXPECT_TRUE(lines[i].startsWith(recordTextFor(int(i) + 1) + QStringLiteral("X轴：")));
    EXPECT_TRUE(kLine.match(lines[i]).hasMatch());
  }
}

enum class Ending { Kill, Terminate, CloseBox };
struct EndingCase {
  const char* name;
  Ending ending;
};
void PrintTo(const EndingCase& c, std::ostream* os) { *os << c.name; }

class LogSurvival : public ::testing::TestWithParam<EndingCase> {};

TEST_P(LogSurvival, EveryLineOfAStreamingRunIsInTheLogTheNextStartKeeps) {
  QTemporaryDir dir;
  const QString working = dir.filePath(workingLogName());
  QByteArray left;
  {
    ProgramRun first(VARENDAL_STREAMING, dir.path());
    ASSERT_TRUE(QTest::qWaitFor([&] { return logLines(working).size() >= kLinesBeforeTheEnd; },
                                kDeadlineMs))
        << "the program did not stream";
    const QStringList seen = logLines(working);
    switch (GetParam().ending) {
      case Ending::Kill:
        first.process().kill();
        ASSERT_TRUE(first.process().waitForFinished(kDeadlineMs));
        EXPECT_EQ(first.process().exitStatus(), QProcess::CrashExit);
        break;
      case Ending::Terminate:
        first.process().terminate();
        EXPECT_TRUE(first.endsWithZero());
        break;
      case Ending::CloseBox:
        first.process().write("close\n");
        EXPECT_TRUE(first.endsWithZero());
        break;
    }
    left = bytesOf(working);
    expectWholeNumberedLines(left);
    const QStringList lines = logLines(working);
    ASSERT_GE(lines.size(), seen.size());
    EXPECT_EQ(lines.mid(0, seen.size()), seen);
  }

  ProgramRun next(VARENDAL_PROGRAM, dir.path());
  ASSERT_TRUE(next.waitForError(kKeptNotice)) << "the next start kept no log";
  QString kept = next.errorAfter(kKeptNotice);
  if (kept.endsWith(kKeptWindowWords)) kept.chop(kKeptWindowWords.size());
  next.process().terminate();
  EXPECT_TRUE(next.endsWithZero());
  EXPECT_EQ(bytesOf(kept), left);
  EXPECT_EQ(QFileInfo(kept).fileName(), finalLogName(clockTextsAt(QFileInfo(kept).lastModified())));
  // The next run's own log, empty, stays under the working name as by the close box.
  EXPECT_EQ(bytesOf(working), QByteArray());
}

INSTANTIATE_TEST_SUITE_P(Endings, LogSurvival,
                         ::testing::Values(EndingCase{"Kill", Ending::Kill},
                                           EndingCase{"Terminate", Ending::Terminate},
                                           EndingCase{"CloseBox", Ending::CloseBox}),
                         [](const auto& info) { return std::string(info.param.name); });

struct StopCase {
  const char* name;
  int signalNumber;
};
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class StopSignal : public ::testing::TestWithParam<StopCase> {};

TEST_P(StopSignal, EndsTheProgramAsTheCloseBoxDoes) {
  QTemporaryDir dir;
  ProgramRun run(VARENDAL_PROGRAM, dir.path());
  ASSERT_TRUE(run.waitForError(QStringLiteral("virtual sensor on")));
  ASSERT_EQ(::kill(pid_t(run.process().processId()), GetParam().signalNumber), 0);
  EXPECT_TRUE(run.endsWithZero());
  // The log stays under its working name; the program gave the name up.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{workingLogName()});
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{workingLogName()});
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignal,
                         ::testing::Values(StopCase{"Term", SIGTERM}, StopCase{"Int", SIGINT},
                                           StopCase{"Hup", SIGHUP}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LogSurvival, WindowShowsTheKeptLogOfTheEarlierRun) {
  QTemporaryDir dir;
  {
    QFile leftover(dir.filePath(workingLogName()));
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    leftover.write("1     left over\r\n");
  }
  AppOptions options;
  options.logDirectory = dir.path();
  options.captionFile = dir.filePath(QStringLiteral("none.txt"));
  QString error;
  const auto program = Program::create(options, error);
  ASSERT_TRUE(program) << error.toStdString();
  const auto* status = program->window().findChild<QLabel*>(QStringLiteral("Label22"));
  EXPECT_EQ(status->text(), QStringLiteral("已保留上次日志"));
  EXPECT_EQ(bytesOf(status->toolTip()), QByteArray("1     left over\r\n"));
  EXPECT_TRUE(QFileInfo(status->toolTip()).fileName().startsWith(QStringLiteral("倾角数据记录 ")));
}

}  // namespace
}  // namespace varendal
