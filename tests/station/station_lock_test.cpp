#include "station_lock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "station_config.h"

namespace varendal {
namespace {

TEST(StationLock, ASecondTakeFailsAndNamesTheHoldersStationAndPid) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("state/north-pier.lock"));
  StationLock::Take first = StationLock::take(path, QStringLiteral("north-pier"));
  ASSERT_TRUE(first.lock) << first.error.toStdString();
  EXPECT_TRUE(first.error.isEmpty());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), QByteArray::number(::getpid()) + " north-pier\n");

  // An flock on a file opened anew conflicts also within one process.
  const StationLock::Take second = StationLock::take(path, QStringLiteral("north-pier"));
  EXPECT_FALSE(second.lock);
  EXPECT_EQ(second.error,
            QStringLiteral("station north-pier is running already (pid %1), holding %2")
                .arg(::getpid())
                .arg(path));

  // Let go of, it is taken again.
  first.lock.reset();
  const StationLock::Take again = StationLock::take(path, QStringLiteral("north-pier"));
  EXPECT_TRUE(again.lock) << again.error.toStdString();
}

TEST(StationLock, StationsOfOtherNamesShareTheStateDirectory) {
  QTemporaryDir dir;
  StationConfig s;
  s.name = QStringLiteral("s");
  s.recordDirectory = dir.filePath(QStringLiteral("rec"));
  StationConfig t = s;
  t.name = QStringLiteral("t");
  resolveStationConfig(s);
  resolveStationConfig(t);
  EXPECT_EQ(s.stateDirectory, t.stateDirectory);
  EXPECT_NE(stationLockPath(s), stationLockPath(t));
  const StationLock::Take first = StationLock::take(stationLockPath(s), s.name);
  const StationLock::Take second = StationLock::take(stationLockPath(t), t.name);
  EXPECT_TRUE(first.lock) << first.error.toStdString();
  EXPECT_TRUE(second.lock) << second.error.toStdString();
  // The refusal of a second s names s, whoever asks.
  const StationLock::Take third = StationLock::take(stationLockPath(s), s.name);
  EXPECT_TRUE(third.error.startsWith(
      QStringLiteral("station s is running already (pid %1)").arg(::getpid())))
      << third.error.toStdString();
}

TEST(StationLock, ADirectoryThatCannotBeMadeIsSaid) {
  QTemporaryDir dir;
  QFile blocker(dir.filePath(QStringLiteral("state")));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  const QString state = dir.filePath(QStringLiteral("state/x"));
  const StationLock::Take taken =
      StationLock::take(state + QStringLiteral("/x.lock"), QStringLiteral("x"));
  EXPECT_FALSE(taken.lock);
  // With the system's words after it.
  EXPECT_TRUE(
      taken.error.startsWith(QStringLiteral("cannot make the state directory %1: ").arg(state)))
      << taken.error.toStdString();
}

}  // namespace
}  // namespace varendal
