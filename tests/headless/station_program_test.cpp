// varendal-station as a process: its own options only, the description it checks and prints,
// one process per station name whichever way it was started, and a reload by SIGHUP while
// virtual sensors stream.
#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <memory>

#include "program_process.h"
#include "record_files.h"

namespace varendal {
namespace {

void writeFile(const QString& path, const QByteArray& text) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(text);
}

// The program run to its end: its status, stdout and stderr.
struct Ended {
  int status = -1;
  QString out;
  QString err;
};

Ended runToEnd(const QStringList& arguments) {
  ProgramProcess program(arguments);
  Ended ended;
  if (!program.process().waitForFinished(kWaitMs)) return ended;
  ended.status = program.process().exitCode();
  ended.out = QString::fromUtf8(program.process().readAllStandardOutput());
  ended.err = program.errorText();
  return ended;
}

// The record of one station in a directory that others may share.
RecordFiles recordOf(const QString& directory, const QString& station) {
  QTemporaryDir own;
  own.setAutoRemove(false);
  const QDir dir(directory);
  for (const QString& name :
       dir.entryList({QStringLiteral("varendal-%1-*.csv").arg(station)}, QDir::Files))
    QFile::copy(dir.filePath(name), QDir(own.path()).filePath(name));
  RecordFiles files = readRecordDirectory(own.path());
  QDir(own.path()).removeRecursively();
  return files;
}

std::vector<RecordRow> rowsOf(const RecordFiles& record, const QString& port) {
  std::vector<RecordRow> rows;
  for (const RecordRow& row : record.rows)
    if (row.port == port) rows.push_back(row);
  return rows;
}

TEST(StationProgram, HelpListsOnlyWhatItAccepts) {
  const Ended help = runToEnd({QStringLiteral("--help")});
  ASSERT_EQ(help.status, 0);
  EXPECT_FALSE(help.out.contains(QStringLiteral("shows its angles")));
  QStringList listed;
  const QRegularExpression option(QStringLiteral("^  (?:-\\w, )?(--[\\w-]+)"),
                                  QRegularExpression::MultilineOption);
  for (auto m = option.globalMatch(help.out); m.hasNext();) listed << m.next().captured(1);
  ASSERT_TRUE(listed.contains(QStringLiteral("--check-config")));
  // Each listed option is known to the parser: none is refused as unknown.
  for (const QString& name : listed) {
    SCOPED_TRACE(name.toStdString());
    const Ended run = runToEnd({name, QStringLiteral("x"), QStringLiteral("--check-config")});
    EXPECT_FALSE(run.err.contains(QStringLiteral("Unknown option"))) << run.err.toStdString();
  }
  // The window's own options are neither listed nor taken.
  for (const char* windowOnly :
       {"--log-dir", "--caption-file", "--replay", "--diagnose", "--headless"}) {
    SCOPED_TRACE(windowOnly);
    EXPECT_FALSE(listed.contains(QString::fromLatin1(windowOnly)));
    const Ended run = runToEnd({QString::fromLatin1(windowOnly), QStringLiteral("x")});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.err.contains(QStringLiteral("Unknown option"))) << run.err.toStdString();
  }
}

// Bad descriptions, each with its exit status and what its message says. FILE is the file,
// DIR the test's directory.
struct BadDescription {
  const char* what;
  QByteArray file;  // empty: the arguments alone
  QStringList arguments;
  const char* says;
};

const QByteArray kGood = "[station]\nname = s\nrecord = rec\n";

const BadDescription kBadDescriptions[] = {
    {"a key twice",
     kGood + "[line.a]\nport = DIR/ttyA\nbaud = 9600\nbaud = 4800\n",
     {},
     "FILE:7: [line.a] baud: given twice (first at FILE:6); keep one"},
    {"a group twice",
     kGood + "[line.a]\nport = DIR/ttyA\n[line.a]\nbaud = 4800\n",
     {},
     "FILE:6: [line.a] is given twice (first at FILE:4)"},
    {"an unknown key",
     kGood + "[line.a]\nport = DIR/ttyA\nparity = even\n",
     {},
     "FILE:6: [line.a] parity: unknown key"},
    {"one device twice through a link",
     kGood + "[line.a]\nport = DIR/ttyA\n[line.b]\nport = DIR/by-id-A\n",
     {},
     "FILE:7: [line.b] port: DIR/by-id-A is the device of [line.a] too (DIR/ttyA)"},
    {"a listen address of one number",
     kGood + "[http]\nlisten = 0:8080\n[line.a]\nport = DIR/ttyA\n",
     {},
     "FILE:5: [http] listen: \"0:8080\" is not a listen address"},
    {"--http of one number",
     {},
     {"--record", "DIR/rec", "--http", "0:8080"},
     "--http: \"0:8080\" is not a listen address"},
    {"--http in octal",
     {},
     {"--record", "DIR/rec", "--http", "010.0.0.1:8080"},
     "--http: \"010.0.0.1:8080\" is not a listen address"},
    {"--http as one integer",
     {},
     {"--record", "DIR/rec", "--http", "2130706433:8080"},
     "--http: \"2130706433:8080\" is not a listen address"},
    {"a line's option beside a file",
     kGood + "[line.a]\nport = DIR/ttyA\n",
     {"--baud", "4800"},
     "--baud cannot go with a station file"},
    {"nothing to do", {}, {"--station", "s"}, "nothing to do"},
    {"--speed 9",
     {},
     {"--record", "DIR/rec", "--speed", "9"},
     "--speed: expects a whole number from 1 to 5, got '9'"},
    {"a broker's companion without a broker",
     {},
     {"--record", "DIR/rec", "--mqtt-queue-mb", "9"},
     "--mqtt-queue-mb needs --mqtt HOST[:PORT]"},
    {"--record-keep-days 0",
     {},
     {"--record", "DIR/rec", "--record-keep-days", "0"},
     "--record-keep-days: expects a whole number of days from 1 to 36500, got '0'"},
    {"keep limits without a record",
     {},
     {"--http", "8080", "--record-keep-gb", "1"},
     "the record's keep limits need a record"},
    {"a keep limit in words",
     kGood + "[record]\nkeep_gb = lots\n[line.a]\nport = DIR/ttyA\n",
     {},
     "FILE:5: [record] keep_gb: expects a number of GiB above 0"},
};

TEST(StationProgram, ABadDescriptionExitsWithTwoNamingWhereAndWhy) {
  QTemporaryDir dir;
  writeFile(dir.filePath(QStringLiteral("ttyA")), "");
  ASSERT_TRUE(
      QFile::link(dir.filePath(QStringLiteral("ttyA")), dir.filePath(QStringLiteral("by-id-A"))));
  const QString file = dir.filePath(QStringLiteral("station.conf"));
  for (const BadDescription& c : kBadDescriptions) {
    SCOPED_TRACE(c.what);
    QStringList arguments;
    if (!c.file.isEmpty()) {
      writeFile(file, QByteArray(c.file).replace("DIR", dir.path().toUtf8()));
      arguments << QStringLiteral("--config") << file;
    }
    for (const QString& a : c.arguments) arguments << QString(a).replace("DIR", dir.path());
    const QString says = QString::fromUtf8(c.says).replace("FILE", file).replace("DIR", dir.path());
    // Checked alone and started: the same status and the same reasons.
    for (const bool check : {true, false}) {
      const Ended ended =
          runToEnd(check ? QStringList(arguments) << QStringLiteral("--check-config") : arguments);
      EXPECT_EQ(ended.status, 2) << ended.err.toStdString();
      EXPECT_TRUE(ended.err.contains(says)) << ended.err.toStdString();
      EXPECT_TRUE(ended.out.isEmpty()) << ended.out.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("rec"))));
  }
}

TEST(StationProgram, TheCommandLineAndAFileDescribeTheSameStation) {
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("s.conf"));
  writeFile(file,
            "[station]\nname = s\nrecord = rec\nstale_s = 9\n[line.line]\nport = 1\n"
            "speed = 5\nalarm = x=0.50,hyst=0.05\n");
  const Ended fromFile = runToEnd({QStringLiteral("--check-config"), file});
  const Ended fromOptions = runToEnd(
      {QStringLiteral("--check-config"), QStringLiteral("--station"), QStringLiteral("s"),
       QStringLiteral("--record"), dir.filePath(QStringLiteral("rec")), QStringLiteral("--stale-s"),
       QStringLiteral("9"), QStringLiteral("--speed"), QStringLiteral("5"),
       QStringLiteral("--alarm"), QStringLiteral("x=0.50,hyst=0.05")});
  ASSERT_EQ(fromFile.status, 0) << fromFile.err.toStdString();
  ASSERT_EQ(fromOptions.status, 0) << fromOptions.err.toStdString();
  EXPECT_EQ(fromFile.out, fromOptions.out);
  const QString rec = dir.filePath(QStringLiteral("rec"));
  EXPECT_TRUE(fromFile.out.startsWith(
      QStringLiteral(
          "[station]\nname = s\nrecord = %1\nrecord_max_mb = 256\nstate = %1/state\n; the lock: "
          "%1/state/s.lock\nstatus_interval_s = 60\nstale_s = 9\n")
          .arg(rec)))
      << fromFile.out.toStdString();
  // An alarm and a stale limit need no broker; a broker added beside the file wins over it.
  EXPECT_FALSE(fromFile.out.contains(QStringLiteral("[mqtt]")));
  const Ended withBroker = runToEnd({QStringLiteral("--check-config"), file,
                                     QStringLiteral("--mqtt"), QStringLiteral("b.lan:1884")});
  ASSERT_EQ(withBroker.status, 0) << withBroker.err.toStdString();
  EXPECT_TRUE(withBroker.out.contains(
      QStringLiteral("[mqtt]\nhost = b.lan\nport = 1884\nqueue = %1/state/mqtt-queue-s\n")
          .arg(rec)))
      << withBroker.out.toStdString();
  // Nothing was made: a check only reads.
  EXPECT_FALSE(QFileInfo::exists(rec));
}

// The keep limits are the [record] group whether the file or the options give them, and an
// option wins over the file's key.
TEST(StationProgram, TheKeepOptionsAreTheRecordGroup) {
  QTemporaryDir dir;
  const QString rec = dir.filePath(QStringLiteral("rec"));
  const QString file = dir.filePath(QStringLiteral("s.conf"));
  writeFile(file,
            "[station]\nname = s\nrecord = rec\n[record]\nkeep_days = 14\nkeep_gb = 0.5\n"
            "[line.line]\nport = 1\n");
  const Ended fromFile = runToEnd({QStringLiteral("--check-config"), file});
  const Ended fromOptions =
      runToEnd({QStringLiteral("--check-config"), QStringLiteral("--station"), QStringLiteral("s"),
                QStringLiteral("--record"), rec, QStringLiteral("--record-keep-days"),
                QStringLiteral("14"), QStringLiteral("--record-keep-gb"), QStringLiteral("0.5")});
  ASSERT_EQ(fromFile.status, 0) << fromFile.err.toStdString();
  ASSERT_EQ(fromOptions.status, 0) << fromOptions.err.toStdString();
  EXPECT_EQ(fromFile.out, fromOptions.out);
  EXPECT_TRUE(fromFile.out.contains(QStringLiteral("\n[record]\nkeep_days = 14\nkeep_gb = 0.5\n")))
      << fromFile.out.toStdString();
  const Ended over = runToEnd({QStringLiteral("--check-config"), file,
                               QStringLiteral("--record-keep-days"), QStringLiteral("7")});
  ASSERT_EQ(over.status, 0) << over.err.toStdString();
  EXPECT_TRUE(over.out.contains(QStringLiteral("\n[record]\nkeep_days = 7\nkeep_gb = 0.5\n")))
      << over.out.toStdString();
  EXPECT_FALSE(QFileInfo::exists(rec));
}

// A virtual sensor on a link in the test's directory, keeping what it sends.
struct Sensor {
  explicit Sensor(const QString& path) : link(path), pty(SensorSettings{}, path.toStdString()) {
    pty.keepSentBytes(true);
  }
  QString link;
  PtySensor pty;
};

QStringList lineArguments(const Sensor& sensor) {
  return {QStringLiteral("--port"), QStringLiteral("1=") + sensor.link, QStringLiteral("--speed"),
          QStringLiteral("5")};
}

TEST(StationProgram, OneProcessPerStationNameWhicheverWayStartedAndOthersShareTheRecord) {
  QTemporaryDir dir;
  const QString rec = dir.filePath(QStringLiteral("rec"));
  Sensor first(dir.filePath(QStringLiteral("s1"))), second(dir.filePath(QStringLiteral("s2")));
  ASSERT_TRUE(first.pty.start().ok());
  ASSERT_TRUE(second.pty.start().ok());
  ProgramProcess s(lineArguments(first) << QStringLiteral("--record") << rec
                                        << QStringLiteral("--station") << QStringLiteral("s"));
  ASSERT_TRUE(s.waitUntil([&] { return recordOf(rec, QStringLiteral("s")).rows.size() >= 5; }))
      << s.errorText().toStdString();

  // The same station from a file, on another sensor: refused, naming the holder.
  const QString file = dir.filePath(QStringLiteral("s.conf"));
  writeFile(file, "[station]\nname = s\nrecord = rec\n[line.a]\nport = " + second.link.toUtf8() +
                      "\nspeed = 5\n");
  const Ended again = runToEnd({QStringLiteral("--config"), file});
  EXPECT_EQ(again.status, 1);
  EXPECT_TRUE(again.err.contains(QStringLiteral("station s is running already (pid %1), holding %2")
                                     .arg(s.process().processId())
                                     .arg(rec + QStringLiteral("/state/s.lock"))))
      << again.err.toStdString();

  // Another station on the same record directory runs beside it.
  ProgramProcess t(lineArguments(second) << QStringLiteral("--record") << rec
                                         << QStringLiteral("--station") << QStringLiteral("t"));
  ASSERT_TRUE(t.waitUntil([&] { return recordOf(rec, QStringLiteral("t")).rows.size() >= 5; }))
      << t.errorText().toStdString();
  ASSERT_TRUE(s.running());
  s.signal(SIGTERM);
  t.signal(SIGTERM);
  ASSERT_TRUE(s.endsWithZero()) << s.errorText().toStdString();
  ASSERT_TRUE(t.endsWithZero()) << t.errorText().toStdString();
  for (const auto& [station, sensor] :
       {std::pair{QStringLiteral("s"), &first}, std::pair{QStringLiteral("t"), &second}}) {
    SCOPED_TRACE(station.toStdString());
    const RecordFiles record = recordOf(rec, station);
    EXPECT_EQ(record.badRows, 0);
    EXPECT_EQ(matchingPrefix(record.rows, sentMeasurements(sensor->pty)), record.rows.size());
    for (const RecordRow& row : record.rows) EXPECT_EQ(row.port, sensor->link);
    ASSERT_FALSE(record.events.empty());
    EXPECT_EQ(record.events.front().word, QStringLiteral("start"));
    EXPECT_EQ(record.events.back().word, QStringLiteral("end"));
  }
}

TEST(StationProgram, ASighupReloadsTheFileWithoutALostOrDoubledFrame) {
  QTemporaryDir dir;
  const QString rec = dir.filePath(QStringLiteral("rec"));
  Sensor a(dir.filePath(QStringLiteral("a"))), b(dir.filePath(QStringLiteral("b"))),
      c(dir.filePath(QStringLiteral("c")));
  for (Sensor* sensor : {&a, &b, &c}) ASSERT_TRUE(sensor->pty.start().ok());
  const QString file = dir.filePath(QStringLiteral("s.conf"));
  const QByteArray twoLines = QStringLiteral(
                                  "[station]\nname = s\nrecord = rec\n"
                                  "[line.a]\nport = %1\nspeed = 5\n"
                                  "[line.b]\nport = %2\nspeed = 5\n")
                                  .arg(a.link, b.link)
                                  .toUtf8();
  const QByteArray lineC = "[line.c]\nport = " + c.link.toUtf8() + "\nspeed = 5\n";
  writeFile(file, twoLines);
  ProgramProcess station({QStringLiteral("--config"), file});
  const auto rowsFrom = [&](const Sensor& sensor) {
    return rowsOf(recordOf(rec, QStringLiteral("s")), sensor.link).size();
  };
  ASSERT_TRUE(station.waitUntil([&] { return rowsFrom(a) >= 10 && rowsFrom(b) >= 10; }))
      << station.errorText().toStdString();

  // A limit that the sensor's sway passes at once, on a line that goes on, and a third line.
  writeFile(file, twoLines.left(twoLines.indexOf("[line.b]")) + "alarm = x=0.01\n" +
                      twoLines.mid(twoLines.indexOf("[line.b]")) + lineC);
  station.signal(SIGHUP);
  ASSERT_TRUE(station.waitForError(QStringLiteral("reloaded: a limits changed; c added")))
      << station.errorText().toStdString();
  ASSERT_TRUE(station.waitUntil([&] {
    return rowsFrom(c) >= 10 &&
           recordOf(rec, QStringLiteral("s")).count(QStringLiteral("alarm")) > 0;
  })) << station.errorText().toStdString();

  // A broken file changes nothing and says why, on stderr and in the events.
  writeFile(file, twoLines + lineC + "speed = 4\n");
  station.signal(SIGHUP);
  const QString refused =
      QStringLiteral("reload refused, nothing changed: %1:13: [line.c] speed: given twice")
          .arg(file);
  ASSERT_TRUE(station.waitForError(refused)) << station.errorText().toStdString();
  const std::size_t cBefore = rowsFrom(c);
  ASSERT_TRUE(station.waitUntil([&] { return rowsFrom(c) >= cBefore + 10; }))
      << station.errorText().toStdString();
  station.signal(SIGTERM);
  ASSERT_TRUE(station.endsWithZero()) << station.errorText().toStdString();
  EXPECT_FALSE(station.errorText().contains(QStringLiteral("a: ") + a.link + " reconnected"));

  const RecordFiles record = recordOf(rec, QStringLiteral("s"));
  EXPECT_EQ(record.badRows, 0);
  // The lines that went on: every frame their sensors sent, once, in order, from the first.
  for (const Sensor* sensor : {&a, &b}) {
    SCOPED_TRACE(sensor->link.toStdString());
    const std::vector<RecordRow> rows = rowsOf(record, sensor->link);
    const std::vector<Measurement> sent = sentMeasurements(sensor->pty);
    EXPECT_EQ(matchingPrefix(rows, sent), rows.size());
    // Only what was still on the line at the end may be missing.
    EXPECT_GE(rows.size() + 3, sent.size());
    const auto opened =
        std::count_if(record.events.begin(), record.events.end(), [&](const auto& e) {
          return e.word == QStringLiteral("opened") && e.detail == sensor->link;
        });
    EXPECT_EQ(opened, 1) << "the line was not opened again";
  }
  // The run and its n go on: one numbering over all lines, no number twice.
  std::vector<std::uint64_t> ns;
  for (const RecordRow& row : record.rows) ns.push_back(row.n);
  std::sort(ns.begin(), ns.end());
  for (std::size_t i = 0; i < ns.size(); ++i) ASSERT_EQ(ns[i], i + 1);
  // The reloads are in the events: the one that changed, the one refused with its reason.
  std::vector<QString> reloads;
  for (const auto& e : record.events)
    if (e.word == QStringLiteral("reload")) reloads.push_back(e.detail);
  ASSERT_EQ(reloads.size(), 2u);
  EXPECT_EQ(reloads[0], QStringLiteral("reloaded: a limits changed; c added"));
  EXPECT_TRUE(reloads[1].contains(refused)) << reloads[1].toStdString();
  // The new limit holds for line a only, from the reload on.
  const qsizetype reloadAt = record.find(QStringLiteral("reload"));
  const qsizetype alarmAt = record.find(QStringLiteral("alarm"));
  EXPECT_GT(alarmAt, reloadAt);
  EXPECT_TRUE(record.events[std::size_t(alarmAt)].detail.startsWith(QStringLiteral("sensor a-2 ")))
      << record.events[std::size_t(alarmAt)].detail.toStdString();
}

}  // namespace
}  // namespace varendal
