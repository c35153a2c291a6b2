// A station's run id never repeats: kept in its state directory, always past the last one,
// the start time when that is later.
#include "run_id.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace varendal {
namespace {

void keep(const QString& path, const QByteArray& text) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(text);
}

TEST(RunId, EachIsGreaterThanTheLastAndTheClockWhenThatIsLater) {
  constexpr std::int64_t kNow = 1798106400000;
  const struct {
    const char* what;
    QByteArray kept;  // empty: no file
    std::int64_t now;
    std::int64_t run;
  } cases[] = {
      {"the first run takes the clock", {}, kNow, kNow},
      {"a clock past the last run", "1000\n", kNow, kNow},
      {"the clock set back to the same time", QByteArray::number(qint64(kNow)) + '\n', kNow,
       kNow + 1},
      {"the clock set back a year", QByteArray::number(qint64(kNow)) + '\n',
       kNow - 365LL * 86400000, kNow + 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QTemporaryDir dir;
    if (!c.kept.isEmpty()) keep(runIdFile(dir.path()), c.kept);
    const RunIdTake taken = takeRunId(dir.path(), c.now);
    EXPECT_TRUE(taken.error.isEmpty()) << taken.error.toStdString();
    EXPECT_EQ(taken.run, c.run);
    // Kept for the next start.
    EXPECT_EQ(takeRunId(dir.path(), c.now).run, c.run + 1);
  }
}

TEST(RunId, AKeptIdThatCannotBeReadIsToldNotGuessed) {
  QTemporaryDir dir;
  keep(runIdFile(dir.path()), "garbage");
  const RunIdTake taken = takeRunId(dir.path(), 5);
  EXPECT_EQ(taken.run, 0);
  EXPECT_TRUE(taken.error.contains(runIdFile(dir.path()))) << taken.error.toStdString();
}

}  // namespace
}  // namespace varendal
