// The writer's syncs as the system sees them: fdatasync and fsync are taken over in this test
// program (the record library is linked in statically, so its calls come here first), to
// hold a sync as a slow disk would and to see which folders are synced.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "fake_record_clock.h"
#include "frames.h"
#include "measurement_pipeline.h"
#include "record_writer.h"
#include "station_record.h"
#include "system_text.h"
#include "wait_for.h"

namespace varendal {
namespace {

// What the calls below saw, and the gate a sync waits at while it is shut.
struct SyncWatch {
  std::mutex mutex;
  std::condition_variable opened;
  bool shut = false;
  int waiting = 0;
  int failWith = 0;  // the error fdatasync gives, 0 for none
  // Each folder sync: the folder and the names in it when it was synced.
  struct FolderSync {
    dev_t device;
    ino_t inode;
    QStringList names;
  };
  std::vector<FolderSync> folderSyncs;

  void setShut(bool to) {
    {
      const std::lock_guard lock(mutex);
      shut = to;
    }
    opened.notify_all();
  }
  int waitingNow() {
    const std::lock_guard lock(mutex);
    return waiting;
  }
  std::vector<QStringList> syncsOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {};
    const std::lock_guard lock(mutex);
    std::vector<QStringList> out;
    for (const FolderSync& sync : folderSyncs) {
      if (sync.device == st.st_dev && sync.inode == st.st_ino) out.push_back(sync.names);
    }
    return out;
  }
};

SyncWatch& watch() {
  static SyncWatch w;
  return w;
}

}  // namespace
}  // namespace varendal

extern "C" int fdatasync(int fd) {
  static const auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fdatasync"));
  varendal::SyncWatch& w = varendal::watch();
  {
    std::unique_lock lock(w.mutex);
    ++w.waiting;
    w.opened.wait(lock, [&w] { return !w.shut; });
    --w.waiting;
    if (w.failWith != 0) {
      errno = w.failWith;
      return -1;
    }
  }
  return real(fd);
}

extern "C" int fsync(int fd) {
  static const auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    QStringList names;
    if (DIR* folder = ::fdopendir(::dup(fd))) {
      ::rewinddir(folder);
      while (const dirent* entry = ::readdir(folder)) names << QFile::decodeName(entry->d_name);
      ::closedir(folder);
    }
    const std::lock_guard lock(varendal::watch().mutex);
    varendal::watch().folderSyncs.push_back({st.st_dev, st.st_ino, names});
  }
  return real(fd);
}

namespace varendal {
namespace {

const QString kPort = QStringLiteral("/dev/ttyS0");
constexpr qint64 kRowBytes = 66;  // a row numbered below 10

QList<QByteArray> linesOf(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {"<missing>"};
  QList<QByteArray> lines = file.readAll().split('\n');
  if (!lines.isEmpty() && lines.back().isEmpty()) lines.pop_back();
  return lines;
}

class RecordWriterSyncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    // Each test sees only its own folder syncs, also when the program runs them all.
    const std::lock_guard lock(watch().mutex);
    watch().folderSyncs.clear();
  }
  void TearDown() override {
    watch().setShut(false);
    const std::lock_guard lock(watch().mutex);
    watch().failWith = 0;
  }

  QString dir() const { return m_dir.filePath(QStringLiteral("record")); }
  RecordStatus row(RecordWriter& writer) {
    return writer.writeRow(m_clock.nowMs(), kPort, {2, 32784, 32752, 100, -250, true});
  }

  QTemporaryDir m_dir;
  FakeRecordClock m_clock{QDateTime(QDate(2026, 12, 24), QTime(10, 0), QTimeZone::utc())};
};

// The thread that writes rows polls a serial port: a disk that takes its time must not hold
// it. Rows go on while a sync is held, and none is lost once it is let go.
TEST_F(RecordWriterSyncTest, RowsGoOnWhileASyncIsHeld) {
  constexpr int kRows = 20;
  RecordWriter writer(dir(), QStringLiteral("st"), m_clock);
  watch().setShut(true);
  std::atomic<int> returned = 0;
  std::atomic<int> failed = 0;
  std::thread caller([&] {
    for (int i = 0; i < kRows; ++i) {
      m_clock.advanceMs(500);  // a sync is due every other row
      if (!row(writer).ok) ++failed;
      ++returned;
    }
  });
  const bool wentOn = pollFor([&] { return returned == kRows && watch().waitingNow() > 0; });
  const int beforeLetGo = returned;
  watch().setShut(false);
  caller.join();
  ASSERT_TRUE(wentOn) << "rows returned while a sync was held: " << beforeLetGo << " of " << kRows;
  EXPECT_EQ(failed, 0);
  ASSERT_TRUE(writer.close().ok);
  const QList<QByteArray> lines = linesOf(writer.recordPath());
  ASSERT_EQ(lines.size(), kRows + 1);
  for (int i = 1; i <= kRows; ++i) EXPECT_TRUE(lines[i].endsWith(",ok," + QByteArray::number(i)));
}

// The syncer's failure is told on the writer's thread at its next call, as a failed write is;
// the rows stand written and none counts as lost.
TEST_F(RecordWriterSyncTest, AFailedSyncIsToldOnTheNextCall) {
  RecordWriter writer(dir(), QStringLiteral("st"), m_clock);
  ASSERT_TRUE(row(writer).ok);
  {
    const std::lock_guard lock(watch().mutex);
    watch().failWith = EIO;
  }
  m_clock.advanceMs(1000);
  RecordStatus status = row(writer);
  ASSERT_TRUE(pollFor([&] {
    if (status.ok) status = writer.flushIfDue(m_clock.nowMs());
    return !status.ok;
  }));
  EXPECT_EQ(status.shortText, QStringLiteral("记录写入失败"));
  EXPECT_EQ(status.detail.toStdString(),
            QStringLiteral("%1: %2").arg(writer.recordPath(), systemMessage(EIO)).toStdString());
  EXPECT_EQ(writer.rowsLost(), 0u);
  {
    const std::lock_guard lock(watch().mutex);
    watch().failWith = 0;
  }
  EXPECT_TRUE(row(writer).ok) << "told once";
  ASSERT_TRUE(writer.close().ok);
  EXPECT_EQ(linesOf(writer.recordPath()).size(), 4);
}

// A file's name is on the disk only once its folder is synced after the file was made; once
// per file is enough (one sync may serve several).
TEST_F(RecordWriterSyncTest, EachNewFileIsMadeDurableInItsFolder) {
  RecordWriter writer(dir(), QStringLiteral("st"), m_clock,
                      qint64(kRecordHeader.size()) + 2 * kRowBytes);
  ASSERT_TRUE(writer.writeEvent(RecordEvent::Start).ok);
  for (int i = 0; i < 5; ++i) {  // parts of two, two and one rows
    m_clock.advanceMs(600);
    ASSERT_TRUE(row(writer).ok);
  }
  ASSERT_TRUE(writer.writeEvent(RecordEvent::End).ok);
  ASSERT_TRUE(writer.close().ok);
  const QStringList files = QDir(dir()).entryList(QDir::Files);
  ASSERT_EQ(files.size(), 4) << "the events file and three record parts";
  const std::vector<QStringList> syncs = watch().syncsOf(dir());
  EXPECT_GE(syncs.size(), 1u);
  EXPECT_LE(syncs.size(), std::size_t(files.size())) << "at most once per file";
  for (const QString& file : files) {
    EXPECT_TRUE(std::any_of(syncs.begin(), syncs.end(),
                            [&](const QStringList& names) { return names.contains(file); }))
        << "no sync of the folder after " << file.toStdString() << " was made";
  }
}

}  // namespace
}  // namespace varendal

namespace varendal {
namespace {

// A row that went to the file is counted as written, also when the call that wrote it tells
// a sync of earlier rows that failed; only the sync's failure is told.
TEST_F(RecordWriterSyncTest, ARowWrittenAfterAFailedSyncCountsAsWritten) {
  RecordWriter writer(dir(), QStringLiteral("st"), m_clock);
  StationRecord record(writer, m_clock);
  MeasurementPipeline pipeline(1);
  pipeline.setRecord(&record);
  const int line = pipeline.addLine({QStringLiteral("east"), QStringLiteral("east-"), {}});
  std::vector<QString> failures;
  QObject::connect(&record, &StationRecord::failed,
                   [&](const QString& text, const QString&) { failures.push_back(text); });
  record.begin(QStringLiteral("test run"));
  const ByteBlock bytes = measurementFrame(2, 100, 0);
  const AcceptedFrame frame{decodeMeasurement(std::span<const std::uint8_t, kMeasurementFrameSize>(
                                bytes.data(), bytes.size())),
                            bytes, m_clock.nowMs()};
  {
    const std::lock_guard lock(watch().mutex);
    watch().failWith = EIO;
  }
  int rows = 0;
  // Rows a second apart, each due a sync, until one of them brings the failed sync back.
  ASSERT_TRUE(pollFor([&] {
    m_clock.advanceMs(1000);
    pipeline.take(line, kPort, frame);
    ++rows;
    return !failures.empty();
  }));
  EXPECT_EQ(record.rowsWritten(), quint64(rows));
  EXPECT_EQ(record.rowsFailed(), 0u);
}

// A system out of threads: the sync is done by the caller, and that is told once.
TEST(FileSyncer, WithoutAThreadEachSyncIsDoneInLine) {
  FileSyncer syncer([](std::function<void()>) -> std::thread {
    throw std::system_error(EAGAIN, std::generic_category());
  });
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("f")));
  for (int i = 0; i < 2; ++i) {
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    syncer.request(fd, FileSyncer::Kind::Data, QStringLiteral("f"));
    // Closed by the syncer before request returned: the descriptor number is free again.
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
  }
  const auto failure = syncer.takeFailure();
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->error, EAGAIN);
  EXPECT_FALSE(syncer.takeFailure().has_value()) << "told once";
  syncer.waitIdle();
}

}  // namespace
}  // namespace varendal

namespace varendal {
namespace {

// A stop is bounded by a disk that hangs: the end event is written first, the close returns
// after its wait with what it left, and the rows stand.
TEST_F(RecordWriterSyncTest, AStopIsNotHeldByASyncThatHangs) {
  auto writer = std::make_unique<RecordWriter>(dir(), QStringLiteral("st"), m_clock);
  auto record = std::make_unique<StationRecord>(*writer, m_clock);
  record->begin(QStringLiteral("test run"));
  ASSERT_TRUE(row(*writer).ok);
  watch().setShut(true);
  m_clock.advanceMs(1000);
  ASSERT_TRUE(row(*writer).ok);
  ASSERT_TRUE(pollFor([] { return watch().waitingNow() > 0; }));
  const RecordStatus closed = record->finish();
  EXPECT_FALSE(closed.ok);
  EXPECT_TRUE(closed.detail.contains(QStringLiteral("did not finish syncing")))
      << closed.detail.toStdString();
  EXPECT_TRUE(closed.detail.contains(writer->recordPath())) << closed.detail.toStdString();
  const QString events = writer->eventsPath();
  record.reset();
  writer.reset();
  EXPECT_TRUE(linesOf(events).back().contains(",end,")) << linesOf(events).back().toStdString();
}

}  // namespace
}  // namespace varendal
