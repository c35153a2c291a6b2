/*
 * Drives DiskQueue against a temporary directory and checks what comes back from append, read,
 * acknowledge and reopen, as well as the files left on disk. The helpers number payloads from 1
 * while queue indexes start at 0, so on a fresh queue index 1500 holds payload 1501. Tests that
 * reopen a directory first end the block that owns the earlier queue, because a directory admits
 * one open queue at a time. The damage tests change the segment file in that gap.
 */
#include "disk_queue.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <string>
#include <vector>

#include "scoped_locale.h"
#include "system_text.h"

namespace varendal {
namespace {

// The limit also sets the segment size, one eighth of it: 256 KiB gives segments of 32 KiB. A
// failed open is recorded here without ending the calling test.
std::unique_ptr<DiskQueue> openQueue(const QString& dir,
                                     std::int64_t limit = DiskQueue::kDefaultLimitBytes) {
  DiskQueueOpen opened = DiskQueue::open(dir, limit);
  EXPECT_TRUE(opened.error.isEmpty()) << opened.error.toStdString();
  return std::move(opened.queue);
}

std::string payloadOf(int n) { return "{\"n\":" + std::to_string(n) + "}"; }

// Both ends are included. The assertion returns from this helper alone, so after a failed append
// the calling test still runs on.
void appendRange(DiskQueue& queue, int from, int to) {
  for (int n = from; n <= to; ++n) {
    ASSERT_TRUE(queue.append("varendal/s/2/measurement", payloadOf(n), 1, false).isEmpty());
  }
}

// The payloads of everything still queued, oldest first.
std::vector<std::string> everything(DiskQueue& queue) {
  std::vector<std::string> payloads;
  // The count is far above the 10000 messages the largest test here appends. Entries with a
  // nonzero lost are skipped, so a gap shows as missing payloads in the caller's comparison.
  for (const QueuedMessage& m : queue.read(0, 1000000)) {
    if (m.lost == 0) payloads.push_back(m.payload);
  }
  return payloads;
}

std::vector<std::string> range(int from, int to) {
  std::vector<std::string> payloads;
  for (int n = from; n <= to; ++n) payloads.push_back(payloadOf(n));
  return payloads;
}

QStringList segments(const QString& dir) {
  return QDir(dir).entryList({QStringLiteral("*.seg")}, QDir::Files, QDir::Name);
}

TEST(DiskQueue, MessagesComeBackInOrderWithTheirFields) {
  QTemporaryDir dir;
  auto queue = openQueue(dir.path());
  ASSERT_TRUE(queue->append("a/b", "one", 1, false).isEmpty());
  // The length is given because the payload holds a NUL byte, at which a plain C string would end.
  ASSERT_TRUE(queue->append("varendal/s/status/alarm", std::string("t\0w", 3), 0, true).isEmpty());
  const auto messages = queue->read(0, 10);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].index, 0u);
  EXPECT_EQ(messages[0].topic, "a/b");
  EXPECT_EQ(messages[0].payload, "one");
  EXPECT_EQ(messages[0].qos, 1);
  EXPECT_FALSE(messages[0].retain);
  EXPECT_EQ(messages[1].index, 1u);
  EXPECT_EQ(messages[1].payload, std::string("t\0w", 3));
  EXPECT_EQ(messages[1].qos, 0);
  EXPECT_TRUE(messages[1].retain);
  EXPECT_EQ(queue->queuedCount(), 2u);
}

TEST(DiskQueue, ReadingOnFromAnyIndexAndInPieces) {
  QTemporaryDir dir;
  auto queue = openQueue(dir.path(), 256 << 10);  // small segments, so reads cross them
  appendRange(*queue, 1, 2000);
  std::vector<std::string> pieces;
  std::uint64_t next = 0;
  while (true) {
    // Reading on from the last index plus one must neither repeat nor skip a message. 2000 is no
    // multiple of 7, so a short piece comes before the empty one that ends the loop.
    const auto messages = queue->read(next, 7);
    if (messages.empty()) break;
    for (const auto& m : messages) {
      EXPECT_EQ(m.index, next);
      next = m.index + 1;
      pieces.push_back(m.payload);
    }
  }
  EXPECT_EQ(pieces, range(1, 2000));
  // Without a second segment the loop above would not have tested reading across files.
  EXPECT_GT(segments(dir.path()).size(), 1);
  // Back to an earlier index, and a later one appended meanwhile.
  EXPECT_EQ(queue->read(1500, 1).at(0).payload, payloadOf(1501));
  appendRange(*queue, 2001, 2001);
  EXPECT_EQ(queue->read(2000, 5).at(0).payload, payloadOf(2001));
}

TEST(DiskQueue, UnacknowledgedMessagesSurviveAReopen) {
  QTemporaryDir dir;
  {
    auto queue = openQueue(dir.path());
    appendRange(*queue, 1, 50);
  }
  auto queue = openQueue(dir.path());
  EXPECT_EQ(queue->queuedCount(), 50u);
  EXPECT_EQ(everything(*queue), range(1, 50));
  appendRange(*queue, 51, 60);
  EXPECT_EQ(everything(*queue), range(1, 60));
}

TEST(DiskQueue, AcknowledgedMessagesAreNotSentAgainAfterAReopen) {
  QTemporaryDir dir;
  constexpr std::int64_t kLimit = 256 << 10;  // segments of 32 KiB, nothing dropped
  {
    auto queue = openQueue(dir.path(), kLimit);
    appendRange(*queue, 1, 1500);
    // The argument is the first index to keep: indexes 0 to 1199, payloads 1 to 1200, are done,
    // and 300 of 1500 remain. A read from 0 then starts at the new head, payload 1201.
    queue->acknowledgeUpTo(1200);
    EXPECT_EQ(queue->queuedCount(), 300u);
    EXPECT_EQ(queue->read(0, 1).at(0).payload, payloadOf(1201));
  }
  auto queue = openQueue(dir.path(), kLimit);
  EXPECT_EQ(queue->head(), 1200u);
  EXPECT_EQ(everything(*queue), range(1201, 1500));
  // Whole segments behind the acknowledged mark are gone from the disk.
  EXPECT_LE(queue->bytesOnDisk(), 2 * kLimit / 8);
  // Segments removed because their messages were acknowledged do not count as dropped.
  EXPECT_EQ(queue->droppedCount(), 0u);
  // end() is one past the last index, so this leaves nothing queued.
  queue->acknowledgeUpTo(queue->end());
  EXPECT_EQ(queue->queuedCount(), 0u);
  EXPECT_TRUE(queue->read(0, 10).empty());
  // New messages after everything was taken: numbered on, nothing old comes back.
  appendRange(*queue, 1501, 1502);
  EXPECT_EQ(everything(*queue), range(1501, 1502));
}

TEST(DiskQueue, FullQueueDropsTheOldestAndCountsThem) {
  QTemporaryDir dir;
  constexpr std::int64_t kLimit = 64 << 10;
  auto queue = openQueue(dir.path(), kLimit);
  appendRange(*queue, 1, 5000);
  const std::uint64_t dropped = queue->droppedCount();
  EXPECT_GT(dropped, 0u);
  EXPECT_LE(queue->bytesOnDisk(), kLimit);
  // A message is either dropped or still queued, so the two must add up to what was appended. With
  // 3000 dropped, the rest would start at payload 3001.
  EXPECT_EQ(dropped + queue->queuedCount(), 5000u);
  // What is left is the newest, in one piece.
  EXPECT_EQ(everything(*queue), range(int(dropped) + 1, 5000));
  // Acknowledged messages that go with a dropped segment are not counted as lost.
  queue->acknowledgeUpTo(queue->head() + 100);
  // Another 5000 messages push the 100 acknowledged ones out too. They are added separately below
  // because the dropped count must leave them out.
  appendRange(*queue, 5001, 10000);
  EXPECT_EQ(queue->droppedCount() + 100 + queue->queuedCount(), 10000u);
}

TEST(DiskQueue, ATornLastRecordIsCutOffAndTheRestKept) {
  QTemporaryDir dir;
  {
    auto queue = openQueue(dir.path());
    appendRange(*queue, 1, 10);
  }
  const QStringList names = segments(dir.path());
  // With a single segment, the end of the file is the end of message 10, the one the cut must hit.
  ASSERT_EQ(names.size(), 1);
  QFile segment(QDir(dir.path()).filePath(names[0]));
  const qint64 size = segment.size();
  ASSERT_TRUE(segment.resize(size - 5));  // the last record, cut in the middle
  {
    DiskQueueOpen opened = DiskQueue::open(dir.path());
    ASSERT_TRUE(opened.error.isEmpty());
    // A torn tail is reported as a notice naming the file, and the open still succeeds.
    EXPECT_TRUE(opened.notice.contains(names[0])) << opened.notice.toStdString();
    EXPECT_EQ(everything(*opened.queue), range(1, 9));
    // Appended after the cut, so the new record is read, not hidden behind the torn one.
    appendRange(*opened.queue, 11, 11);
    std::vector<std::string> expected = range(1, 9);
    expected.push_back(payloadOf(11));
    EXPECT_EQ(everything(*opened.queue), expected);
  }
  // Only a header's worth left of a record, then garbage.
  ASSERT_TRUE(segment.open(QIODevice::Append));
  // The length is explicit because the second byte is a NUL.
  segment.write("\x03\x00", 2);
  segment.close();
  auto queue = openQueue(dir.path());
  // Nine messages survived the cut and message 11 was added, so the garbage costs none of them.
  EXPECT_EQ(queue->queuedCount(), 10u);
}

TEST(DiskQueue, ADamagedRecordEndsWhatIsReadBack) {
  QTemporaryDir dir;
  {
    auto queue = openQueue(dir.path());
    appendRange(*queue, 1, 3);
  }
  QFile segment(QDir(dir.path()).filePath(segments(dir.path()).at(0)));
  ASSERT_TRUE(segment.open(QIODevice::ReadWrite));
  QByteArray bytes = segment.readAll();
  // XOR with a nonzero value is sure to change the byte. The file keeps its length, so the damage
  // has to be noticed from the contents, not from a short record.
  bytes[bytes.size() - 2] = bytes[bytes.size() - 2] ^ 0x55;  // a flipped byte in the last body
  segment.seek(0);
  segment.write(bytes);
  segment.close();
  auto queue = openQueue(dir.path());
  EXPECT_EQ(everything(*queue), range(1, 2));
}

TEST(DiskQueue, AMessageNoRecordCanHoldIsRefused) {
  QTemporaryDir dir;
  auto queue = openQueue(dir.path());
  // append returns an empty text on success and the reason otherwise. A refused message takes up
  // no place in the queue, which is why the accepted one is found first below.
  EXPECT_EQ(queue->append("a/b", "x", 3, false).toStdString(),
            "message on topic \"a/b\" cannot be queued: a quality of service other than 0, 1 or 2");
  EXPECT_EQ(queue->append("", "x", 1, false).toStdString(),
            "message on topic \"\" cannot be queued: an empty topic");
  EXPECT_EQ(queue->queuedCount(), 0u);
  ASSERT_TRUE(queue->append("a/b", "", 1, true).isEmpty());  // an empty payload is a message
  EXPECT_EQ(queue->read(0, 10).at(0).payload, "");
}

TEST(DiskQueue, OneProgramAtATime) {
  QTemporaryDir dir;
  // Kept alive to the end of the test, since it is this open queue that blocks the second.
  auto first = openQueue(dir.path());
  const DiskQueueOpen second = DiskQueue::open(dir.path());
  EXPECT_FALSE(second.queue);
  EXPECT_EQ(second.error.toStdString(),
            "queue directory \"" + dir.path().toStdString() + "\" is in use by another program");
}

TEST(DiskQueue, TheSystemsWordsAreInTheLocalesLanguage) {
  const ScopedLocale gbk(kGbkLocale);
  if (!gbk.ok()) GTEST_SKIP() << kGbkMissing;
  QTemporaryDir dir;
  // A directory stands where the lock file belongs, so opening it for writing fails with EISDIR.
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("lock")));  // the lock file cannot be made
  const DiskQueueOpen opened = DiskQueue::open(dir.path());
  EXPECT_FALSE(opened.queue);
  EXPECT_EQ(opened.error.toStdString(), QStringLiteral("queue directory \"%1\": %2")
                                            .arg(dir.path(), systemMessage(EISDIR))
                                            .toStdString());
  // A replacement character would mean that the GBK bytes of the system's message were decoded in
  // the wrong encoding.
  EXPECT_FALSE(opened.error.contains(QChar::ReplacementCharacter)) << opened.error.toStdString();
  EXPECT_TRUE(opened.error.contains(QStringLiteral("目录"))) << opened.error.toStdString();
}

TEST(DiskQueue, ADirectoryThatCannotBeMadeIsTold) {
  QTemporaryDir dir;
  QFile file(QDir(dir.path()).filePath(QStringLiteral("plain")));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  // Nothing can be created below a plain file, so making the directory fails.
  const QString below = file.fileName() + QStringLiteral("/queue");
  const DiskQueueOpen opened = DiskQueue::open(below);
  EXPECT_FALSE(opened.queue);
  EXPECT_EQ(opened.error, QStringLiteral("queue directory \"%1\" cannot be made").arg(below));
}

}  // namespace
}  // namespace varendal
