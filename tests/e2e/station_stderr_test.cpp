// A station whose reader of stderr goes away (a pipe to a logger that exits) goes on: the
// first line it cannot write is lost, not the station, and the record ends whole.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "pty_sensor.h"
#include "wait_for.h"

namespace varendal {
namespace {

QString stationProgram() {
  return QCoreApplication::applicationDirPath() + QStringLiteral("/../../app/varendal-station");
}

QString eventsText(const QString& directory) {
  QString text;
  for (const QFileInfo& f : QDir(directory).entryInfoList({QStringLiteral("*-events.csv")})) {
    QFile file(f.filePath());
    if (file.open(QIODevice::ReadOnly)) text += QString::fromUtf8(file.readAll());
  }
  return text;
}

TEST(StationStderr, AReaderOfStderrThatGoesAwayDoesNotEndTheStation) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString link = dir.filePath(QStringLiteral("sensor"));
  PtySensor sensor(SensorSettings{}, link.toStdString());
  ASSERT_TRUE(sensor.start().ok());
  const QString record = dir.filePath(QStringLiteral("record"));
  const QString config = dir.filePath(QStringLiteral("station.conf"));
  {
    QFile file(config);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("[station]\nname = pipe\nrecord = %1\nstatus_interval_s = 1\n\n"
                              "[line.a]\nport = %2\nspeed = 5\n")
                   .arg(record, link)
                   .toUtf8());
  }
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::dup2(pipeFds[1], STDERR_FILENO);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    const QByteArray program = QFile::encodeName(stationProgram());
    const QByteArray file = QFile::encodeName(config);
    ::execl(program.constData(), program.constData(), "--config", file.constData(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  // The first line is read, then the reader goes, as a logger that exits does.
  char first[256];
  ASSERT_GT(::read(pipeFds[0], first, sizeof first), 0);
  ::close(pipeFds[0]);
  // Three status lines later (one a second) it still records: 50 rows a second of ~60 bytes.
  ASSERT_TRUE(waitFor([&] { return eventsText(record).contains(QLatin1String(",opened,")); }));
  const auto rows = [&] {
    qsizetype count = 0;
    for (const QFileInfo& f : QDir(record).entryInfoList({QStringLiteral("varendal-pipe-*.csv")}))
      if (!f.fileName().endsWith(QLatin1String("-events.csv"))) count += f.size();
    return count;
  };
  const qsizetype before = rows();
  ASSERT_TRUE(waitFor([&] { return rows() > before + 60 * 50 * 3; }));
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, WNOHANG), 0) << "the station ended";
  ::kill(child, SIGTERM);
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(eventsText(record).contains(QLatin1String(",end,")));
}

}  // namespace
}  // namespace varendal
