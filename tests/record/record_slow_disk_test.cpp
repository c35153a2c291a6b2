// The writer on a slow disk: this program runs with the slow-calls library preloaded and
// fdatasync taking VARENDAL_SLOW_FDATASYNC_MS (300 ms, see CMakeLists.txt).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "fake_record_clock.h"
#include "record_writer.h"

namespace varendal {
namespace {

// The library that gives a call to this program, or "" when none does.
std::string libraryOf(const char* call) {
  Dl_info info{};
  void* address = dlsym(RTLD_DEFAULT, call);
  if (address == nullptr || dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
  return info.dli_fname;
}

TEST(RecordSlowDisk, TheSlowCallsAreTheLibrarys) {
  for (const char* call : {"fdatasync", "fsync", "getaddrinfo"}) {
    SCOPED_TRACE(call);
    EXPECT_NE(libraryOf(call).find("varendal_slow_calls"), std::string::npos)
        << "given by " << libraryOf(call) << "; LD_PRELOAD=" << (std::getenv("LD_PRELOAD") ?: "");
  }
}

// Every row returns without waiting for the disk (the longest call is printed, not judged),
// and every row is in the file once the writer is closed.
TEST(RecordSlowDisk, RowsAreWrittenWhileEachSyncTakesItsTime) {
  ASSERT_STREQ(std::getenv("VARENDAL_SLOW_FDATASYNC_MS"), "300");
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  FakeRecordClock clock(QDateTime(QDate(2026, 12, 24), QTime(10, 0), QTimeZone::utc()));
  RecordWriter writer(dir.path(), QStringLiteral("st"), clock);
  constexpr int kRows = 40;
  qint64 longestNs = 0;
  for (int i = 0; i < kRows; ++i) {
    clock.advanceMs(250);  // a sync is due every fourth row
    QElapsedTimer timer;
    timer.start();
    const RecordStatus status =
        writer.writeRow(clock.nowMs(), QStringLiteral("/dev/ttyS0"), {2, 1, 2, 3, 4, true});
    longestNs = std::max(longestNs, timer.nsecsElapsed());
    ASSERT_TRUE(status.ok) << status.detail.toStdString();
  }
  QElapsedTimer closing;
  closing.start();
  ASSERT_TRUE(writer.close().ok);
  std::printf("longest writeRow %.3f ms with fdatasync at 300 ms; close %.0f ms for %llu syncs\n",
              double(longestNs) / 1e6, double(closing.nsecsElapsed()) / 1e6,
              static_cast<unsigned long long>(writer.syncCount()));
  QFile file(writer.recordPath());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QList<QByteArray> lines = file.readAll().split('\n');
  ASSERT_EQ(lines.size(), kRows + 2) << "the header, the rows and the end of the last line";
  for (int i = 1; i <= kRows; ++i) EXPECT_TRUE(lines[i].endsWith(",ok," + QByteArray::number(i)));
  EXPECT_GE(writer.syncCount(), std::uint64_t(kRows / 4));
}

}  // namespace
}  // namespace varendal
