/*
 * Tries the lock that keeps one station from running twice. Taking it makes the state directory,
 * locks a file there that holds the pid, and gives back either a lock or an error text. The lock
 * lasts as long as the returned object holds it, so the order of taking, failing, letting go and
 * taking again matters.
 */
#include "station_lock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace varendal {
namespace {

TEST(StationLock, ASecondTakeFailsAndNamesTheHoldersPid) {
  QTemporaryDir dir;
  // The parent directory is missing as well, so the take has to make the whole path.
  const QString state = dir.filePath(QStringLiteral("state/north-pier"));
  StationLock::Take first = StationLock::take(state, QStringLiteral("north-pier"));
  ASSERT_TRUE(first.lock) << first.error.toStdString();
  EXPECT_TRUE(first.error.isEmpty());
  const QString path = QDir(state).filePath(QLatin1String(StationLock::kFileName));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), QByteArray::number(::getpid()) + '\n');

  // An flock on a file opened anew conflicts also within one process.
  const StationLock::Take second = StationLock::take(state, QStringLiteral("north-pier"));
  EXPECT_FALSE(second.lock);
  EXPECT_EQ(second.error,
            QStringLiteral("station north-pier is running already (pid %1), holding %2")
                .arg(::getpid())
                .arg(path));

  // Let go of, it is taken again.
  first.lock.reset();
  const StationLock::Take again = StationLock::take(state, QStringLiteral("north-pier"));
  EXPECT_TRUE(again.lock) << again.error.toStdString();
}

TEST(StationLock, ADirectoryThatCannotBeMadeIsSaid) {
  QTemporaryDir dir;
  // A regular file stands where a parent directory is needed, so making the path fails whatever
  // rights the test runs with.
  QFile blocker(dir.filePath(QStringLiteral("state")));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  const QString state = dir.filePath(QStringLiteral("state/x"));
  const StationLock::Take taken = StationLock::take(state, QStringLiteral("x"));
  EXPECT_FALSE(taken.lock);
  // With the system's words after it.
  EXPECT_TRUE(
      taken.error.startsWith(QStringLiteral("cannot make the state directory %1: ").arg(state)))
      << taken.error.toStdString();
}

}  // namespace
}  // namespace varendal
