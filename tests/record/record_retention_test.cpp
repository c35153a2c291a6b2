// The record keeps the days and bytes it is given: the oldest whole files go, never an open one,
// each removal told in the events.
#include "record_retention.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "fake_record_clock.h"
#include "record_writer.h"

namespace varendal {
namespace {

RecordFileEntry file(const char* name, int day, int part, bool events, qint64 bytes) {
  return {QString::fromLatin1(name), QDate(2026, 12, day), part, events, bytes};
}

TEST(RecordFileNames, AreTheStationsOwnFilesOnly) {
  const struct {
    const char* name;
    bool ours;
    int day;
    int part;
    bool events;
  } kCases[] = {
      {"varendal-north-2026-12-20.csv", true, 20, 1, false},
      {"varendal-north-2026-12-20-events.csv", true, 20, 1, true},
      {"varendal-north-2026-12-20-3.csv", true, 20, 3, false},
      {"varendal-north-2026-12-20-3-events.csv", true, 20, 3, true},
      // Another station's, whose name begins alike.
      {"varendal-north-2-2026-12-20.csv", false, 0, 0, false},
      {"varendal-northeast-2026-12-20.csv", false, 0, 0, false},
      // Not a name the writer gives.
      {"varendal-north-2026-12-20-1.csv", false, 0, 0, false},
      {"varendal-north-2026-13-40.csv", false, 0, 0, false},
      {"varendal-north-2026-12-20.csv.bak", false, 0, 0, false},
      {"varendal-north-2026-12-20-.csv", false, 0, 0, false},
      {"varendal-north-2026-12-20-events-3.csv", false, 0, 0, false},
      {"varendal-north-2026-12-201.csv", false, 0, 0, false},
      {"varendal-north-26-12-20.csv", false, 0, 0, false},
      {"varendal-north-2026-12-20.CSV", false, 0, 0, false},
      {"notes.csv", false, 0, 0, false},
  };
  for (const auto& c : kCases) {
    const auto entry = parseRecordFileName(QString::fromLatin1(c.name), QStringLiteral("north"));
    ASSERT_EQ(entry.has_value(), c.ours) << c.name;
    if (!entry) continue;
    EXPECT_EQ(entry->date, QDate(2026, 12, c.day)) << c.name;
    EXPECT_EQ(entry->part, c.part) << c.name;
    EXPECT_EQ(entry->events, c.events) << c.name;
  }
}

TEST(RecordRetentionChoice, TakesTheOldestWholeFilesAndNeverAnOpenOne) {
  const std::vector<RecordFileEntry> files{
      file("a", 20, 1, false, 100), file("a-e", 20, 1, true, 10), file("b", 21, 1, false, 100),
      file("b-e", 21, 1, true, 10), file("c", 22, 1, false, 100), file("c2", 22, 2, false, 100),
      file("c-e", 22, 1, true, 10),
  };
  const QStringList open{QStringLiteral("c2"), QStringLiteral("c-e")};
  const QDate today(2026, 12, 22);
  const auto names = [&](const RecordRetention& retention, const QStringList& opened) {
    QStringList removed;
    for (const RecordRemoval& r : filesToRemove(files, retention, today, opened))
      removed << r.file.name;
    return removed;
  };
  const struct {
    RecordRetention retention;
    QStringList removed;
  } kCases[] = {
      {{}, {}},
      // Today and the day before.
      {{2, 0}, {"a", "a-e"}},
      {{1, 0}, {"a", "a-e", "b", "b-e"}},
      // 430 bytes in all: the oldest go until what is left fits.
      {{0, 320}, {"a", "a-e"}},
      {{0, 300}, {"a", "a-e", "b"}},
      // The open files alone are over: everything else goes, they stay.
      {{0, 1}, {"a", "a-e", "b", "b-e", "c"}},
      {{2, 300}, {"a", "a-e", "b"}},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(names(c.retention, open), c.removed)
        << c.retention.keepDays << " days, " << c.retention.keepBytes << " bytes";
  }
  // A file begun after the look was asked for is newer than the open one of its kind: kept.
  EXPECT_EQ(names({0, 1}, {QStringLiteral("b"), QStringLiteral("b-e")}), (QStringList{"a", "a-e"}));
}

TEST(RecordRetentionValues, AreWholeDaysAndGibibytes) {
  EXPECT_EQ(retentionDays(QStringLiteral("7")), 7);
  EXPECT_EQ(retentionBytes(QStringLiteral("0.5")), qint64(1) << 29);
  EXPECT_EQ(retentionBytes(QStringLiteral("20")), qint64(20) << 30);
  for (const char* bad : {"", "0", "-1", "1.5", "x", "36501"})
    EXPECT_EQ(retentionDays(QString::fromLatin1(bad)), std::nullopt) << bad;
  for (const char* bad : {"", "0", "-1", "x", "nan", "inf", "2000000"})
    EXPECT_EQ(retentionBytes(QString::fromLatin1(bad)), std::nullopt) << bad;
}

class RecordRetentionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    ASSERT_TRUE(QDir().mkpath(dir()));
  }
  QString dir() const { return m_dir.filePath(QStringLiteral("record")); }
  void put(const QString& name, qint64 bytes) {
    QFile file(QDir(dir()).filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(QByteArray(bytes, 'x')), bytes);
  }
  QStringList names() const { return QDir(dir()).entryList(QDir::Files, QDir::Name); }
  QList<QByteArray> events(const RecordWriter& writer) const {
    QFile file(writer.eventsPath());
    if (!file.open(QIODevice::ReadOnly)) return {};
    QList<QByteArray> lines = file.readAll().split('\n');
    lines.removeAll(QByteArray());
    return lines;
  }
  void row(RecordWriter& writer) {
    ASSERT_TRUE(writer
                    .writeRow(m_clock.nowMs(), QStringLiteral("/dev/ttyS0"),
                              {2, 32784, 32752, 100, -250, true})
                    .ok);
  }

  QTemporaryDir m_dir;
  // 18:00 local on the 24th.
  FakeRecordClock m_clock{QDateTime(QDate(2026, 12, 24), QTime(10, 0), QTimeZone::utc())};
};

TEST_F(RecordRetentionTest, OldDaysAreRemovedAtTheStartAndEachRemovalIsAnEvent) {
  put(QStringLiteral("varendal-t-2026-12-20.csv"), 1000);
  put(QStringLiteral("varendal-t-2026-12-20-events.csv"), 100);
  put(QStringLiteral("varendal-t-2026-12-23.csv"), 1000);
  put(QStringLiteral("varendal-other-2026-12-01.csv"), 1000);
  put(QStringLiteral("notes.txt"), 10);
  RecordWriter writer(dir(), QStringLiteral("t"), m_clock);
  writer.setRetention({2, 0});
  ASSERT_TRUE(writer.open().ok);
  writer.waitForRetention();
  ASSERT_TRUE(writer.flushIfDue(m_clock.nowMs()).ok);

  EXPECT_EQ(names(),
            (QStringList{"notes.txt", "varendal-other-2026-12-01.csv", "varendal-t-2026-12-23.csv",
                         "varendal-t-2026-12-24-events.csv"}));
  const QList<QByteArray> told = events(writer);
  ASSERT_EQ(told.size(), 3);
  EXPECT_TRUE(
      told[1].endsWith(",removed,varendal-t-2026-12-20.csv (1000 bytes): older than 2 days"))
      << told[1].toStdString();
  EXPECT_TRUE(told[2].contains(",removed,varendal-t-2026-12-20-events.csv (100 bytes)"))
      << told[2].toStdString();
  const auto figures = writer.retentionFigures();
  ASSERT_TRUE(figures);
  EXPECT_EQ(figures->filesRemoved, 2u);
  EXPECT_EQ(figures->bytesRemoved, 1100u);
  // Yesterday's file and today's events file as it stood at the look: its header.
  EXPECT_EQ(figures->bytesKept, 1000u + QByteArray("time_utc,event,detail\n").size());
}

TEST_F(RecordRetentionTest, OverTheBytesTheOldestGoAsNewPartsBeginNeverTheOpenOne) {
  RecordWriter writer(dir(), QStringLiteral("t"), m_clock, 200);
  writer.setRetention({0, 500});
  ASSERT_TRUE(writer.open().ok);
  // Parts of about 200 bytes: the record grows past 500 bytes, and the oldest parts go.
  for (int i = 0; i < 40; ++i) {
    const QString before = writer.recordPath();
    row(writer);
    writer.waitForRetention();
    if (writer.recordPath() == before) continue;
    // A part begun, looked at: within the limit but for the row that began it, or only the
    // open files are left (the events file grows with every removal told and is never
    // removed while open).
    qint64 total = 0;
    for (const QString& name : names()) total += QFileInfo(QDir(dir()).filePath(name)).size();
    const QStringList left = names();
    const bool onlyOpen = left.size() == 2 &&
                          left.contains(QFileInfo(writer.recordPath()).fileName()) &&
                          left.contains(QFileInfo(writer.eventsPath()).fileName());
    ASSERT_TRUE(total <= 500 + 70 || onlyOpen) << total << ": " << left.join(u' ').toStdString();
    ASSERT_TRUE(writer.flushIfDue(m_clock.nowMs()).ok);
    ASSERT_TRUE(QFileInfo::exists(writer.recordPath()));
    ASSERT_TRUE(QFileInfo::exists(writer.eventsPath()));
  }
  const auto figures = writer.retentionFigures();
  ASSERT_TRUE(figures);
  EXPECT_GT(figures->filesRemoved, 0u);
  EXPECT_EQ(events(writer).count(), qsizetype(1 + figures->filesRemoved));
  EXPECT_FALSE(names().contains(QStringLiteral("varendal-t-2026-12-24.csv")));
}

TEST_F(RecordRetentionTest, AtMidnightTheDayThatIsNoLongerKeptGoes) {
  RecordWriter writer(dir(), QStringLiteral("t"), m_clock);
  writer.setRetention({1, 0});
  ASSERT_TRUE(writer.open().ok);
  row(writer);
  // 00:00:01 local on the 25th.
  m_clock.setNowMs(
      QDateTime(QDate(2026, 12, 24), QTime(16, 0, 1), QTimeZone::utc()).toMSecsSinceEpoch());
  row(writer);
  writer.waitForRetention();
  ASSERT_TRUE(writer.flushIfDue(m_clock.nowMs()).ok);
  EXPECT_EQ(names(),
            (QStringList{"varendal-t-2026-12-25-events.csv", "varendal-t-2026-12-25.csv"}));
  EXPECT_EQ(events(writer).size(), 3) << events(writer).join('\n').toStdString();
}

}  // namespace
}  // namespace varendal
