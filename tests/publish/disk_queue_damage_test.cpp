// What the queue does with files it did not write as they are: damage in any segment, a
// record holding what no record holds, a directory of an older form.
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "disk_queue.h"

namespace varendal {
namespace {

constexpr std::int64_t kSmall = 256 << 10;  // segments of 32 KiB
const std::string kTopic = "varendal/s/2/measurement";

// Gives {"n":17} for 17. The closing brace matters when a payload is searched for in a file:
// without it, 10 would also match 100.
std::string payloadOf(int n) { return "{\"n\":" + std::to_string(n) + "}"; }

// Names are 20-digit numbers padded with zeros, so sorting by name puts the oldest segment first.
QStringList segments(const QString& dir) {
  return QDir(dir).entryList({QStringLiteral("*.seg")}, QDir::Files, QDir::Name);
}

// The name holds the index of the segment's first message. Indexes start at 0 and the payload
// numbers at 1, so index 99 is the message with n = 100.
std::uint64_t firstOf(const QString& segment) { return segment.left(20).toULongLong(); }

QByteArray readFile(const QString& path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  return file.readAll();
}

// The file is closed on return, so the new bytes are on hand for the next DiskQueue::open.
void writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  file.write(bytes);
}

// Messages 1, 2, … until three segments are full and a fourth begun; returns how many.
int fillThreeSegments(const QString& dir) {
  // The queue is closed when this function returns, so tests can change the files without a
  // running queue in between.
  DiskQueueOpen opened = DiskQueue::open(dir, kSmall);
  EXPECT_TRUE(opened.queue) << opened.error.toStdString();
  int n = 0;
  while (segments(dir).size() < 4) {
    ++n;
    // append() returns an error text, and empty means success.
    EXPECT_TRUE(opened.queue->append(kTopic, payloadOf(n), 1, false).isEmpty());
  }
  return n;
}

struct ReadBack {
  std::vector<int> numbers;  // the n of each message read, in order
  std::uint64_t standIns = 0;
};

// Everything from the head in pieces of seven, as the publisher's window reads.
ReadBack readAll(DiskQueue& queue) {
  ReadBack back;
  std::uint64_t next = 0;
  while (true) {
    // An empty answer marks the end of the queue. The small piece size makes the loop resume at
    // many places, also just before and after a damaged stretch.
    const auto messages = queue.read(next, 7);
    if (messages.empty()) break;
    for (const QueuedMessage& m : messages) {
      if (m.lost > 0) {
        back.standIns += m.lost;
        // One entry with lost above 0 stands for that many messages from its index on. With index
        // 40 and lost 3, reading goes on at 43; stepping by one would ask for the middle of the
        // gap.
        next = m.index + m.lost;
        continue;
      }
      // Skips the five characters {"n": in front; stoi then stops at the closing brace.
      back.numbers.push_back(std::stoi(m.payload.substr(5)));
      next = m.index + 1;
    }
  }
  return back;
}

struct Span {
  qsizetype begin;
  qsizetype end;
};

// Where each record of an undamaged segment lies.
std::vector<Span> recordSpans(const QByteArray& bytes) {
  // Follows the lengths in the headers from record to record. It has to run before the bytes are
  // damaged, since a broken header ends the walk and the spans behind it would be missing.
  std::vector<Span> spans;
  qsizetype at = 0;
  while (at + qsizetype(kQueueRecordHeader) <= bytes.size()) {
    const auto header = decodeQueueRecordHeader(bytes.constData() + at);
    if (!header) break;
    const qsizetype end = at + qsizetype(kQueueRecordHeader + header->bodyLength);
    spans.push_back({at, end});
    at = end;
  }
  return spans;
}

// Counts records that share at least one byte with from..to, the end not included. With records at
// 0 to 40 and 40 to 80, the stretch 40 to 60 touches one: the first ends where the stretch begins.
int touching(const std::vector<Span>& spans, qsizetype from, qsizetype to) {
  return int(std::count_if(spans.begin(), spans.end(),
                           [&](const Span& s) { return s.begin < to && s.end > from; }));
}

struct DamageCase {
  const char* what;
  int segment;  // 0 the oldest
  // Changes the segment's bytes; returns how many of its messages are lost by it.
  std::function<int(QByteArray& bytes, int firstN)> damage;
};

// Each entry works out its loss from the undamaged bytes, so the test does not rely on the queue's
// own count. A record hit only in part counts as lost.
const DamageCase kDamage[] = {
    {"a flipped byte in a payload", 0,
     [](QByteArray& bytes, int firstN) {
       const auto at = bytes.indexOf(QByteArray::fromStdString(payloadOf(firstN + 100)));
       // Offset 3 is the quote after n, so the header stays intact and only the body is wrong.
       bytes[at + 3] = char(bytes[at + 3] ^ 0x01);
       return 1;
     }},
    {"a flipped byte in a length", 0,
     [](QByteArray& bytes, int firstN) {
       const std::vector<Span> spans = recordSpans(bytes);
       // With a wrong length the start of the next record can't be reached by stepping. Still just
       // one message may be lost, so the queue has to find the following records again.
       bytes[spans[10].begin + 5] = char(bytes[spans[10].begin + 5] ^ 0x40);
       (void)firstN;
       return 1;
     }},
    {"the file emptied", 0,
     [](QByteArray& bytes, int) {
       // Counted before clearing; afterwards the file itself holds nothing that tells how many
       // messages it had.
       const int count = int(recordSpans(bytes).size());
       bytes.clear();
       return count;
     }},
    {"the file cut in the middle of its records", 1,
     [](QByteArray& bytes, int) {
       const std::vector<Span> spans = recordSpans(bytes);
       const qsizetype cut = bytes.size() / 2;
       bytes.truncate(cut);
       // The record the cut runs through is lost along with those behind it.
       return touching(spans, cut, spans.back().end);
     }},
    {"garbage in place of a stretch of records", 0,
     [](QByteArray& bytes, int) {
       const std::vector<Span> spans = recordSpans(bytes);
       const qsizetype from = bytes.size() / 3;
       const qsizetype length = bytes.size() / 3;
       // Replaces as many bytes as it removes, so the records behind the garbage keep their place
       // and must still be delivered.
       bytes.replace(from, length, QByteArray(length, '\x5A'));
       return touching(spans, from, from + length);
     }},
};

TEST(DiskQueueDamage, DamageInASegmentIsToldCountedAndTheRestDelivered) {
  for (const auto& c : kDamage) {
    SCOPED_TRACE(c.what);
    QTemporaryDir dir;
    const int total = fillThreeSegments(dir.path());
    const QStringList names = segments(dir.path());
    const QString path = QDir(dir.path()).filePath(names[c.segment]);
    const auto first = int(firstOf(names[c.segment]));
    QByteArray bytes = readFile(path);
    // The damage functions look for payload numbers, which are one ahead of the index in the file
    // name.
    const int lost = c.damage(bytes, first + 1);
    writeFile(path, bytes);

    DiskQueueOpen opened = DiskQueue::open(dir.path(), kSmall);
    ASSERT_TRUE(opened.queue) << opened.error.toStdString();
    DiskQueue& queue = *opened.queue;
    const ReadBack back = readAll(queue);
    // Each message is either read back or counted as lost; nothing may vanish untold or be
    // delivered twice.
    EXPECT_EQ(back.numbers.size() + std::size_t(lost), std::size_t(total));
    EXPECT_EQ(back.standIns, std::uint64_t(lost));
    EXPECT_EQ(queue.droppedCount(), std::uint64_t(lost));
    // In order, and everything after the damage is there.
    EXPECT_TRUE(std::is_sorted(back.numbers.begin(), back.numbers.end()));
    // The damage is in segment 0 or 1, so the newest message must always arrive.
    EXPECT_EQ(back.numbers.back(), total);
    const QStringList notices = queue.takeNotices();
    ASSERT_FALSE(notices.isEmpty());
    std::uint64_t told = 0;
    // One damage may be told in several notices, so their counts are added up and only the sum is
    // compared.
    for (const QString& notice : notices) {
      EXPECT_TRUE(
          notice.startsWith(QStringLiteral("queue file \"%1\" is damaged: messages ").arg(path)))
          << notice.toStdString();
      EXPECT_TRUE(
          notice.endsWith(QStringLiteral("cannot be read back; they are counted as "
                                         "dropped")))
          << notice.toStdString();
      // The count stands in the last pair of parentheses: "messages 99 to 99 (1)" gives 1.
      // Searching from the end keeps a parenthesis in the path from being taken for it.
      const auto open = notice.lastIndexOf(u'(');
      told += notice.mid(open + 1, notice.indexOf(u')', open) - open - 1).toULongLong();
    }
    EXPECT_EQ(told, std::uint64_t(lost));
    // Read again from the head (a reconnect does): told and counted once only.
    EXPECT_EQ(readAll(queue).numbers, back.numbers);
    EXPECT_EQ(queue.droppedCount(), std::uint64_t(lost));
    // Notices already taken are not handed out again, so an empty list means the second reading
    // added none.
    EXPECT_TRUE(queue.takeNotices().isEmpty());
  }
}

TEST(DiskQueueDamage, TheToldTextForAFlippedByte) {
  QTemporaryDir dir;
  fillThreeSegments(dir.path());
  const QString path = QDir(dir.path()).filePath(segments(dir.path()).at(0));
  QByteArray bytes = readFile(path);
  // The notice speaks of indexes, so n = 100 must be told as message 99.
  const auto at = bytes.indexOf(QByteArray::fromStdString(payloadOf(100)));
  bytes[at + 2] = char(bytes[at + 2] ^ 0x10);
  writeFile(path, bytes);
  DiskQueueOpen opened = DiskQueue::open(dir.path(), kSmall);
  ASSERT_TRUE(opened.queue);
  readAll(*opened.queue);
  EXPECT_EQ(opened.queue->takeNotices(),
            QStringList{QStringLiteral("queue file \"%1\" is damaged: messages 99 to 99 (1) cannot "
                                       "be read back; they are counted as dropped")
                            .arg(path)});
}

TEST(DiskQueueDamage, ARecordHoldingWhatNoRecordHoldsIsPassedOver) {
  QTemporaryDir dir;
  {
    // The block closes the queue before records are added to its file by hand.
    DiskQueueOpen opened = DiskQueue::open(dir.path());
    ASSERT_TRUE(opened.queue->append(kTopic, payloadOf(1), 1, false).isEmpty());
  }
  // Checked as a record is, but with a quality of service no message has; then a good one.
  const QString path = QDir(dir.path()).filePath(segments(dir.path()).at(0));
  QByteArray bytes = readFile(path);
  // The encoder puts a matching check on the value 7, so the check alone can't reject this record;
  // the contents have to be looked at. MQTT knows 0, 1 and 2 only. The indexes 1 and 2 carry on
  // from the stored message 0.
  bytes += QByteArray::fromStdString(encodeQueueRecord(1, kTopic, payloadOf(2), 7, false));
  bytes += QByteArray::fromStdString(encodeQueueRecord(2, kTopic, payloadOf(3), 1, false));
  writeFile(path, bytes);
  DiskQueueOpen opened = DiskQueue::open(dir.path());
  ASSERT_TRUE(opened.queue) << opened.error.toStdString();
  const ReadBack back = readAll(*opened.queue);
  EXPECT_EQ(back.numbers, (std::vector<int>{1, 3}));
  EXPECT_EQ(opened.queue->droppedCount(), 1u);
  EXPECT_EQ(opened.queue->takeNotices().size(), 1);
}

TEST(DiskQueueDamage, AMissingOldestSegmentIsToldOnOpening) {
  QTemporaryDir dir;
  fillThreeSegments(dir.path());
  const QStringList names = segments(dir.path());
  ASSERT_TRUE(QFile::remove(QDir(dir.path()).filePath(names[0])));
  const DiskQueueOpen opened = DiskQueue::open(dir.path(), kSmall);
  ASSERT_TRUE(opened.queue);
  // Indexes start at 0, so the first index of the next segment is also the number of messages
  // gone: if it is 600, messages 0 to 599 are missing.
  const std::uint64_t missing = firstOf(names[1]);
  EXPECT_EQ(opened.notice.toStdString(),
            QStringLiteral("queue directory \"%1\": messages 0 to %2 (%3) are missing, their "
                           "segment file is gone; they are counted as dropped")
                .arg(dir.path())
                .arg(missing - 1)
                .arg(missing)
                .toStdString());
  EXPECT_EQ(opened.queue->droppedCount(), missing);
}

// Opening alone writes the form file, even when nothing is appended.
TEST(DiskQueueDamage, TheDirectoryIsMarkedWithTheRecordsForm) {
  QTemporaryDir dir;
  { DiskQueue::open(dir.path()); }
  EXPECT_EQ(readFile(QDir(dir.path()).filePath(QStringLiteral("format"))).toStdString(),
            DiskQueue::kFormatLine);
  // Opened again: the same form, nothing set aside.
  const DiskQueueOpen again = DiskQueue::open(dir.path());
  ASSERT_TRUE(again.queue);
  EXPECT_TRUE(again.notice.isEmpty()) << again.notice.toStdString();
}

TEST(DiskQueueDamage, AQueueOfAnOlderFormIsSetAsideAndTold) {
  QTemporaryDir dir;
  const QDir queueDir(dir.path());
  // As the program kept it before the form was marked: CRC-16 records, a 10-byte mark.
  const QByteArray oldRecord = QByteArray::fromHex("0a000000beef0100030061") + "bc{}";
  // No form file is written here, and that is what sets this directory apart from a current one.
  // Together with the mark below it makes the 2 files the notice counts.
  writeFile(queueDir.filePath(QStringLiteral("00000000000000000000.seg")), oldRecord);
  writeFile(queueDir.filePath(QStringLiteral("acked")), QByteArray(10, '\0'));
  DiskQueueOpen opened = DiskQueue::open(dir.path());
  ASSERT_TRUE(opened.queue) << opened.error.toStdString();
  const QString aside = queueDir.filePath(QStringLiteral("set-aside-1"));
  EXPECT_EQ(opened.notice.toStdString(),
            QStringLiteral("queue directory \"%1\" held a queue in another form (2 files, from an "
                           "older program); it was moved to \"%2\" and will not be sent")
                .arg(dir.path(), aside)
                .toStdString());
  // Kept whole for a person to look at.
  EXPECT_EQ(readFile(QDir(aside).filePath(QStringLiteral("00000000000000000000.seg"))), oldRecord);
  // The new queue starts empty and at index 0, so nothing from the old files is sent and the first
  // message appended can be read at once.
  EXPECT_EQ(opened.queue->queuedCount(), 0u);
  ASSERT_TRUE(opened.queue->append(kTopic, payloadOf(1), 1, false).isEmpty());
  EXPECT_EQ(opened.queue->read(0, 5).at(0).payload, payloadOf(1));
}

}  // namespace
}  // namespace varendal
