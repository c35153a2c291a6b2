// The station file as an operator writes it, read key by key; every bad file is refused with
// the file, the group and the key named.
#include "station_config.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace varendal {
namespace {

// Mode 0600, which the auth file is given: one that group and others may read is among the refused
// cases below. writeFile's default adds those two bits, which suits the station file but not the
// credentials.
constexpr QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner;

// Truncating lets one path be written again, as the loop over the bad files does. The mode is set
// explicitly after the close, so the process's umask has no say in what the loader sees. The
// checks are EXPECT and not ASSERT because a fatal gtest assertion returns without a value, which
// does not compile in a function that returns one.
QString writeFile(const QString& path, const QByteArray& text,
                  QFile::Permissions mode = kOwnerOnly | QFile::ReadGroup | QFile::ReadOther) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(text);
  file.close();
  EXPECT_TRUE(QFile::setPermissions(path, mode));
  return path;
}

// Two lines, every key of the format, with comments as the format's own description has them.
// Relative paths are taken from the file's directory.
const QByteArray kTwoLines = R"(; a pier with a streaming sensor and a bus of four
[station]
name = north-pier            ; ASCII letters, digits, - and _
record = records/north-pier
record_max_mb = 64
state = /var/lib/varendal/north-pier/state
status_interval_s = 30

[record]
keep_days = 30
keep_gb = 1.5

[mqtt]
host = broker.example.org
port = 8883
auth = mqtt.auth
ca = /etc/varendal/ca.crt
queue = queue
queue_mb = 128
stale_s = 7
home_assistant = true
state_interval_s = 2

[http]
listen = 127.0.0.1:8080

[line.east]
port = /dev/serial/by-id/usb-FTDI_FT232R_A1-if00-port0
baud = 9600
speed = 5
address = 3
name = east-tilt
alarm = x=0.50,y=0.50,tilt=0.60,hyst=0.05

[line.bus1]
port = /dev/ttyUSB1
baud = 38400
bus = 1-4
bus_wait_ms = 30
name.3 = crane-3
alarm = tilt=1.0
)";

// Finds a line by its name, so that the test does not depend on the order of config.lines. The
// pointer goes into that vector, so it holds while the config lives unchanged. It is null for an
// unknown name, which is why callers assert it before use.
const LineConfig* lineNamed(const StationConfig& config, const char* name) {
  for (const LineConfig& line : config.lines)
    if (line.name == QLatin1String(name)) return &line;
  return nullptr;
}

TEST(StationConfig, AFileOfTwoLinesGivesEveryKey) {
  QTemporaryDir dir;
  writeFile(dir.filePath(QStringLiteral("mqtt.auth")), "station\npa55 word\n", kOwnerOnly);
  const QString path = writeFile(dir.filePath(QStringLiteral("north-pier.conf")), kTwoLines);
  const StationConfigLoad load = loadStationFile(path);
  ASSERT_TRUE(load.config) << load.error.toStdString();
  EXPECT_TRUE(load.error.isEmpty());
  const StationConfig& c = *load.config;
  EXPECT_EQ(c.name, QStringLiteral("north-pier"));
  EXPECT_EQ(c.recordDirectory, dir.filePath(QStringLiteral("records/north-pier")));
  EXPECT_EQ(c.recordMaxBytes, qint64(64) << 20);
  EXPECT_EQ(c.recordRetention.keepDays, 30);
  EXPECT_TRUE(c.publisher.homeAssistant);
  EXPECT_EQ(c.publisher.stateIntervalMs, 2000);
  EXPECT_EQ(c.recordRetention.keepBytes, qint64(3) << 29);
  EXPECT_EQ(c.stateDirectory, QStringLiteral("/var/lib/varendal/north-pier/state"));
  EXPECT_EQ(c.statusIntervalMs, 30000);

  EXPECT_TRUE(c.publish);
  EXPECT_EQ(c.publisher.host, QStringLiteral("broker.example.org"));
  EXPECT_EQ(c.publisher.port, 8883);
  ASSERT_TRUE(c.publisher.credentials);
  EXPECT_EQ(c.publisher.credentials->user, QStringLiteral("station"));
  EXPECT_EQ(c.publisher.credentials->password, QStringLiteral("pa55 word"));
  EXPECT_EQ(c.publisher.caFile, QStringLiteral("/etc/varendal/ca.crt"));
  EXPECT_EQ(c.publisher.queueDirectory, dir.filePath(QStringLiteral("queue")));
  EXPECT_EQ(c.publisher.queueLimitMiB, 128);
  EXPECT_EQ(c.httpListen, QStringLiteral("127.0.0.1:8080"));

  ASSERT_EQ(c.lines.size(), 2u);
  const LineConfig* east = lineNamed(c, "east");
  ASSERT_TRUE(east);
  EXPECT_EQ(east->kind, LineConfig::Kind::Stream);
  EXPECT_EQ(east->port, QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_A1-if00-port0"));
  EXPECT_EQ(east->baud, 9600);
  EXPECT_EQ(east->speed, 5);
  EXPECT_EQ(east->address, 3);
  EXPECT_EQ(east->names, (std::map<std::uint8_t, QString>{{3, QStringLiteral("east-tilt")}}));
  AlarmThresholds eastAlarm;
  eastAlarm.xCenti = 50;
  eastAlarm.yCenti = 50;
  eastAlarm.tiltCenti = 60;
  eastAlarm.hysteresisCenti = 5;
  eastAlarm.staleMs = 7000;  // the station's, from [mqtt] as files had it
  EXPECT_EQ(east->alarm, eastAlarm);

  const LineConfig* bus = lineNamed(c, "bus1");
  ASSERT_TRUE(bus);
  EXPECT_EQ(bus->kind, LineConfig::Kind::Bus);
  EXPECT_EQ(bus->port, QStringLiteral("/dev/ttyUSB1"));
  EXPECT_EQ(bus->baud, 38400);
  EXPECT_EQ(bus->bus, (std::vector<std::uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(bus->busWaitMs, 30);
  EXPECT_EQ(bus->names, (std::map<std::uint8_t, QString>{{3, QStringLiteral("crane-3")}}));
  AlarmThresholds busAlarm;
  busAlarm.tiltCenti = 100;
  busAlarm.staleMs = 7000;
  EXPECT_EQ(bus->alarm, busAlarm);
  EXPECT_EQ(checkStationConfig(c), std::nullopt);
}

TEST(StationConfig, WhatAFileLeavesOutHasItsDefault) {
  QTemporaryDir dir;
  const QString path =
      writeFile(dir.filePath(QStringLiteral("s.conf")), "[line.a]\nport = /dev/ttyS0\n");
  const StationConfigLoad load = loadStationFile(path);
  ASSERT_TRUE(load.config) << load.error.toStdString();
  const StationConfig& c = *load.config;
  EXPECT_TRUE(c.name.isEmpty());
  EXPECT_TRUE(c.recordDirectory.isEmpty());
  EXPECT_TRUE(c.stateDirectory.isEmpty());
  EXPECT_EQ(c.recordMaxBytes, qint64(256) << 20);
  EXPECT_FALSE(c.recordRetention.limits());
  EXPECT_EQ(c.statusIntervalMs, 60000);
  EXPECT_FALSE(c.publish);
  EXPECT_TRUE(c.httpListen.isEmpty());
  ASSERT_EQ(c.lines.size(), 1u);
  const LineConfig& line = c.lines[0];
  EXPECT_EQ(line.kind, LineConfig::Kind::Stream);
  EXPECT_EQ(line.baud, 9600);
  EXPECT_EQ(line.speed, std::nullopt);
  EXPECT_EQ(line.address, 2);
  EXPECT_TRUE(line.names.empty());
  EXPECT_EQ(line.alarm, AlarmThresholds{});
  // Read well, it still has nothing to do.
  ASSERT_TRUE(checkStationConfig(c));
  EXPECT_TRUE(checkStationConfig(c)->startsWith(QStringLiteral("nothing to do")));
}

// text is the whole station file. says is a part of the expected error, held as UTF-8 because some
// cases quote CJK names.
struct BadFile {
  const char* what;
  QByteArray text;
  QByteArray says;  // the group and the key, then the reason
};

// A valid line to build cases on. It ends inside its [line.a] group, so a key appended to it
// belongs to that line, and text for another group goes in front of it. It must stay defined ahead
// of kBadFiles, whose entries are built from it at run time in order of definition.
const QByteArray kLine = "[line.a]\nport = /dev/ttyS0\n";

const BadFile kBadFiles[] = {
    {"unknown group", "[serial]\nport = /dev/ttyS0\n" + kLine, "[serial]: unknown group"},
    {"unknown station key", "[station]\ncolour = red\n" + kLine, "[station] colour: unknown key"},
    {"unknown line key", kLine + "parity = even\n", "[line.a] parity: unknown key"},
    {"unknown mqtt key", "[mqtt]\nhost = b\npassword = x\n" + kLine,
     "[mqtt] password: unknown key"},
    {"unknown http key", "[http]\nport = 80\n" + kLine, "[http] port: unknown key"},
    {"a bus with a speed", "[line.b]\nport = /dev/ttyS1\nbus = 1-4\nspeed = 5\n",
     "[line.b] bus: a line is either a bus or a streaming sensor"},
    {"a bus with an address", "[line.b]\nport = /dev/ttyS1\nbus = 1-4\naddress = 5\n",
     "[line.b] bus: a line is either a bus or a streaming sensor"},
    {"a station name with spaces", "[station]\nname = North Pier\n" + kLine,
     "[station] name: 'North Pier' is not a name: ASCII letters"},
    {"a station name in CJK", "[station]\nname = 北码头\n" + kLine,
     "[station] name: '北码头' is not a name"},
    {"a station name of 65 characters", "[station]\nname = " + QByteArray(65, 'n') + "\n" + kLine,
     "[station] name: '" + QByteArray(65, 'n') + "' is not a name"},
    {"a line name with a space", "[line.east pier]\nport = /dev/ttyS0\n",
     "[line.east pier]: 'east pier' is not a line name"},
    {"a sensor name in CJK", kLine + "name = 东\n", "[line.a] name: '东' is not a name"},
    {"a bus sensor name with a space", "[line.b]\nport = /dev/ttyS1\nbus = 1-4\nname.3 = crane 3\n",
     "[line.b] name.3: 'crane 3' is not a name"},
    {"a name of an address not polled", "[line.b]\nport = /dev/ttyS1\nbus = 1-4\nname.9 = c9\n",
     "[line.b] name.9: names an address the bus does not poll"},
    {"a name by address on a stream", kLine + "name.2 = c2\n",
     "[line.a] name.2: names an address the bus does not poll"},
    {"one name for a bus", "[line.b]\nport = /dev/ttyS1\nbus = 1-4\nname = c\n",
     "[line.b] name: a bus names its sensors by name.ADDRESS"},
    {"no port", "[line.a]\nbaud = 9600\n", "[line.a] port: a device path is needed"},
    {"a baud past the list", kLine + "baud = 115200\n",
     "[line.a] baud: expects a whole number from 1200 to 38400, got '115200'"},
    {"a baud between", kLine + "baud = 14400\n", "[line.a] baud: expects 1200, 2400"},
    {"speed 6", kLine + "speed = 6\n", "[line.a] speed: expects a whole number from 1 to 5"},
    {"speed in words", kLine + "speed = fast\n", "[line.a] speed:"},
    {"address 256", kLine + "address = 256\n", "[line.a] address: expects a whole number"},
    {"a bad bus", "[line.b]\nport = /dev/ttyS1\nbus = 1-300\n", "[line.b] bus:"},
    {"a wait on a stream", kLine + "bus_wait_ms = 30\n",
     "[line.a] bus_wait_ms: only a bus line waits for answers"},
    {"a wait of 0", "[line.b]\nport = /dev/ttyS1\nbus = 1-4\nbus_wait_ms = 0\n",
     "[line.b] bus_wait_ms: expects a whole number from 1 to 1000"},
    {"a bad alarm", kLine + "alarm = x=abc\n", "[line.a] alarm:"},
    {"record_max_mb 0", "[station]\nrecord_max_mb = 0\n" + kLine, "[station] record_max_mb:"},
    {"keep_days 0", "[record]\nkeep_days = 0\n" + kLine,
     "[record] keep_days: expects a whole number of days from 1 to 36500, got '0'"},
    {"keep_gb in words", "[record]\nkeep_gb = lots\n" + kLine, "[record] keep_gb:"},
    {"unknown record key", "[record]\nkeep = 1\n" + kLine, "[record] keep: unknown key"},
    {"status_interval_s in words", "[station]\nstatus_interval_s = soon\n" + kLine,
     "[station] status_interval_s:"},
    {"no broker host", "[mqtt]\nport = 1883\n" + kLine,
     "[mqtt] host: a broker's host name or address is needed"},
    {"a broker port past 65535", "[mqtt]\nhost = b\nport = 70000\n" + kLine, "[mqtt] port:"},
    {"an auth file anyone may read", "[mqtt]\nhost = b\nauth = open.auth\n" + kLine,
     "[mqtt] auth:"},
    {"an auth file not there", "[mqtt]\nhost = b\nauth = none.auth\n" + kLine, "[mqtt] auth:"},
    {"queue_mb 0", "[mqtt]\nhost = b\nqueue_mb = 0\n" + kLine, "[mqtt] queue_mb:"},
    // A byte that is no UTF-8 is never dropped to leave a shorter name.
    {"a name with a byte that is no UTF-8", "[station]\nname = caf\xe9\n" + kLine,
     "[station] name:"},
    {"stale_s 0", "[mqtt]\nhost = b\nstale_s = 0\n" + kLine, "[mqtt] stale_s:"},
    {"home_assistant yes", "[mqtt]\nhost = b\nhome_assistant = yes\n" + kLine,
     "[mqtt] home_assistant: expects true or false, got 'yes'"},
    {"state_interval_s past an hour", "[mqtt]\nhost = b\nstate_interval_s = 9999\n" + kLine,
     "[mqtt] state_interval_s:"},
    {"no listen address", "[http]\nlisten =\n" + kLine, "[http] listen:"},
    {"a key outside every group", "name = x\n" + kLine, "name: a key outside every group"},
    {"no line", "[station]\nname = x\n", "no [line.NAME] group"},
};

TEST(StationConfig, ABadFileIsRefusedNamingTheFileTheGroupAndTheKey) {
  QTemporaryDir dir;
  writeFile(dir.filePath(QStringLiteral("open.auth")), "station\npa55\n");
  for (const BadFile& c : kBadFiles) {
    SCOPED_TRACE(c.what);
    const QString path = writeFile(dir.filePath(QStringLiteral("bad.conf")), c.text);
    const StationConfigLoad load = loadStationFile(path);
    EXPECT_FALSE(load.config);
    EXPECT_TRUE(load.error.startsWith(path + QStringLiteral(":"))) << load.error.toStdString();
    EXPECT_TRUE(load.error.contains(QString::fromUtf8(c.says))) << load.error.toStdString();
  }
}

TEST(StationConfig, TheShippedExampleIsAGoodFile) {
  const StationConfigLoad load = loadStationFile(QStringLiteral(VARENDAL_STATION_EXAMPLE));
  ASSERT_TRUE(load.config) << load.error.toStdString();
  EXPECT_EQ(load.config->recordRetention.keepDays, 90);
  EXPECT_EQ(load.config->recordRetention.keepBytes, qint64(20) << 30);
  EXPECT_EQ(checkStationConfig(*load.config), std::nullopt);
}

// What a reader keyed on group/key would take silently: the last of two values, two groups
// merged. Each is refused with the file's line, the group and the key.
struct LocatedBadFile {
  const char* what;
  QByteArray text;
  int line;
  const char* says;
};

const LocatedBadFile kLocatedBadFiles[] = {
    {"a key twice", "[line.a]\nport = /dev/ttyS0\nbaud = 9600\nbaud = 4800\n", 4,
     "[line.a] baud: given twice (first at FILE:3); keep one"},
    {"a group twice", "[line.a]\nport = /dev/ttyS0\n[station]\nname = s\n[line.a]\nbaud = 4800\n",
     5, "[line.a] is given twice (first at FILE:1)"},
    {"a station group twice", "[station]\nname = s\n" + kLine + "[station]\nrecord = r\n", 5,
     "[station] is given twice"},
    {"an unknown key", kLine + "\n; the parity\nparity = even\n", 5,
     "[line.a] parity: unknown key; [line.a] takes port, baud"},
    {"an unknown group", kLine + "[serial]\n", 3, "[serial]: unknown group"},
    {"a key outside every group", "\nname = x\n" + kLine, 2, "name: a key outside every group"},
    {"a line that is no key", kLine + "speed 5\n", 3, "'speed 5' is not key = value"},
    {"a head not closed", "[line.a\nport = /dev/ttyS0\n", 1, "'[line.a' is not a group head"},
    {"a listen address of one number", "[http]\nlisten = 0:8080\n" + kLine, 2,
     "[http] listen: \"0:8080\" is not a listen address"},
    {"a listen address in octal", "[http]\nlisten = 010.0.0.1:8080\n" + kLine, 2,
     "[http] listen: \"010.0.0.1:8080\" is not a listen address"},
    {"a listen address as one integer", "[http]\nlisten = 2130706433:8080\n" + kLine, 2,
     "[http] listen: \"2130706433:8080\" is not a listen address"},
    {"a stale limit in [mqtt] and [station]",
     "[station]\nstale_s = 5\n[mqtt]\nhost = b\nstale_s = 6\n" + kLine, 5,
     "[mqtt] stale_s: the stale limit is given in [station] too"},
};

TEST(StationConfig, ABadFileIsRefusedNamingTheLineTheGroupAndTheKey) {
  QTemporaryDir dir;
  for (const LocatedBadFile& c : kLocatedBadFiles) {
    SCOPED_TRACE(c.what);
    const QString path = writeFile(dir.filePath(QStringLiteral("bad.conf")), c.text);
    const StationConfigLoad load = loadStationFile(path);
    EXPECT_FALSE(load.config);
    EXPECT_TRUE(load.error.startsWith(QStringLiteral("%1:%2: ").arg(path).arg(c.line)))
        << load.error.toStdString();
    EXPECT_TRUE(load.error.contains(QString::fromUtf8(c.says).replace("FILE", path)))
        << load.error.toStdString();
  }
}

TEST(StationConfig, TwoLinesOnOneDeviceAreRefusedAlsoThroughALink) {
  QTemporaryDir dir;
  QFile device(dir.filePath(QStringLiteral("ttyUSB0")));
  ASSERT_TRUE(device.open(QIODevice::WriteOnly));
  device.close();
  // As /dev/serial/by-id names are: a link to the device.
  ASSERT_TRUE(QFile::link(device.fileName(), dir.filePath(QStringLiteral("usb-A1-port0"))));
  const struct {
    const char* what;
    const char* second;  // the port of [line.b]
    bool refused;
  } cases[] = {
      {"the same path", "ttyUSB0", true},
      {"a link to it", "usb-A1-port0", true},
      {"a number the port map gives it", "1", true},
      {"another device", "ttyUSB1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QByteArray second = QByteArray(c.second) == "1"
                                  ? QByteArray("1")
                                  : dir.filePath(QString::fromUtf8(c.second)).toUtf8();
    const QString path =
        writeFile(dir.filePath(QStringLiteral("two.conf")),
                  "[station]\nrecord = r\n[line.a]\nport = " + device.fileName().toUtf8() +
                      "\n[line.b]\nport = " + second + "\n");
    StationConfigLoad load = loadStationFile(path);
    ASSERT_TRUE(load.config) << load.error.toStdString();
    // The port map's number 1, as the program gives it.
    const auto mapped = [&](const QString& port) {
      return port == QLatin1String("1") ? device.fileName() : port;
    };
    const std::optional<QString> why = checkStationConfig(*load.config, mapped);
    if (!c.refused) {
      EXPECT_EQ(why, std::nullopt);
      continue;
    }
    ASSERT_TRUE(why);
    EXPECT_TRUE(why->startsWith(QStringLiteral("%1:6: [line.b] port: ").arg(path)))
        << why->toStdString();
    EXPECT_TRUE(why->contains(QStringLiteral("is the device of [line.a] too")))
        << why->toStdString();
  }
}

TEST(StationConfig, TheWrittenDescriptionReadsBackTheSame) {
  QTemporaryDir dir;
  writeFile(dir.filePath(QStringLiteral("mqtt.auth")), "station\npa55 word\n", kOwnerOnly);
  const StationConfigLoad load =
      loadStationFile(writeFile(dir.filePath(QStringLiteral("north-pier.conf")), kTwoLines));
  ASSERT_TRUE(load.config) << load.error.toStdString();
  StationConfig first = *load.config;
  resolveStationConfig(first);
  const QString text = stationFileText(first);
  const StationConfigLoad again =
      loadStationFile(writeFile(dir.filePath(QStringLiteral("again.conf")), text.toUtf8()));
  ASSERT_TRUE(again.config) << again.error.toStdString() << "\n" << text.toStdString();
  StationConfig second = *again.config;
  resolveStationConfig(second);
  EXPECT_EQ(stationFileText(second), text);
  EXPECT_EQ(second.publisher.credentials->password, QStringLiteral("pa55 word"));
  ASSERT_EQ(second.lines.size(), first.lines.size());
  for (std::size_t i = 0; i < first.lines.size(); ++i) {
    EXPECT_TRUE(second.lines[i].sameWiring(first.lines[i]));
    EXPECT_EQ(second.lines[i].alarm, first.lines[i].alarm);
  }
  // Every default written out, the lock's place too.
  EXPECT_TRUE(text.contains(QStringLiteral("stale_s = 7\n")));
  EXPECT_TRUE(text.contains(
      QStringLiteral("; the lock: /var/lib/varendal/north-pier/state/north-pier.lock\n")));
}

TEST(StationConfig, DefaultsAreResolvedInOnePlace) {
  StationConfig c;
  c.recordDirectory = QStringLiteral("/srv/rec");
  c.publish = true;
  resolveStationConfig(c);
  EXPECT_EQ(c.name, defaultStationName());
  EXPECT_EQ(c.stateDirectory, QStringLiteral("/srv/rec/state"));
  EXPECT_EQ(c.publisher.queueDirectory, QStringLiteral("/srv/rec/state/mqtt-queue-") + c.name);
  EXPECT_EQ(stationLockPath(c), QStringLiteral("/srv/rec/state/%1.lock").arg(c.name));
  EXPECT_EQ(c.publisher.station, c.name);
  EXPECT_FALSE(defaultStationName().contains(u'.'));
}

// Messages that an earlier version left waiting in its queue's place are still sent: that
// place is taken until the station's own queue exists.
TEST(StationConfig, AQueueLeftInItsEarlierPlaceIsTakenOnUpgrade) {
  QTemporaryDir dir;
  const QString record = dir.filePath(QStringLiteral("rec"));
  ASSERT_TRUE(QDir().mkpath(record + QStringLiteral("/state/mqtt-queue")));
  StationConfig c;
  c.name = QStringLiteral("north");
  c.recordDirectory = record;
  c.publish = true;
  resolveStationConfig(c);
  EXPECT_EQ(c.publisher.queueDirectory, record + QStringLiteral("/state/mqtt-queue"));
  ASSERT_TRUE(QDir().mkpath(record + QStringLiteral("/state/mqtt-queue-north")));
  StationConfig again;
  again.name = QStringLiteral("north");
  again.recordDirectory = record;
  again.publish = true;
  resolveStationConfig(again);
  EXPECT_EQ(again.publisher.queueDirectory, record + QStringLiteral("/state/mqtt-queue-north"));
}

TEST(StationConfig, AFileThatCannotBeReadIsSaid) {
  QTemporaryDir dir;
  const QString missing = dir.filePath(QStringLiteral("none.conf"));
  EXPECT_TRUE(loadStationFile(missing).error.startsWith(
      missing + QStringLiteral(": cannot read the station file")));
  EXPECT_TRUE(loadStationFile(dir.path())
                  .error.startsWith(dir.path() + QStringLiteral(": cannot read the station file")));
}

TEST(StationConfig, AStationMustHaveLinesSomethingToDoAndNamesOnce) {
  LineConfig east;
  east.name = QStringLiteral("east");
  east.names = {{2, QStringLiteral("crane")}};
  LineConfig west = east;
  west.name = QStringLiteral("west");
  StationConfig good;
  good.recordDirectory = QStringLiteral("/r");
  good.lines = {east};
  const struct {
    const char* what;
    std::function<void(StationConfig&)> change;
    const char* says;  // nullptr: well
  } cases[] = {
      {"good", [](StationConfig&) {}, nullptr},
      {"publishing only",
       [](StationConfig& c) {
         c.recordDirectory.clear();
         c.publish = true;
       },
       nullptr},
      {"no line", [](StationConfig& c) { c.lines.clear(); }, "a station needs at least one line"},
      {"nothing to do", [](StationConfig& c) { c.recordDirectory.clear(); }, "nothing to do"},
      {"keep limits without a record",
       [](StationConfig& c) {
         c.recordDirectory.clear();
         c.publish = true;
         c.recordRetention.keepDays = 7;
       },
       "the record's keep limits need a record"},
      {"a bad name", [](StationConfig& c) { c.name = QStringLiteral("North Pier 北"); },
       "station name 'North Pier 北' is not a name: ASCII letters"},
      {"a sensor name twice",
       [&](StationConfig& c) {
         c.lines = {east, west};
       },
       "sensor name 'crane' is given twice"},
      // A name given to one sensor that another has by its address would share its topic.
      {"a given name that another line's sensor has",
       [&](StationConfig& c) {
         LineConfig plain = east;
         plain.names.clear();  // its sensor is "east-2"
         LineConfig bus = west;
         bus.kind = LineConfig::Kind::Bus;
         bus.bus = {3};
         bus.names = {{3, QStringLiteral("east-2")}};
         c.lines = {plain, bus};
       },
       "sensor name 'east-2' is given twice"},
      {"a given name that another address of the line has",
       [&](StationConfig& c) {
         LineConfig bus = west;
         bus.kind = LineConfig::Kind::Bus;
         bus.bus = {2, 3};
         bus.names = {{3, QStringLiteral("2")}};  // and 2 is "2" on a station of one line
         c.lines = {bus};
       },
       "sensor name '2' is given twice"},
      {"names by address on several lines",
       [&](StationConfig& c) {
         LineConfig plain = east;
         plain.names.clear();
         LineConfig other = west;
         other.names.clear();
         c.lines = {plain, other};  // "east-2" and "west-2"
       },
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StationConfig config = good;
    c.change(config);
    const std::optional<QString> why = checkStationConfig(config);
    if (!c.says) {
      EXPECT_EQ(why, std::nullopt);
      continue;
    }
    EXPECT_TRUE(why && why->contains(QString::fromUtf8(c.says))) << why.value_or("").toStdString();
  }
}

}  // namespace
}  // namespace varendal
