/*
 * Checks how log files are named: the working name, the dated final name built from the clock
 * texts, and the numbering that avoids names already taken. The first two are tested as plain
 * text, the last against files in a temporary directory.
 */
#include "log_names.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace varendal {
namespace {

struct NameCase {
  ClockTexts clock;
  const char* name;
};
// For "1:5" the first two characters are "1:" and the last two ":5"; each colon becomes "-", which
// gives "1-.-5". A single character serves as both hour and minute.
const NameCase kNames[] = {
    {{"2026-12-22", "14:05"}, "倾角数据记录 2026-12-22 14.05.txt"},
    {{"", ""}, "倾角数据记录  ..txt"},
    // A slash in a short date would name a folder; it becomes "-".
    {{"2026/12/22", "14:05"}, "倾角数据记录 2026-12-22 14.05.txt"},
    {{"22.12.2026", "09:30"}, "倾角数据记录 22.12.2026 09.30.txt"},
    {{"a\\b:c*d?e\"f<g>h|i\tj\x7Fk", "14:05"}, "倾角数据记录 a-b-c-d-e-f-g-h-i-j-k 14.05.txt"},
    // Hour and minute are the first and last two characters, whatever the time text holds.
    {{"d", "1:5"}, "倾角数据记录 d 1-.-5.txt"},
    {{"d", "7"}, "倾角数据记录 d 7.7.txt"},
};

TEST(LogNames, FinalNameCarriesDateHourAndMinute) {
  for (const auto& c : kNames) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(finalLogName(c.clock), QString::fromUtf8(c.name));
  }
}

TEST(LogNames, WorkingNamesAreNumberedFromTheSecond) {
  EXPECT_EQ(workingLogName(), QStringLiteral("倾角数据记录.txt"));
  // Number 1 is the plain name, so the first numbered name carries a 2.
  EXPECT_EQ(workingLogName(1), QStringLiteral("倾角数据记录.txt"));
  EXPECT_EQ(workingLogName(2), QStringLiteral("倾角数据记录 (2).txt"));
  EXPECT_EQ(workingLogName(12), QStringLiteral("倾角数据记录 (12).txt"));
}

class FreeLogNameTest : public ::testing::Test {
 protected:
  void touch(const QString& name) {
    QFile file(m_dir.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  QString freeName(const QString& name) { return freeLogName(m_dir.path(), name); }

  QTemporaryDir m_dir;
};

TEST_F(FreeLogNameTest, FreeNameStays) {
  EXPECT_EQ(freeName(QStringLiteral("a 14.05.txt")), QStringLiteral("a 14.05.txt"));
}

TEST_F(FreeLogNameTest, TakenNameGetsTheFirstFreeNumber) {
  touch(QStringLiteral("a 14.05.txt"));
  // The number goes before the last dot, so the dot inside 14.05 does not count as the start of
  // the suffix.
  EXPECT_EQ(freeName(QStringLiteral("a 14.05.txt")), QStringLiteral("a 14.05 (2).txt"));
  touch(QStringLiteral("a 14.05 (2).txt"));
  // Number 4 is taken but 3 is not: the first gap is used, not the number after the highest.
  touch(QStringLiteral("a 14.05 (4).txt"));
  EXPECT_EQ(freeName(QStringLiteral("a 14.05.txt")), QStringLiteral("a 14.05 (3).txt"));
}

TEST_F(FreeLogNameTest, DanglingLinkTakesItsName) {
  // The link's target does not exist, and a check that follows links would call the name free
  // although the directory entry is there.
  ASSERT_TRUE(
      QFile::link(m_dir.filePath(QStringLiteral("gone")), m_dir.filePath(QStringLiteral("a.txt"))));
  EXPECT_EQ(freeName(QStringLiteral("a.txt")), QStringLiteral("a (2).txt"));
}

TEST_F(FreeLogNameTest, NameWithoutSuffixGetsNumberAtItsEnd) {
  touch(QStringLiteral("a"));
  EXPECT_EQ(freeName(QStringLiteral("a")), QStringLiteral("a (2)"));
}

}  // namespace
}  // namespace varendal
