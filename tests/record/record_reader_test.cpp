/*
 * Feeds RecordReader good, damaged and hostile-shaped files and checks the rows, the count of bad
 * rows and the kind of error it returns. Input goes in as bytes through parse() or as a file
 * through read(). A wrong header or an unreadable path fails the whole read, whereas a bad row is
 * only counted and reading goes on with the next line. A file that shrinks during the read still
 * succeeds, with a note in endedEarly. Large inputs are made with formatRecordRow, so those tests
 * also check that writer and reader agree.
 */
#include "record_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <cerrno>
#include <string>
#include <thread>

#include "record_csv.h"
#include "scoped_locale.h"
#include "system_text.h"
#include "wait_for.h"

namespace varendal {
namespace {

// Includes the line feed at its end, which the tests rely on when they append rows and when they
// replace it by CR LF.
const std::string kHeader(kRecordHeader);
const std::string kGood = "2026-12-24T10:00:00.020Z,/dev/ttyS0,2,1.00,-2.50,32784,32752,ok,1\n";
// The time in kGood as milliseconds; the two have to be changed together.
constexpr qint64 kGoodMs = 1798106400020;

class RecordReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

  // Each call makes a new file, so a test can have several. The QFile is closed on return, which
  // puts all bytes in place before a reader opens the path. EXPECT is used because ASSERT cannot
  // stand in a function that returns a value.
  QString file(const std::string& bytes) {
    const QString path = m_dir.filePath(QStringLiteral("r%1.csv").arg(m_files++));
    QFile out(path);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes.data(), static_cast<qint64>(bytes.size()));
    return path;
  }

  QTemporaryDir m_dir;
  int m_files = 0;
};

TEST_F(RecordReaderTest, ReadsEveryRowOfAGoodFile) {
  // The last row has no line end and still counts. Its number is 4 after 2, which is no fault
  // either: gaps in the numbering are accepted.
  const std::string bytes = kHeader + kGood +
                            "2026-12-24T10:00:00.040Z,\"/dev/a,\"\"b\"\"\",255,-327.68,327.67,"
                            "65535,0,bad,2\n" +
                            "2026-12-24T10:00:00.060Z,/dev/ttyS0,0,-0.01,0.00,0,1,ok,4";
  const RecordRead read = RecordReader().read(file(bytes));
  ASSERT_TRUE(read.ok()) << read.detail.toStdString();
  EXPECT_EQ(read.badRows, 0);
  const std::vector<RecordRow> expected{
      {kGoodMs, "/dev/ttyS0", {2, 32784, 32752, 100, -250, true}, 1},
      {kGoodMs + 20, "/dev/a,\"b\"", {255, 65535, 0, -32768, 32767, false}, 2},
      {kGoodMs + 40, "/dev/ttyS0", {0, 0, 1, -1, 0, true}, 4},
  };
  EXPECT_EQ(read.rows, expected);
}

TEST_F(RecordReaderTest, CrLfLinesAndAByteOrderMarkAreTaken) {
  std::string crlf = kGood;
  // Puts the CR just before the line feed that ends kGood.
  crlf.insert(crlf.size() - 1, "\r");
  const std::string bytes = "\xEF\xBB\xBF" + kHeader.substr(0, kHeader.size() - 1) + "\r\n" + crlf;
  const RecordRead read = RecordReader().parse(bytes);
  ASSERT_TRUE(read.ok()) << read.detail.toStdString();
  ASSERT_EQ(read.rows.size(), 1u);
  EXPECT_EQ(read.rows[0].n, 1u);
  EXPECT_EQ(read.badRows, 0);
}

// Each is put between two good rows without its line end. The row with "1,00" fails because the
// comma splits the number and gives ten columns.
const char* const kBadRows[] = {
    "2026-12-24T10:00:00.020Z,/dev/ttyS0,2,1.00,-2.50,32784,32752,ok",      // 8 columns
    "2026-12-24T10:00:00.020Z,/dev/ttyS0,2,1.00,-2.50,32784,32752,ok,1,9",  // 10 columns
    "",                                                                     // blank line
    "2026-13-24T10:00:00.020Z,/dev/ttyS0,2,1.00,-2.50,32784,32752,ok,1",    // month
    "2026-12-24T10:00:60.020Z,/dev/ttyS0,2,1.00,-2.50,32784,32752,ok,1",    // second
    "2026-12-24T10:00:0x.020Z,/dev/ttyS0,2,1.00,-2.50,32784,32752,ok,1",
    "2026-12-24T10:00:00.02Z,/dev/ttyS0,2,1.00,-2.50,32784,32752,ok,1",  // milliseconds
    "2026-12-24T10:00:00.020+,/dev/ttyS0,2,1.00,-2.50,32784,32752,ok,1",
    "2026-12-24T10:00:00.020Z,/dev/ttyS0,256,1.00,-2.50,32784,32752,ok,1",  // address
    "2026-12-24T10:00:00.020Z,/dev/ttyS0,x,1.00,-2.50,32784,32752,ok,1",
    "2026-12-24T10:00:00.020Z,/dev/ttyS0,2,1.5,-2.50,32784,32752,ok,1",     // one decimal
    "2026-12-24T10:00:00.020Z,/dev/ttyS0,2,1,00,-2.50,32784,32752,ok,1",    // comma as mark
    "2026-12-24T10:00:00.020Z,/dev/ttyS0,2,327.68,-2.50,32784,32752,ok,1",  // past the range
    "2026-12-24T10:00:00.020Z,/dev/ttyS0,2,1.00,--2.50,32784,32752,ok,1",
    "2026-12-24T10:00:00.020Z,/dev/ttyS0,2,1.00,-2.50,65536,32752,ok,1",  // raw
    "2026-12-24T10:00:00.020Z,/dev/ttyS0,2,1.00,-2.50,32784,-1,ok,1",
    "2026-12-24T10:00:00.020Z,/dev/ttyS0,2,1.00,-2.50,32784,32752,OK,1",  // check word
    "2026-12-24T10:00:00.020Z,/dev/ttyS0,2,1.00,-2.50,32784,32752,ok,0",  // number
    "2026-12-24T10:00:00.020Z,/dev/ttyS0,2,1.00,-2.50,32784,32752,ok,1x",
    "2026-12-24T10:00:00.020Z,\"/dev/ttyS0\"x,2,1.00,-2.50,32784,32752,ok,1",  // quote
    "2026-12-24T10:00:00.020Z,/dev/ttyS0,2, 1.00,-2.50,32784,32752,ok,1",      // blank
};

TEST_F(RecordReaderTest, BadRowsAreSkippedAndCounted) {
  for (const char* bad : kBadRows) {
    SCOPED_TRACE(bad);
    // The good row after the bad one shows that reading resumes at the next line.
    const RecordRead read = RecordReader().parse(kHeader + kGood + bad + "\n" + kGood);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read.rows.size(), 2u);
    EXPECT_EQ(read.badRows, 1);
  }
}

// A record is written a line at a time and no field holds a line end, so a quote left open
// spoils its own line and nothing after it.
TEST_F(RecordReaderTest, QuoteLeftOpenSpoilsOnlyItsOwnLine) {
  const RecordRead read = RecordReader().parse(
      kHeader + kGood + "2026-12-24T10:00:00.020Z,\"/dev/tty,2,1.00,-2.50,32784,32752,ok,1\n" +
      kGood + "2026-12-24T10:00:00.020Z,\"/dev/\nttyS0\",2,1.00,-2.50,32784,32752,ok,1\n" + kGood);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.rows.size(), 3u);
  EXPECT_EQ(read.badRows, 3) << "the open quote's line, and both halves of the split one";
}

// The port goes in as it is, so a caller who wants it quoted has to bring the quotes.
std::string rowWithPort(const std::string& port) {
  return "2026-12-24T10:00:00.020Z," + port + ",2,1.00,-2.50,32784,32752,ok,1\n";
}

// The limit counts the bytes in the file, quotes included: 4094 commas and 2 quotes make 4096 and
// pass, one comma more makes 4097 and fails. The commas also show that a quoted field is not
// split.
TEST_F(RecordReaderTest, AFieldLongerThanFourKibibytesIsABadRow) {
  const struct {
    const char* name;
    std::string port;
    qsizetype bad;
  } cases[] = {
      {"4096 bytes", std::string(4096, 'p'), 0},
      {"4097 bytes", std::string(4097, 'p'), 1},
      {"quoted, 4096 bytes in the file", '"' + std::string(4094, ',') + '"', 0},
      {"quoted, 4097 bytes in the file", '"' + std::string(4095, ',') + '"', 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RecordRead read = RecordReader().read(file(kHeader + rowWithPort(c.port) + kGood));
    ASSERT_TRUE(read.ok()) << read.detail.toStdString();
    EXPECT_EQ(read.badRows, c.bad);
    EXPECT_EQ(read.rows.size(), c.bad == 0 ? 2u : 1u);
  }
}

// A line of several megabytes is one bad row, however the reads cut it.
TEST_F(RecordReaderTest, AHugeLineIsOneBadRow) {
  // 3145728 bytes without a comma. The second copy is not ended by a line feed, so the end of the
  // file has to close it as a bad row too.
  const std::string huge(3 << 20, 'x');
  const RecordRead read = RecordReader().read(file(kHeader + kGood + huge + "\n" + kGood + huge));
  ASSERT_TRUE(read.ok()) << read.detail.toStdString();
  EXPECT_EQ(read.rows.size(), 2u);
  EXPECT_EQ(read.badRows, 2);
}

// In turn: an empty file, the header of an events file, a record header without its last column, a
// line in another format, and a good row with no header before it.
const char* const kNotRecords[] = {
    "",
    "time_utc,event,detail\n2026-12-24T10:00:00.020Z,start,\n",
    "time_utc,port,address,x_deg,y_deg,x_raw,y_raw,check\n",
    "1     X轴：1.00  Y轴：-2.50  2026/12/22 14:05\r\n",
    "2026-12-24T10:00:00.020Z,/dev/ttyS0,2,1.00,-2.50,32784,32752,ok,1\n",
};

TEST_F(RecordReaderTest, FileThatIsNotARecordSaysSo) {
  for (const char* bytes : kNotRecords) {
    SCOPED_TRACE(bytes);
    const RecordRead read = RecordReader().read(file(bytes));
    EXPECT_EQ(read.error, RecordReadError::NotARecord);
    EXPECT_TRUE(read.detail.contains(QLatin1String("header"))) << read.detail.toStdString();
    EXPECT_TRUE(read.rows.empty());
  }
}

TEST_F(RecordReaderTest, MissingFileOrFolderCannotBeRead) {
  // On Linux a folder can be opened for reading and fails only later, so a successful open alone
  // does not prove that a path is readable.
  for (const QString& path : {m_dir.filePath(QStringLiteral("none.csv")), m_dir.path()}) {
    SCOPED_TRACE(path.toStdString());
    const RecordRead read = RecordReader().read(path);
    EXPECT_EQ(read.error, RecordReadError::CannotRead);
    EXPECT_TRUE(read.detail.startsWith(path)) << read.detail.toStdString();
  }
}

// A pipe without a writer would hold the reading thread in open for ever.
TEST_F(RecordReaderTest, APipeIsRefusedWithoutWaitingForAWriter) {
  const QString pipe = m_dir.filePath(QStringLiteral("pipe.csv"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
  std::atomic<bool> done = false;
  // Written by the other thread and looked at only after join(); until then done is all that the
  // two threads share.
  RecordRead read;
  std::thread reading([&] {
    read = RecordReader().read(pipe);
    done = true;
  });
  const bool returned = pollFor([&] { return done.load(); });
  if (!returned) {
    // Lets the open waiting for a writer go, so the test ends.
    const int fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
    // With O_NONBLOCK the open fails when no reader is waiting, in place of waiting itself, so fd
    // may be -1 here.
    if (fd >= 0) ::close(fd);
  }
  // Comes before the assertion, which would leave the function with the thread still joinable and
  // so end the whole program.
  reading.join();
  ASSERT_TRUE(returned) << "the read waited in open for a writer";
  EXPECT_EQ(read.error, RecordReadError::CannotRead);
  EXPECT_EQ(read.detail.toStdString(),
            (pipe + QStringLiteral(": not a regular file")).toStdString());
}

// Rows are numbered from 1 without gaps and lie 20 ms apart, so the number of the last row equals
// the count of rows.
std::string numberedRows(int count) {
  std::string bytes = kHeader;
  for (int i = 1; i <= count; ++i) {
    bytes += formatRecordRow(kGoodMs + 20 * i, "/dev/ttyS0", {2, 1, 2, 3, 4, true}, i);
  }
  return bytes;
}

// The file is cut back to its header while being read, as a rotation script might: the read
// ends with a word on it, and the rows read before stand.
TEST_F(RecordReaderTest, AFileCutShortWhileReadKeepsTheRowsReadBefore) {
  // About 6 MB, so that a cut after the first 1000 rows leaves most of the file unread, even if
  // the reader has fetched some of it ahead.
  constexpr int kRows = 100000;
  const QString path = file(numberedRows(kRows));
  RecordReader reader;
  bool cut = false;
  reader.onProgress(
      [&](const RecordProgress&) {
        // Runs inside the read, on the first report. cut stays false if truncate fails, so the
        // next report tries again and the assertion below notices if none succeeds.
        if (!cut) cut = ::truncate(QFile::encodeName(path).constData(), off_t(kHeader.size())) == 0;
      },
      1000);
  const RecordRead read = reader.read(path);
  ASSERT_TRUE(cut);
  ASSERT_TRUE(read.ok()) << read.detail.toStdString();
  EXPECT_TRUE(read.endedEarly.startsWith(path + QStringLiteral(": cut short")))
      << read.endedEarly.toStdString();
  ASSERT_GE(read.rows.size(), 1000u);
  EXPECT_LT(read.rows.size(), std::size_t(kRows));
  // Holds only if no row before the cut was lost or doubled, given the numbering of
  // numberedRows().
  EXPECT_EQ(read.rows.back().n, read.rows.size()) << "every row up to the cut, in order";
  EXPECT_LE(read.badRows, 1) << "at most the row the cut went through";
}

TEST_F(RecordReaderTest, AFileReadToItsEndSaysNothingMore) {
  const RecordRead read = RecordReader().read(file(numberedRows(3)));
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.rows.size(), 3u);
  EXPECT_TRUE(read.endedEarly.isEmpty()) << read.endedEarly.toStdString();
}

TEST_F(RecordReaderTest, TheSystemsWordsAreInTheLocalesLanguage) {
  // Must stay in force until the comparison below, because systemMessage() is called there and has
  // to speak the same language as the reader did.
  const ScopedLocale gbk(kGbkLocale);
  if (!gbk.ok()) GTEST_SKIP() << kGbkMissing;
  const QString path = m_dir.filePath(QStringLiteral("none.csv"));
  const RecordRead read = RecordReader().read(path);
  EXPECT_EQ(read.error, RecordReadError::CannotRead);
  EXPECT_EQ(read.detail.toStdString(),
            QStringLiteral("%1: %2").arg(path, systemMessage(ENOENT)).toStdString());
  // The replacement character would appear if the system's bytes were decoded in the wrong
  // encoding.
  EXPECT_FALSE(read.detail.contains(QChar::ReplacementCharacter)) << read.detail.toStdString();
}

TEST_F(RecordReaderTest, ProgressIsToldEveryNRowsAndAtTheEnd) {
  std::string bytes = kHeader;
  for (int i = 1; i <= 25; ++i) {
    bytes += formatRecordRow(kGoodMs + i, "/dev/ttyS0", {2, 1, 2, 3, 4, true}, i);
  }
  std::vector<RecordProgress> told;
  RecordReader reader;
  // With 25 rows and a step of 10 the reports come at 10, 20 and, for the end, 25.
  reader.onProgress([&](const RecordProgress& p) { told.push_back(p); }, 10);
  const RecordRead read = reader.read(file(bytes));
  ASSERT_EQ(read.rows.size(), 25u);
  ASSERT_EQ(told.size(), 3u);
  EXPECT_EQ(told[0].rows, 10);
  EXPECT_EQ(told[1].rows, 20);
  EXPECT_EQ(told[2].rows, 25);
  EXPECT_LT(told[0].bytesRead, told[1].bytesRead);
  // The last report has to reach the full size, or a progress display would stop short of its end.
  EXPECT_EQ(told[2].bytesRead, static_cast<qint64>(bytes.size()));
  EXPECT_EQ(told[2].bytesTotal, static_cast<qint64>(bytes.size()));
}

// An hour at 50 frames a second.
TEST_F(RecordReaderTest, AnHourOfRowsReadsBackWhole) {
  constexpr int kRows = 180000;
  std::string bytes = kHeader;
  // 70 bytes is a little more than such a row takes, so the text is built without repeated
  // reallocation.
  bytes.reserve(kRows * 70);
  for (int i = 1; i <= kRows; ++i) {
    // The values wrap at different periods. xCenti climbs through the whole range from -32768 to
    // 32767 while yCenti falls through it, and every third row has a failed check.
    const Measurement m{std::uint8_t(i % 256), i % 65536,         (i * 7) % 65536,
                        i % 65536 - 32768,     32767 - i % 65536, i % 3 != 0};
    bytes += formatRecordRow(kGoodMs + 20 * i, i % 2 ? "/dev/ttyS0" : "/dev/ttyUSB0", m, i);
  }
  const RecordRead read = RecordReader().read(file(bytes));
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.badRows, 0);
  ASSERT_EQ(read.rows.size(), std::size_t(kRows));
  int wrongTimes = 0;
  // Wrong times are counted and not expected one by one, so a shift in all rows gives one failure
  // and not 180000.
  for (int i = 1; i <= kRows; ++i) wrongTimes += read.rows[i - 1].ms != kGoodMs + 20 * i;
  EXPECT_EQ(wrongTimes, 0) << "every time as written, over each minute and hour it crosses";
  const RecordRow& last = read.rows.back();
  // 180000 rows of 20 ms are 3600000 ms, so the last time is 11:00:00.020.
  EXPECT_EQ(last.ms, kGoodMs + 20 * kRows);
  EXPECT_EQ(last.n, std::uint64_t(kRows));
  EXPECT_EQ(last.port, QStringLiteral("/dev/ttyUSB0"));
  // 180000 % 65536 is 48928, which gives 16160, or 161.60 degrees in the file.
  EXPECT_EQ(last.measurement.xCenti, kRows % 65536 - 32768);
}

}  // namespace
}  // namespace varendal
