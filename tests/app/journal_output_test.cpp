// What the station's lines become in the journal, and when the journal is the output.
#include "journal_output.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryFile>

#include "service_notifier.h"

namespace varendal {
namespace {

TEST(JournalFields, CarryTheWordsThePriorityAndWhatTheLineIsAbout) {
  const struct {
    SaidAbout about;
    std::vector<QByteArray> fields;
  } kCases[] = {
      {{Said::Error, QStringLiteral("east"), QStringLiteral("tower")},
       {"MESSAGE=x", "PRIORITY=3", "SYSLOG_IDENTIFIER=varendal", "STATION=north", "LINE=east",
        "SENSOR=tower"}},
      {{Said::Warning, QStringLiteral("east"), {}},
       {"MESSAGE=x", "PRIORITY=4", "SYSLOG_IDENTIFIER=varendal", "STATION=north", "LINE=east"}},
      {{Said::Notice, {}, {}},
       {"MESSAGE=x", "PRIORITY=5", "SYSLOG_IDENTIFIER=varendal", "STATION=north"}},
      {{Said::Info, {}, {}},
       {"MESSAGE=x", "PRIORITY=6", "SYSLOG_IDENTIFIER=varendal", "STATION=north"}},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(journalFields(QStringLiteral("x"), c.about, QStringLiteral("north")), c.fields);
}

TEST(JournalFields, KeepTheWordsWhole) {
  const auto fields = journalFields(QStringLiteral("port in use (串口被占用)"), {}, {});
  EXPECT_EQ(fields.front(), QByteArray("MESSAGE=port in use (串口被占用)"));
  // A station whose name is not known yet has no STATION= field.
  EXPECT_EQ(fields.size(), 3u);
}

TEST(SyslogPrefix, PutsThePriorityBeforeTheLineAsTheJournalReadsIt) {
  EXPECT_EQ(syslogPrefixed(QStringLiteral("no such port"), Said::Error),
            QByteArray("<3>varendal: no such port\n"));
  EXPECT_EQ(syslogPrefixed(QStringLiteral("status: 0 frames"), Said::Info),
            QByteArray("<6>varendal: status: 0 frames\n"));
}

TEST(JournalStream, IsTheFileItsDeviceAndInodeName) {
  QTemporaryFile file;
  ASSERT_TRUE(file.open());
  QTemporaryFile other;
  ASSERT_TRUE(other.open());
  struct stat status {};
  ASSERT_EQ(::fstat(file.handle(), &status), 0);
  const QByteArray named = QByteArray::number(qulonglong(status.st_dev)) + ':' +
                           QByteArray::number(qulonglong(status.st_ino));
  EXPECT_TRUE(isJournalStream(file.handle(), named));
  // Another file (stderr handed on to a child that redirected it) is not the journal.
  EXPECT_FALSE(isJournalStream(other.handle(), named));
  for (const char* bad : {"", ":", "12", "a:b", "12:", ":34"})
    EXPECT_FALSE(isJournalStream(file.handle(), QByteArray(bad))) << bad;
}

TEST(ServiceStatus, IsOneLine) {
  EXPECT_EQ(statusState(QStringLiteral("status: 3 frames\nmore")),
            QByteArray("STATUS=status: 3 frames more"));
}

}  // namespace
}  // namespace varendal
