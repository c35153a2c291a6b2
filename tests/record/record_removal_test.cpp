// A record file removed while it is written: the removal is heard through the event loop, not
// looked for before every row, and the rows it took after its name was gone go on into the
// new file with their bytes, never doubled. fstat is counted in this test program.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>

#include "fake_record_clock.h"
#include "record_writer.h"

namespace {
std::atomic<int> g_fstats{0};
}  // namespace

extern "C" int fstat(int fd, struct stat* st) {
  static const auto real = reinterpret_cast<int (*)(int, struct stat*)>(dlsym(RTLD_NEXT, "fstat"));
  ++g_fstats;
  return real(fd, st);
}

namespace varendal {
namespace {

const QString kPort = QStringLiteral("/dev/ttyS0");
const std::string kHeader = "time_utc,port,address,x_deg,y_deg,x_raw,y_raw,check,n\n";
const std::string kEventsHeader = "time_utc,event,detail\n";

std::string bytesOf(const QString& path) {
  QFile file(path);
  if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) return "<missing>";
  return file.readAll().toStdString();
}

int countOf(const std::string& text, const std::string& part) {
  int count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// The row the writer gives for the test's k-th row (k from 1), 20 ms apart.
std::string rowBytes(int k) {
  return (QByteArray("2026-12-24T10:00:00.") + QByteArray::number(k * 20).rightJustified(3, '0') +
          "Z,/dev/ttyS0,2," + QByteArray::number(k) + ".00,-2.50,32784,32752,ok," +
          QByteArray::number(k) + "\n")
      .toStdString();
}

class RecordRemovalTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

  QString dir() const { return m_dir.filePath(QStringLiteral("record")); }
  QString path(const QString& name) const { return dir() + QLatin1Char('/') + name; }
  QString firstPath() const { return path(QStringLiteral("varendal-st-2026-12-24.csv")); }
  // The k-th row, 20 ms after the one before.
  void row(int k) {
    m_clock.setNowMs(m_start + k * 20);
    const RecordStatus status =
        m_writer.writeRow(m_clock.nowMs(), kPort, {2, 32784, 32752, k * 100, -250, true});
    ASSERT_TRUE(status.ok) << status.detail.toStdString();
  }
  // The event loop runs: what it has heard is handed out, and the file's size is known safe.
  static void runLoop() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  }
  int removalsTold() const { return countOf(bytesOf(m_writer.eventsPath()), "record_failed"); }

  QTemporaryDir m_dir;
  const qint64 m_start =
      QDateTime(QDate(2026, 12, 24), QTime(10, 0), QTimeZone::utc()).toMSecsSinceEpoch();
  FakeRecordClock m_clock{QDateTime::fromMSecsSinceEpoch(m_start, QTimeZone::utc())};
  RecordWriter m_writer{dir(), QStringLiteral("st"), m_clock};
};

TEST_F(RecordRemovalTest, RowsWhileTheFileIsThereMakeNoCallToLook) {
  row(1);
  row(2);
  runLoop();
  const int before = g_fstats;
  for (int k = 3; k <= 40; ++k) {
    row(k);
    runLoop();
  }
  EXPECT_EQ(g_fstats - before, 0);
  std::string all = kHeader;
  for (int k = 1; k <= 40; ++k) all += rowBytes(k);
  EXPECT_EQ(bytesOf(firstPath()), all);
}

// Removed between two rows, the loop running in between: the new file begins with the row
// after the removal, and the removal is told.
TEST_F(RecordRemovalTest, RemovedBetweenTwoRows) {
  row(1);
  runLoop();
  ASSERT_TRUE(QFile::remove(firstPath()));
  runLoop();
  row(2);
  EXPECT_EQ(bytesOf(firstPath()), kHeader + rowBytes(2));
  EXPECT_EQ(removalsTold(), 1);
  EXPECT_TRUE(
      countOf(bytesOf(m_writer.eventsPath()), "-2026-12-24.csv: removed while being written") == 1);
}

// Rows written after the removal before the loop heard of it were taken by the removed file:
// they are read back from it and go on into the new one, each once and with its bytes.
TEST_F(RecordRemovalTest, RowsWrittenBeforeTheLoopHeardOfItAreCarriedOn) {
  row(1);
  row(2);
  runLoop();
  ASSERT_TRUE(QFile::remove(firstPath()));
  row(3);
  row(4);
  runLoop();
  row(5);
  row(6);
  EXPECT_EQ(bytesOf(firstPath()), kHeader + rowBytes(3) + rowBytes(4) + rowBytes(5) + rowBytes(6));
  EXPECT_EQ(m_writer.rowsLost(), 0u);
  EXPECT_EQ(removalsTold(), 1);
}

// The loop never ran between the first row and the removal: rows that may have followed it
// are carried on, the first one too, as nothing showed that it came before.
TEST_F(RecordRemovalTest, RemovedBeforeTheLoopEverRan) {
  row(1);
  ASSERT_TRUE(QFile::remove(firstPath()));
  row(2);
  row(3);
  runLoop();
  row(4);
  EXPECT_EQ(bytesOf(firstPath()), kHeader + rowBytes(1) + rowBytes(2) + rowBytes(3) + rowBytes(4));
  EXPECT_EQ(removalsTold(), 1);
}

// The stop looks once: rows after a removal that the loop has not heard of yet still land.
TEST_F(RecordRemovalTest, RowsAfterARemovalJustBeforeTheStopLand) {
  row(1);
  runLoop();
  ASSERT_TRUE(QFile::remove(firstPath()));
  row(2);
  ASSERT_TRUE(m_writer.close().ok);
  EXPECT_EQ(bytesOf(firstPath()), kHeader + rowBytes(2));
  EXPECT_EQ(removalsTold(), 1);
}

// A new name or a second one is no removal: the rows go on in the same file, once each.
TEST_F(RecordRemovalTest, RenamedOrLinkedFileIsWrittenOn) {
  struct Case {
    const char* what;
    bool link;
  };
  for (const Case c : {Case{"renamed", false}, Case{"linked, then the first name removed", true}}) {
    SCOPED_TRACE(c.what);
    QTemporaryDir scratch;
    FakeRecordClock clock{QDateTime::fromMSecsSinceEpoch(m_start, QTimeZone::utc())};
    RecordWriter writer(scratch.path(), QStringLiteral("st"), clock);
    const auto write = [&](int k) {
      clock.setNowMs(m_start + k * 20);
      ASSERT_TRUE(writer.writeRow(clock.nowMs(), kPort, {2, 32784, 32752, k * 100, -250, true}).ok);
    };
    write(1);
    runLoop();
    const QString first = writer.recordPath();
    const QString other = scratch.filePath(QStringLiteral("kept.csv"));
    if (c.link) {
      ASSERT_EQ(::link(QFile::encodeName(first).constData(), QFile::encodeName(other).constData()),
                0);
      ASSERT_TRUE(QFile::remove(first));
    } else {
      ASSERT_TRUE(QFile::rename(first, other));
    }
    runLoop();
    write(2);
    runLoop();
    write(3);
    EXPECT_EQ(writer.recordPath(), first);
    EXPECT_EQ(bytesOf(other), kHeader + rowBytes(1) + rowBytes(2) + rowBytes(3));
    EXPECT_FALSE(QFile::exists(first));
    EXPECT_EQ(countOf(bytesOf(writer.eventsPath()), "record_failed"), 0);
  }
}

// The folder removed with both files: it is made again, the carried rows and the removal go
// into the new files.
TEST_F(RecordRemovalTest, FolderRemovedWithItsFiles) {
  row(1);
  runLoop();
  ASSERT_TRUE(QDir(dir()).removeRecursively());
  row(2);
  runLoop();
  row(3);
  EXPECT_EQ(m_writer.recordPath(), firstPath());
  EXPECT_EQ(bytesOf(firstPath()), kHeader + rowBytes(2) + rowBytes(3));
  const std::string events = bytesOf(m_writer.eventsPath());
  EXPECT_EQ(events.rfind(kEventsHeader + "2026-12-24T10:00:00.060Z,record_failed,", 0), 0u)
      << events;
  EXPECT_EQ(removalsTold(), 1);
  EXPECT_EQ(m_writer.rowsLost(), 0u);
}

}  // namespace
}  // namespace varendal
