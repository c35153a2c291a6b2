#include <gtest/gtest.h>
#include <QDir>
#include <QTemporaryDir>

#include <string>

#include "disk_queue.h"
#include "interposed_calls.h"

namespace varendal {
namespace {

// A file made in the queue's directory is on the disk only once the directory is: synced
// once for each file made, and not for anything else.
TEST(DiskQueueSync, TheDirectoryIsSyncedOnceForEachFileMade) {
  QTemporaryDir dir;
  const std::string path = QDir(dir.path()).canonicalPath().toStdString();
  interposed::forgetSyncedDirectories();
  DiskQueueOpen opened = DiskQueue::open(dir.path(), 64 << 10);  // segments of 8 KiB
  ASSERT_TRUE(opened.queue) << opened.error.toStdString();
  // The format mark, the acknowledged mark and the first segment.
  EXPECT_EQ(interposed::syncedDirectories(), std::vector<std::string>(3, path));

  DiskQueue& queue = *opened.queue;
  const auto segmentCount = [&] {
    return QDir(dir.path()).entryList({QStringLiteral("*.seg")}, QDir::Files).size();
  };
  interposed::forgetSyncedDirectories();
  int n = 0;
  while (segmentCount() < 2) {
    ASSERT_TRUE(
        queue.append("varendal/s/2/measurement", "{\"n\":" + std::to_string(++n) + "}", 1, false)
            .isEmpty());
    queue.sync();
  }
  EXPECT_GT(n, 50);
  EXPECT_EQ(interposed::syncedDirectories(), std::vector<std::string>(1, path));

  // Opened again: nothing made, nothing synced.
  opened.queue.reset();
  interposed::forgetSyncedDirectories();
  opened = DiskQueue::open(dir.path(), 64 << 10);
  ASSERT_TRUE(opened.queue);
  EXPECT_TRUE(interposed::syncedDirectories().empty());
}

}  // namespace
}  // namespace varendal
