#include "record_writer.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "fake_record_clock.h"
#include "scoped_locale.h"
#include "system_text.h"

namespace varendal {
namespace {

const QString kPort = QStringLiteral("/dev/ttyS0");
// Spelled out here instead of taken from the writer's own constant, so a changed column name or
// order fails these tests.
const QByteArray kHeader = "time_utc,port,address,x_deg,y_deg,x_raw,y_raw,check,n\n";
const QByteArray kEventsHeader = "time_utc,event,detail\n";

// 10:00 UTC is 18:00 on the test clock's local date.
QDateTime utc(int day, int hour, int minute = 0, int second = 0, int ms = 0) {
  return QDateTime(QDate(2026, 12, day), QTime(hour, minute, second, ms), QTimeZone::utc());
}

// A file that cannot be opened gives a marker text, so a comparison fails visibly instead of
// taking a missing file for an empty one.
QByteArray bytesOf(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return "<missing>";
  return file.readAll();
}

// Text ending in a newline splits into one empty piece too many, which is dropped. A last line
// without its newline stays in the list, and a missing file gives the single line "<missing>".
QList<QByteArray> linesOf(const QString& path) {
  QList<QByteArray> lines = bytesOf(path).split('\n');
  if (!lines.isEmpty() && lines.back().isEmpty()) lines.pop_back();
  return lines;
}

class RecordWriterTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

  // This folder does not exist when a test begins; the writer has to make it, unless writeFile()
  // made it first.
  QString dir() const { return m_dir.filePath(QStringLiteral("record")); }
  QString path(const QString& name) const { return dir() + QLatin1Char('/') + name; }
  QStringList entries() const {
    // Sorted by name, and '-' sorts before '.', so "…-24-2.csv" and "…-24-events.csv" come ahead
    // of "…-24.csv" in the expected lists.
    return QDir(dir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System,
                                 QDir::Name);
  }
  // A failed ASSERT leaves only this helper; the calling test runs on with the failure recorded.
  void writeFile(const QString& name, const QByteArray& bytes) {
    ASSERT_TRUE(QDir().mkpath(dir()));
    QFile file(path(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
  }
  // A row at the clock's now.
  RecordStatus row(RecordWriter& writer, std::int32_t xCenti = 100) {
    // The clock is not moved here, so rows written back to back carry the same time stamp and
    // differ only in their number. The angles are in hundredths: 100 is written as 1.00 and -250
    // as -2.50.
    return writer.writeRow(m_clock.nowMs(), kPort, {2, 32784, 32752, xCenti, -250, true});
  }

  QTemporaryDir m_dir;
  FakeRecordClock m_clock{utc(24, 10, 0, 0, 20)};
};

TEST_F(RecordWriterTest, HeaderAndRowAreTheseBytesWhateverTheLocale) {
  const QLocale before;
  // German writes 1,00 with a comma, which would split the angle into two fields; the bytes must
  // not follow the default locale.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  RecordWriter writer(dir(), QStringLiteral("north-1"), m_clock);
  ASSERT_TRUE(writer.writeEvent(RecordEvent::Start).ok);
  ASSERT_TRUE(row(writer).ok);
  // The default locale is shared by the whole process, so it is put back before the later tests
  // run.
  QLocale::setDefault(before);
  EXPECT_EQ(writer.recordPath(), path(QStringLiteral("varendal-north-1-2026-12-24.csv")));
  EXPECT_EQ(writer.eventsPath(), path(QStringLiteral("varendal-north-1-2026-12-24-events.csv")));
  EXPECT_EQ(bytesOf(writer.recordPath()),
            kHeader + "2026-12-24T10:00:00.020Z,/dev/ttyS0,2,1.00,-2.50,32784,32752,ok,1\n");
  EXPECT_EQ(bytesOf(writer.eventsPath()), kEventsHeader + "2026-12-24T10:00:00.020Z,start,\n");
}

TEST_F(RecordWriterTest, EventsTellWhatHappenedAroundTheRows) {
  RecordWriter writer(dir(), QStringLiteral("st"), m_clock);
  const struct {
    RecordEvent kind;
    QString detail;
  } events[] = {{RecordEvent::Opened, "/dev/ttyUSB0"},
                {RecordEvent::Command, QString::fromStdString(commandDetail(0xA1))},
                {RecordEvent::LogFailed, "No space left on device"},
                {RecordEvent::Lost, "/dev/ttyUSB0"},
                {RecordEvent::Reconnected, "/dev/ttyUSB0"},
                {RecordEvent::Closed, "/dev/a,b"},
                {RecordEvent::End, ""}};
  for (const auto& e : events) {
    ASSERT_TRUE(writer.writeEvent(e.kind, e.detail).ok);
    // One millisecond per event gives each line its own stamp, .020 to .026, which shows that the
    // time is taken at each call.
    m_clock.advanceMs(1);
  }
  const QList<QByteArray> expected{"time_utc,event,detail",
                                   "2026-12-24T10:00:00.020Z,opened,/dev/ttyUSB0",
                                   "2026-12-24T10:00:00.021Z,command,A1",
                                   "2026-12-24T10:00:00.022Z,log_failed,No space left on device",
                                   "2026-12-24T10:00:00.023Z,lost,/dev/ttyUSB0",
                                   "2026-12-24T10:00:00.024Z,reconnected,/dev/ttyUSB0",
                                   "2026-12-24T10:00:00.025Z,closed,\"/dev/a,b\"",
                                   "2026-12-24T10:00:00.026Z,end,"};
  // Read without closing the writer first: an event has to be in the file once writeEvent() has
  // returned.
  EXPECT_EQ(linesOf(writer.eventsPath()), expected);
  // No rows, no record file.
  EXPECT_EQ(entries(), QStringList{QStringLiteral("varendal-st-2026-12-24-events.csv")});
}

// Local midnight of the 25th is 16:00 UTC on the 24th.
TEST_F(RecordWriterTest, LocalMidnightBeginsNewFiles) {
  RecordWriter writer(dir(), QStringLiteral("st"), m_clock);
  // The last millisecond of the local 24th, 23:59:59.999 at eight hours ahead of UTC; the next
  // stamp used is 00:00 on the 25th.
  m_clock.setNowMs(utc(24, 15, 59, 59, 999).toMSecsSinceEpoch());
  ASSERT_TRUE(row(writer).ok);
  ASSERT_TRUE(writer.writeEvent(RecordEvent::Command, QStringLiteral("A0")).ok);
  m_clock.setNowMs(utc(24, 16).toMSecsSinceEpoch());
  ASSERT_TRUE(row(writer).ok);
  ASSERT_TRUE(writer.writeEvent(RecordEvent::Command, QStringLiteral("A1")).ok);
  ASSERT_TRUE(writer.close().ok);
  EXPECT_EQ(entries(),
            (QStringList{"varendal-st-2026-12-24-events.csv", "varendal-st-2026-12-24.csv",
                         "varendal-st-2026-12-25-events.csv", "varendal-st-2026-12-25.csv"}));
  EXPECT_EQ(linesOf(path("varendal-st-2026-12-24.csv")).value(1),
            "2026-12-24T15:59:59.999Z,/dev/ttyS0,2,1.00,-2.50,32784,32752,ok,1");
  // The new day's file starts with its own header, but its row is number 2: numbering does not
  // start again with the day. The time stamp stays in UTC and so still says the 24th.
  EXPECT_EQ(
      linesOf(path("varendal-st-2026-12-25.csv")),
      (QList<QByteArray>{kHeader.chopped(1),
                         "2026-12-24T16:00:00.000Z,/dev/ttyS0,2,1.00,-2.50,32784,32752,ok,2"}));
  EXPECT_EQ(linesOf(path("varendal-st-2026-12-24-events.csv")).value(1),
            "2026-12-24T15:59:59.999Z,command,A0");
  EXPECT_EQ(linesOf(path("varendal-st-2026-12-25-events.csv")).value(1),
            "2026-12-24T16:00:00.000Z,command,A1");
}

TEST_F(RecordWriterTest, FilePassingTheSizeLimitGoesOnInTheNextPart) {
  // Counted with its newline: 24 bytes of time, 11 for the port with its comma, and 31 for the
  // rest. From number 10 on a row is a byte longer, so this sum holds only for the first nine.
  const qint64 rowBytes = 66;  // a row numbered below 10
  // The header has 54 bytes, so the limit is 54 + 132 = 186. Two rows fill the file exactly, and a
  // third would take it to 252.
  RecordWriter writer(dir(), QStringLiteral("st"), m_clock, kHeader.size() + 2 * rowBytes);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(row(writer).ok);
  EXPECT_EQ(entries(), (QStringList{"varendal-st-2026-12-24-2.csv", "varendal-st-2026-12-24-3.csv",
                                    "varendal-st-2026-12-24.csv"}));
  const auto numbers = [&](const QString& name) {
    QList<QByteArray> ns;
    const QList<QByteArray> lines = linesOf(path(name));
    // EXPECT and not ASSERT, as ASSERT can only be used in a function that returns void, and this
    // one returns the numbers.
    EXPECT_EQ(lines.value(0), kHeader.chopped(1)) << name.toStdString();
    for (qsizetype i = 1; i < lines.size(); ++i) ns << lines[i].split(',').back();
    return ns;
  };
  EXPECT_EQ(numbers("varendal-st-2026-12-24.csv"), (QList<QByteArray>{"1", "2"}));
  EXPECT_EQ(numbers("varendal-st-2026-12-24-2.csv"), (QList<QByteArray>{"3", "4"}));
  EXPECT_EQ(numbers("varendal-st-2026-12-24-3.csv"), (QList<QByteArray>{"5"}));
  // A file may reach the limit exactly; only a row that would go past it begins the next part.
  EXPECT_EQ(QFileInfo(path("varendal-st-2026-12-24.csv")).size(), kHeader.size() + 2 * rowBytes);
}

TEST_F(RecordWriterTest, LimitBelowOneRowStillWritesARowPerPart) {
  // Even the header alone is longer than 10 bytes. Each part must still take one row, or no part
  // would ever be big enough and nothing could be written.
  RecordWriter writer(dir(), QStringLiteral("st"), m_clock, 10);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(row(writer).ok);
  EXPECT_EQ(entries().size(), 3);
  EXPECT_EQ(linesOf(path("varendal-st-2026-12-24-3.csv")).size(), 2);
}

TEST_F(RecordWriterTest, FilesLeftByAnEarlierRunAreNeverTouched) {
  // Together these leave no part number from 1 to 4 free: the plain name stands for 1, an events
  // file holds 2, a dangling link 3 and a record file 4.
  writeFile("varendal-st-2026-12-24.csv", "older record\n");
  writeFile("varendal-st-2026-12-24-2-events.csv", "older events\n");
  writeFile("varendal-st-2026-12-24-4.csv", "older part\n");
  // QFile::exists() follows links and says false for this one, so a test for existence alone would
  // take number 3 as free.
  ASSERT_TRUE(QFile::link(path("gone"), path("varendal-st-2026-12-24-3.csv")));  // dangling
  // Room for the header and one row, so the second row has to look for another free number.
  RecordWriter writer(dir(), QStringLiteral("st"), m_clock, kHeader.size() + 66);
  ASSERT_TRUE(writer.writeEvent(RecordEvent::Start).ok);
  ASSERT_TRUE(row(writer).ok);
  ASSERT_TRUE(row(writer).ok);
  // An events file avoids numbers held by record files too: 4 is taken only by a record part, yet
  // the events go to 5.
  EXPECT_EQ(writer.eventsPath(), path("varendal-st-2026-12-24-5-events.csv"));
  EXPECT_EQ(bytesOf(path("varendal-st-2026-12-24-5.csv")).count('\n'), 2);
  EXPECT_EQ(bytesOf(path("varendal-st-2026-12-24-6.csv")).count('\n'), 2);
  EXPECT_EQ(bytesOf(path("varendal-st-2026-12-24.csv")), "older record\n");
  EXPECT_EQ(bytesOf(path("varendal-st-2026-12-24-2-events.csv")), "older events\n");
  EXPECT_EQ(bytesOf(path("varendal-st-2026-12-24-4.csv")), "older part\n");
  // Opening the link for writing would have made its target, so the target's absence shows that
  // the link was left alone.
  EXPECT_FALSE(QFile::exists(path("gone")));
  // Number 2 was held only by an events file, and the record must not share it with that earlier
  // run.
  EXPECT_FALSE(QFile::exists(path("varendal-st-2026-12-24-2.csv")));
}

TEST_F(RecordWriterTest, FilesAreSyncedAtMostOnceASecond) {
  RecordWriter writer(dir(), QStringLiteral("st"), m_clock);
  for (int i = 0; i < 10; ++i) {  // 0 .. 900 ms
    ASSERT_TRUE(row(writer).ok);
    m_clock.advanceMs(100);
  }
  EXPECT_EQ(writer.syncCount(), 0u);
  // The tenth row was at 900 ms and the loop then moved the clock on once more, so this row comes
  // a full second after the first.
  ASSERT_TRUE(row(writer).ok);  // at 1000 ms
  EXPECT_EQ(writer.syncCount(), 1u);
  m_clock.advanceMs(500);
  ASSERT_TRUE(row(writer).ok);
  // The last sync was at 1000 ms and this is 1999 ms, one short of a second. The next step makes
  // it 2000 ms, and flushIfDue() then syncs the row of 1500 ms with no new row to set it off.
  m_clock.advanceMs(499);
  ASSERT_TRUE(writer.flushIfDue(m_clock.nowMs()).ok);
  EXPECT_EQ(writer.syncCount(), 1u);
  m_clock.advanceMs(1);
  ASSERT_TRUE(writer.flushIfDue(m_clock.nowMs()).ok);
  EXPECT_EQ(writer.syncCount(), 2u);
  // Nothing written since: no call.
  m_clock.advanceMs(3000);
  ASSERT_TRUE(writer.flushIfDue(m_clock.nowMs()).ok);
  EXPECT_EQ(writer.syncCount(), 2u);
  // Close syncs what is left, here the new events file.
  ASSERT_TRUE(writer.writeEvent(RecordEvent::End).ok);
  // Three seconds have passed since the last sync, yet the first write to the new events file does
  // not cause one; that is left to close().
  EXPECT_EQ(writer.syncCount(), 2u);
  ASSERT_TRUE(writer.close().ok);
  EXPECT_EQ(writer.syncCount(), 3u);
}

TEST_F(RecordWriterTest, RotationSyncsTheFileItLeaves) {
  // With this limit each row gets a part of its own, so the second row already makes the writer
  // leave a file.
  RecordWriter writer(dir(), QStringLiteral("st"), m_clock, 10);
  ASSERT_TRUE(row(writer).ok);
  EXPECT_EQ(writer.syncCount(), 0u);
  ASSERT_TRUE(row(writer).ok);
  // The clock has not moved, so this sync comes from leaving the first part and not from the
  // one-second rule.
  EXPECT_EQ(writer.syncCount(), 1u);
  m_clock.setNowMs(utc(25, 10).toMSecsSinceEpoch());
  ASSERT_TRUE(row(writer).ok);
  // The part left at midnight, then the new day's file, as a day is more than a second.
  EXPECT_EQ(writer.syncCount(), 3u);
}

// The folder is replaced by a plain file, then comes back: the rows in between fail with the
// system's words, keep their numbers, and the loss is told once writing works again.
TEST_F(RecordWriterTest, RecordResumesAfterItsFolderWasGoneAndTellsTheLoss) {
  RecordWriter writer(dir(), QStringLiteral("st"), m_clock);
  ASSERT_TRUE(writer.writeEvent(RecordEvent::Start).ok);
  ASSERT_TRUE(row(writer).ok);
  ASSERT_TRUE(QDir(dir()).removeRecursively());
  QFile plain(dir());
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.close();
  for (int i = 0; i < 2; ++i) {
    m_clock.advanceMs(20);
    const RecordStatus status = row(writer);
    EXPECT_FALSE(status.ok);
    EXPECT_EQ(status.shortText, QStringLiteral("记录写入失败"));
    EXPECT_TRUE(status.detail.contains(QLatin1String("Not a directory")))
        << status.detail.toStdString();
  }
  EXPECT_EQ(writer.rowsLost(), 2u);
  EXPECT_EQ(writer.nextNumber(), 4u);
  ASSERT_TRUE(QFile::remove(dir()));
  m_clock.advanceMs(20);
  const RecordStatus back = row(writer);
  ASSERT_TRUE(back.ok) << back.detail.toStdString();
  EXPECT_EQ(writer.rowsLost(), 0u);
  // Without an event loop nothing showed that row 1 came before the removal: it is carried
  // on with its bytes.
  const QList<QByteArray> rows = linesOf(writer.recordPath());
  ASSERT_EQ(rows.size(), 3);
  EXPECT_EQ(rows[1], "2026-12-24T10:00:00.020Z,/dev/ttyS0,2,1.00,-2.50,32784,32752,ok,1");
  EXPECT_EQ(rows[2], "2026-12-24T10:00:00.080Z,/dev/ttyS0,2,1.00,-2.50,32784,32752,ok,4");
  // The start event went with the folder as row 1 did, and is carried on the same way.
  const QList<QByteArray> events = linesOf(writer.eventsPath());
  ASSERT_EQ(events.size(), 4);
  EXPECT_EQ(events[1], "2026-12-24T10:00:00.020Z,start,");
  EXPECT_TRUE(events[2].startsWith("2026-12-24T10:00:00.040Z,record_failed,")) << events[2].data();
  EXPECT_EQ(events[3], "2026-12-24T10:00:00.080Z,rows_lost,2");
}

// Removing the folder while a file is open would let every later row vanish unseen. Without
// an event loop the writer looks before every row; row 1, which no look showed to be older
// than the removal, is carried on.
TEST_F(RecordWriterTest, RemovedFolderIsMadeAgainAndTheRemovalTold) {
  RecordWriter writer(dir(), QStringLiteral("st"), m_clock);
  ASSERT_TRUE(row(writer).ok);
  ASSERT_TRUE(QDir(dir()).removeRecursively());
  ASSERT_TRUE(row(writer).ok);
  ASSERT_TRUE(row(writer).ok);
  EXPECT_EQ(writer.rowsLost(), 0u);
  const QList<QByteArray> rows = linesOf(writer.recordPath());
  ASSERT_EQ(rows.size(), 4);
  EXPECT_EQ(rows[1].split(',').back(), "1");
  EXPECT_EQ(rows[2].split(',').back(), "2");
  EXPECT_EQ(rows[3].split(',').back(), "3");
  const QList<QByteArray> events = linesOf(writer.eventsPath());
  ASSERT_EQ(events.size(), 2);
  EXPECT_TRUE(events[1].contains("record_failed")) << events[1].data();
  EXPECT_TRUE(events[1].contains("removed while being written")) << events[1].data();
}

// open() is the start's check: the folder made and today's events file in it, and the record
// file still made at the first row.
TEST_F(RecordWriterTest, OpenMakesTheFolderAndTheDaysEventsFile) {
  // Neither "a" nor its parent exists yet, so open() has to make the whole path and not just the
  // last folder.
  RecordWriter writer(path("a/b"), QStringLiteral("st"), m_clock);
  const RecordStatus opened = writer.open();
  ASSERT_TRUE(opened.ok) << opened.detail.toStdString();
  const QString events = path("a/b/varendal-st-2026-12-24-events.csv");
  EXPECT_EQ(writer.eventsPath(), events);
  EXPECT_EQ(bytesOf(events), kEventsHeader);
  // An empty path means that no record file has been made so far.
  EXPECT_TRUE(writer.recordPath().isEmpty());
  ASSERT_TRUE(writer.open().ok) << "a second open changes nothing";
  ASSERT_TRUE(writer.writeEvent(RecordEvent::Start).ok);
  ASSERT_TRUE(row(writer).ok);
  // A single header followed by the start event shows that the second open() neither made another
  // file nor wrote the header again.
  EXPECT_EQ(linesOf(events),
            (QList<QByteArray>{kEventsHeader.chopped(1), "2026-12-24T10:00:00.020Z,start,"}));
  EXPECT_EQ(QDir(path("a/b")).entryList(QDir::Files).size(), 2);
}

TEST_F(RecordWriterTest, OpenTellsWhyTheFolderCannotBeMade) {
  writeFile("blocker", "a plain file");
  const struct {
    const char* name;
    QString folder;
    int error;
  } cases[] = {
      {"a plain file on the way", path("blocker/sub"), ENOTDIR},
      {"a name too long", path(QString(300, u'n')), ENAMETOOLONG},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordWriter writer(c.folder, QStringLiteral("st"), m_clock);
    const RecordStatus status = writer.open();
    EXPECT_FALSE(status.ok);
    EXPECT_EQ(status.shortText, QStringLiteral("记录写入失败"));
    // The detail names the folder that was asked for, followed by the system's words for the
    // error.
    EXPECT_EQ(status.detail.toStdString(),
              QStringLiteral("%1: %2").arg(c.folder, systemMessage(c.error)).toStdString());
    // Only rows count as lost, and none was tried here.
    EXPECT_EQ(writer.rowsLost(), 0u);
  }
  // A failed open() leaves nothing behind in the parent folder.
  EXPECT_EQ(entries(), QStringList{QStringLiteral("blocker")});
}

TEST_F(RecordWriterTest, FolderThatCannotBeMadeFailsEveryRowAndCountsIt) {
  writeFile("blocker", "a plain file");
  RecordWriter writer(path("blocker/sub"), QStringLiteral("st"), m_clock);
  // open() is not called first, so the writes themselves must report the failure. The failed event
  // is not part of the count below, which stays at the three rows.
  EXPECT_FALSE(writer.writeEvent(RecordEvent::Start).ok);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(row(writer).ok);
  EXPECT_EQ(writer.rowsLost(), 3u);
  EXPECT_EQ(writer.nextNumber(), 4u);
  EXPECT_TRUE(QFileInfo(path("blocker")).isFile());
}

// Under a GBK locale the system's words come in GBK; they must reach the status line whole.
TEST_F(RecordWriterTest, TheSystemsWordsAreInTheLocalesLanguage) {
  const ScopedLocale gbk(kGbkLocale);
  // Not every machine has this locale installed; without it there is nothing to test, so the test
  // is skipped and does not fail.
  if (!gbk.ok()) GTEST_SKIP() << kGbkMissing;
  writeFile("blocker", "a plain file");
  const QString folder = path("blocker/sub");
  RecordWriter writer(folder, QStringLiteral("st"), m_clock);
  const RecordStatus status = row(writer);
  ASSERT_FALSE(status.ok);
  EXPECT_EQ(status.detail.toStdString(),
            QStringLiteral("%1: %2").arg(folder, systemMessage(ENOTDIR)).toStdString());
  // The expected text above comes through systemMessage() as well, so damage there could be the
  // same on both sides. A replacement character would give it away.
  EXPECT_FALSE(status.detail.contains(QChar::ReplacementCharacter));
  EXPECT_EQ(fileFailureText(path("a.csv"), ENOSPC).toStdString(),
            QStringLiteral("%1: %2").arg(path("a.csv"), systemMessage(ENOSPC)).toStdString());
}

// The file may grow by only a few bytes: the row cannot be written whole and is cut off, so
// the file still ends with a whole row. Once the limit is lifted the same file goes on and
// the loss is told. The limit is set in a child process, one started afresh since the
// writer has a thread of its own for the syncs.
using RecordWriterDeathTest = RecordWriterTest;
TEST_F(RecordWriterDeathTest, RowWrittenInPartIsCutOffAndTheSameFileGoesOn) {
  // In this style the child runs the program again and repeats the test up to EXPECT_EXIT, so it
  // has its own folder, writer and first row.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  RecordWriter writer(dir(), QStringLiteral("st"), m_clock);
  ASSERT_TRUE(row(writer).ok);
  const QString recordPath = writer.recordPath();
  const QByteArray before = bytesOf(recordPath);
  // The file has 54 + 66 = 120 bytes and may grow to 130, so only 10 of the next row's 66 bytes
  // fit. SIGXFSZ is ignored because it would otherwise end the process before the write could
  // return its error. The failed row uses up number 2, so the row after the limit is lifted is
  // number 3 in the same file. The checks are gathered into the exit code, as that is what the
  // parent sees.
  EXPECT_EXIT(
      {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        const rlim_t unlimited = limit.rlim_cur;
        limit.rlim_cur = static_cast<rlim_t>(before.size() + 10);
        setrlimit(RLIMIT_FSIZE, &limit);
        const RecordStatus status = row(writer);
        const bool cut = bytesOf(recordPath) == before;
        const bool counted = writer.rowsLost() == 1 && writer.nextNumber() == 3;
        limit.rlim_cur = unlimited;
        setrlimit(RLIMIT_FSIZE, &limit);
        const bool back = row(writer).ok && writer.recordPath() == recordPath &&
                          bytesOf(recordPath).startsWith(before) &&
                          bytesOf(recordPath).endsWith(",ok,3\n") &&
                          linesOf(writer.eventsPath()).back().endsWith(",rows_lost,1");
        const bool passed = !status.ok && !status.detail.isEmpty() && cut && counted && back;
        m_dir.remove();  // the child's own folder, left otherwise by _Exit
        std::_Exit(passed ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace varendal
