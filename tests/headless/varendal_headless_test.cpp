// The built program run as `varendal --headless` (which hands over to varendal-station), with
// no display, against a virtual sensor on a pseudo-terminal that the test owns (or the
// program's own with --simulate).
#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <set>

#include "program_process.h"
#include "record_csv.h"
#include "record_files.h"

namespace varendal {
namespace {

// The recording tests start the program as a child process, watch the record directory and the
// child's standard error until enough has happened, send a stop signal and then check the record.
// For the final checks the record is read only after the child has exited, since the closing
// events are written on the way out. HeadlessRun shares one sensor and one set of arguments among
// its tests, and the simulated runs build their own. The last test covers starts that are refused,
// which end without a signal.
QStringList recordArguments(const QString& link, const QString& recordDir) {
  return {QStringLiteral("--headless"), QStringLiteral("--port"),   QStringLiteral("1=") + link,
          QStringLiteral("--baud"),     QStringLiteral("9600"),     QStringLiteral("--speed"),
          QStringLiteral("5"),          QStringLiteral("--record"), recordDir,
          QStringLiteral("--station"),  QStringLiteral("test")};
}

// A sensor on a link in the test's directory, keeping every byte it sends.
class HeadlessRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    m_sensor.keepSentBytes(true);
  }
  QString link() const { return m_dir.filePath(QStringLiteral("sensor")); }
  QString recordDir() const { return m_dir.filePath(QStringLiteral("record")); }
  QStringList arguments() const { return recordArguments(link(), recordDir()); }
  bool waitForRows(ProgramProcess& program, qsizetype rows) {
    return program.waitUntil([&] { return rowCount(recordDir()) >= rows; });
  }

  QTemporaryDir m_dir;
  // Must stay below m_dir: link() reads m_dir while this member is initialised. Destruction runs
  // the other way, so the sensor goes before its directory.
  PtySensor m_sensor{SensorSettings{}, link().toStdString()};
};

TEST_F(HeadlessRun, RecordsEveryFrameTheSensorSentAndEndsCleanlyOnSigterm) {
  ASSERT_TRUE(m_sensor.start().ok());
  ProgramProcess program(arguments());
  ASSERT_TRUE(waitForRows(program, 20)) << program.errorText().toStdString();
  // Everything sent up to now must reach the record, in order, and nothing else.
  const std::size_t sentBefore = sentMeasurements(m_sensor).size();
  ASSERT_TRUE(waitForRows(program, qsizetype(sentBefore)));
  program.signal(SIGTERM);
  ASSERT_TRUE(program.endsWithZero()) << program.errorText().toStdString();

  const RecordFiles record = readRecordDirectory(recordDir());
  const std::vector<Measurement> sent = sentMeasurements(m_sensor);
  EXPECT_EQ(record.badRows, 0);
  ASSERT_GE(record.rows.size(), sentBefore);
  // The rows are the sent frames from the first on; only frames still on the line when the
  // program ended may be missing at the end.
  EXPECT_EQ(matchingPrefix(record.rows, sent), record.rows.size());
  for (std::size_t i = 0; i < record.rows.size(); ++i) {
    ASSERT_EQ(record.rows[i].n, i + 1);
    ASSERT_EQ(record.rows[i].port, link());
  }
  ASSERT_FALSE(record.events.empty());
  EXPECT_EQ(record.events.front().word, QStringLiteral("start"));
  EXPECT_EQ(record.events.back().word, QStringLiteral("end"));
  EXPECT_EQ(record.words(),
            (std::vector<QString>{"start", "opened", "command", "command", "closed", "end"}));
  EXPECT_EQ(record.events[1].detail, link());
  EXPECT_EQ(record.events[2].detail, QStringLiteral("05"));
  EXPECT_EQ(record.events[3].detail, QStringLiteral("A1"));
  // Every file ends with a whole line.
  for (const QString& name : QDir(recordDir()).entryList(QDir::Files)) {
    QFile file(QDir(recordDir()).filePath(name));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().endsWith('\n')) << name.toStdString();
  }
  EXPECT_TRUE(program.errorText().contains(QStringLiteral("status: "))) << "no last status line";
}

TEST_F(HeadlessRun, AnUnplugAndReplugIsLostAndReconnectedAndRecordingGoesOn) {
  ASSERT_TRUE(m_sensor.start().ok());
  ProgramProcess program(arguments());
  ASSERT_TRUE(waitForRows(program, 10)) << program.errorText().toStdString();
  m_sensor.unplug();
  // The search covers all the error text so far, so a message printed before this call is still
  // found.
  ASSERT_TRUE(program.waitForError(QStringLiteral("串口已断开")));
  // Counted once the loss has been reported, so the 10 further rows awaited below show that
  // recording went on after it.
  const qsizetype before = rowCount(recordDir());
  ASSERT_TRUE(m_sensor.replug().ok());
  ASSERT_TRUE(program.waitForError(QStringLiteral("串口已重连")));
  ASSERT_TRUE(waitForRows(program, before + 10));
  program.signal(SIGTERM);
  ASSERT_TRUE(program.endsWithZero()) << program.errorText().toStdString();

  const RecordFiles record = readRecordDirectory(recordDir());
  // A prefix match would be too strict, as frames may be lost around the unplug. Of sent frames 1
  // to 5, rows 1, 2, 5 pass, but 1, 2, 2 do not.
  EXPECT_TRUE(inSentOrder(record.rows, sentMeasurements(m_sensor)));
  const qsizetype lost = record.find(QStringLiteral("lost"));
  const qsizetype reconnected = record.find(QStringLiteral("reconnected"), lost);
  ASSERT_GE(lost, 0);
  ASSERT_GT(reconnected, lost);
  // The speed and the stream are asked for again after the replug.
  ASSERT_LT(reconnected + 2, qsizetype(record.events.size()));
  EXPECT_EQ(record.events[std::size_t(reconnected + 1)].detail, QStringLiteral("05"));
  EXPECT_EQ(record.events[std::size_t(reconnected + 2)].detail, QStringLiteral("A1"));
  const QString reconnectedAt = record.events[std::size_t(reconnected)].time;
  // Event times are text, so each row's milliseconds are formatted the same way and compared as
  // text. This needs a format whose text order is also time order.
  const auto after = std::count_if(record.rows.begin(), record.rows.end(), [&](const RecordRow& r) {
    return QString::fromStdString(formatUtcTime(r.ms)) >= reconnectedAt;
  });
  EXPECT_GE(after, 10);
}

TEST_F(HeadlessRun, AFailingRecordDirectoryIsToldOnceAndRecordingResumes) {
  ASSERT_TRUE(m_sensor.start().ok());
  ProgramProcess program(arguments());
  ASSERT_TRUE(waitForRows(program, 10)) << program.errorText().toStdString();
  // The directory goes and a file takes its name; the program may remake the directory
  // between the two steps, so they are repeated until the file stands.
  while (!QFileInfo(recordDir()).isFile()) {
    QDir(recordDir()).removeRecursively();
    QFile blocker(recordDir());
    // NewOnly fails if anything already has the name, so a directory remade by the program sends
    // the loop round again.
    if (blocker.open(QIODevice::NewOnly)) blocker.close();
  }
  ASSERT_TRUE(program.waitForError(QStringLiteral("记录写入失败")));
  // Only the name is freed; making the directory again is left to the program.
  ASSERT_TRUE(QFile::remove(recordDir()));
  ASSERT_TRUE(program.waitUntil([&] {
    // The earlier files went with the directory, so the rows and the rows_lost event found here
    // were written after the failure.
    const RecordFiles record = readRecordDirectory(recordDir());
    return record.count(QStringLiteral("rows_lost")) > 0 && record.rows.size() >= 5;
  })) << program.errorText().toStdString();
  ASSERT_TRUE(program.waitForError(QStringLiteral("the record is written again")));
  program.signal(SIGTERM);
  ASSERT_TRUE(program.endsWithZero()) << program.errorText().toStdString();
  // Counted after the exit, over the whole run: further failed writes must not repeat the message.
  EXPECT_EQ(program.errorText().count(QStringLiteral("记录写入失败")), 1)
      << program.errorText().toStdString();
  const RecordFiles record = readRecordDirectory(recordDir());
  EXPECT_GE(record.count(QStringLiteral("record_failed")), 1);
  // The first event is not checked, because events written before the removal were deleted with
  // the directory.
  EXPECT_EQ(record.events.back().word, QStringLiteral("end"));
}

TEST_F(HeadlessRun, APortMissingAtStartIsTriedAgainAndTheReasonSaidOnce) {
  // The sensor is not started yet, so the link does not exist when the program first tries it.
  ProgramProcess program(arguments());
  ASSERT_TRUE(program.waitForError(QStringLiteral("串口不存在")));
  ASSERT_TRUE(m_sensor.start().ok());
  ASSERT_TRUE(waitForRows(program, 5)) << program.errorText().toStdString();
  program.signal(SIGTERM);
  ASSERT_TRUE(program.endsWithZero());
  EXPECT_EQ(program.errorText().count(QStringLiteral("串口不存在")), 1)
      << program.errorText().toStdString();
  const RecordFiles record = readRecordDirectory(recordDir());
  EXPECT_EQ(record.words().front(), QStringLiteral("start"));
  // Failed tries must leave no opened event, only the one that succeeded.
  EXPECT_EQ(record.count(QStringLiteral("opened")), 1);
}

// One stop signal and the name that labels its test.
struct StopCase {
  const char* name;
  int signalNumber;
};
// Found by GoogleTest through the argument's namespace; without it a failing case would be printed
// as raw bytes.
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class HeadlessStop : public ::testing::TestWithParam<StopCase> {};

TEST_P(HeadlessStop, TheVirtualSensorIsRecordedUntilAStopSignal) {
  QTemporaryDir dir;
  const QString recordDir = dir.filePath(QStringLiteral("record"));
  ProgramProcess program({QStringLiteral("--headless"), QStringLiteral("--simulate"),
                          QStringLiteral("--speed"), QStringLiteral("5"),
                          QStringLiteral("--record"), recordDir});
  ASSERT_TRUE(program.waitUntil([&] { return rowCount(recordDir) >= 10; }))
      << program.errorText().toStdString();
  program.signal(GetParam().signalNumber);
  // Left unhandled, each of these signals would kill the process, which counts as a crash exit and
  // not as status 0.
  ASSERT_TRUE(program.endsWithZero()) << program.errorText().toStdString();
  const RecordFiles record = readRecordDirectory(recordDir);
  EXPECT_GE(record.rows.size(), 10u);
  EXPECT_EQ(record.events.front().word, QStringLiteral("start"));
  EXPECT_EQ(record.events.back().word, QStringLiteral("end"));
  EXPECT_TRUE(program.errorText().contains(QStringLiteral("virtual sensor on")));
}

INSTANTIATE_TEST_SUITE_P(Signals, HeadlessStop,
                         ::testing::Values(StopCase{"Term", SIGTERM}, StopCase{"Int", SIGINT}),
                         [](const auto& info) { return std::string(info.param.name); });

// systemctl reload: SIGHUP reads the station again instead of ending it.
TEST(HeadlessReload, ASighupDoesNotEndTheStation) {
  QTemporaryDir dir;
  const QString recordDir = dir.filePath(QStringLiteral("record"));
  ProgramProcess program({QStringLiteral("--headless"), QStringLiteral("--simulate"),
                          QStringLiteral("--speed"), QStringLiteral("5"),
                          QStringLiteral("--record"), recordDir});
  ASSERT_TRUE(program.waitUntil([&] { return rowCount(recordDir) >= 10; }))
      << program.errorText().toStdString();
  program.signal(SIGHUP);
  ASSERT_TRUE(program.waitForError(QStringLiteral("SIGHUP: no station file to read again")))
      << program.errorText().toStdString();
  const qsizetype rows = rowCount(recordDir);
  ASSERT_TRUE(program.waitUntil([&] { return rowCount(recordDir) >= rows + 10; }))
      << program.errorText().toStdString();
  program.signal(SIGTERM);
  ASSERT_TRUE(program.endsWithZero()) << program.errorText().toStdString();
}

TEST(HeadlessBus, TheVirtualBusIsPolledAndRecordedUntilSigterm) {
  QTemporaryDir dir;
  const QString recordDir = dir.filePath(QStringLiteral("record"));
  ProgramProcess program({QStringLiteral("--headless"), QStringLiteral("--simulate"),
                          QStringLiteral("--bus"), QStringLiteral("1-3,7"),
                          QStringLiteral("--record"), recordDir});
  // Collects the distinct sensor addresses in the rows recorded so far.
  const auto addressesSeen = [&] {
    std::set<int> seen;
    for (const RecordRow& row : readRecordDirectory(recordDir).rows)
      seen.insert(row.measurement.address);
    return seen;
  };
  // The list 1-3,7 stands for 1, 2, 3 and 7. The sets must be equal, so a row from any other
  // address keeps the wait from succeeding.
  ASSERT_TRUE(program.waitUntil([&] {
    return addressesSeen() == std::set<int>{1, 2, 3, 7};
  })) << program.errorText().toStdString();
  program.signal(SIGTERM);
  ASSERT_TRUE(program.endsWithZero()) << program.errorText().toStdString();
  const RecordFiles record = readRecordDirectory(recordDir);
  EXPECT_EQ(record.badRows, 0);
  // Unlike the single sensor's run, the bus run records no command events.
  EXPECT_EQ(record.words(), (std::vector<QString>{"start", "opened", "closed", "end"}));
  for (const QString& name : QDir(recordDir).entryList(QDir::Files)) {
    QFile file(QDir(recordDir).filePath(name));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().endsWith('\n')) << name.toStdString();
  }
  EXPECT_TRUE(program.errorText().contains(QStringLiteral("virtual bus on")));
  EXPECT_TRUE(program.errorText().contains(QStringLiteral("; bus: 1 ")))
      << program.errorText().toStdString();
}

struct BadStart {
  QStringList arguments;  // after --headless, with the test's directory for DIR
  // A part of the expected error text, in UTF-8.
  const char* mentions;
};

const BadStart kBadStarts[] = {
    {{"--record", "DIR", "--speed", "9"}, "--speed"},
    {{}, "nothing to do"},
    {{"--record", "DIR", "--station", "North Pier 北"},
     "is not a name: ASCII letters, digits, - and _, 1 to 64 characters"},
    {{"--config", "DIR/station.conf", "--bus", "1-4"}, "--bus cannot go with a station file"},
    {{"--record", "DIR", "--log-dir", "DIR"}, "Unknown option 'log-dir'"},
};

TEST(HeadlessOptions, ABadStartExitsWithTwoAndSaysWhy) {
  for (const BadStart& c : kBadStarts) {
    SCOPED_TRACE(c.arguments.join(u' ').toStdString());
    // A new directory for each case, so the check that it is empty concerns this start alone.
    QTemporaryDir dir;
    QStringList arguments{QStringLiteral("--headless")};
    // The argument is copied first because replace() changes the string in place and the table is
    // const.
    for (const QString& a : c.arguments) arguments << QString(a).replace("DIR", dir.path());
    ProgramProcess program(arguments);
    ASSERT_TRUE(program.process().waitForFinished(kWaitMs));
    EXPECT_EQ(program.process().exitCode(), 2);
    EXPECT_TRUE(program.errorText().contains(QString::fromUtf8(c.mentions)))
        << program.errorText().toStdString();
    // A refused start must leave nothing behind, not even the record directory it was given.
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
  }
}

}  // namespace
}  // namespace varendal
