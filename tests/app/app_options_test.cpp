#include "app_options.h"

#include <gtest/gtest.h>

#include <QDir>

namespace varendal {
namespace {

// The program's name goes in front because the parser expects a full argument list. The second
// value is the directory of the program, from which the default caption file is found:
// /opt/varendal/bin leads to /opt/varendal/share/varendal.
CommandLine parse(QStringList arguments) {
  arguments.prepend(QStringLiteral("varendal"));
  return parseCommandLine(arguments, QStringLiteral("/opt/varendal/bin"));
}

TEST(AppOptions, DefaultsNameTheDocumentsLogAndTheSharedCaptionFile) {
  const CommandLine line = parse({});
  ASSERT_TRUE(line.run);
  EXPECT_TRUE(line.run->portMap.isEmpty());
  // The default depends on the account that runs the test, so only its presence is checked.
  EXPECT_FALSE(line.run->logDirectory.isEmpty());
  EXPECT_EQ(line.run->captionFile, QStringLiteral("/opt/varendal/share/varendal/compass.txt"));
  EXPECT_FALSE(line.run->simulate);
  EXPECT_TRUE(line.run->recordDirectory.isEmpty());
  EXPECT_EQ(line.run->recordMaxBytes, qint64(256) * 1024 * 1024);
  EXPECT_TRUE(line.run->station.isEmpty());
  EXPECT_FALSE(line.run->headless);
  // Baud and speed stay empty when not given, so a caller can tell that from a chosen value; the
  // address has a plain default of 2 instead.
  EXPECT_FALSE(line.run->baud);
  EXPECT_FALSE(line.run->speed);
  EXPECT_EQ(line.run->address, 2);
  EXPECT_TRUE(line.run->replayFile.isEmpty());
}

TEST(AppOptions, OptionsGiveTheirValues) {
  const CommandLine line =
      parse({"--port", "3=/dev/ttyUSB0", "--port=1=/dev/pts/7", "--log-dir", "/tmp/logs/",
             "--caption-file", "/etc/compass.txt", "--simulate"});
  ASSERT_TRUE(line.run);
  // In --port=1=/dev/pts/7 the first equals sign ends the option's name and the next one parts the
  // number from the device. The map is ordered by number, so the order on the command line does
  // not matter.
  const QMap<int, QString> expected{{1, "/dev/pts/7"}, {3, "/dev/ttyUSB0"}};
  EXPECT_EQ(line.run->portMap, expected);
  // The trailing slash of the argument is dropped.
  EXPECT_EQ(line.run->logDirectory, QStringLiteral("/tmp/logs"));
  EXPECT_EQ(line.run->captionFile, QStringLiteral("/etc/compass.txt"));
  EXPECT_TRUE(line.run->simulate);
}

TEST(AppOptions, RecordAndLineOptionsGiveTheirValues) {
  const CommandLine line =
      parse({"--record", "/srv/rec/", "--record-max-mb", "1", "--station", "north-1", "--headless",
             "--baud", "38400", "--speed=5", "--address", "0", "--port", "1=/dev/ttyUSB0",
             "--record-keep-days", "14", "--record-keep-gb", "0.25"});
  ASSERT_TRUE(line.run) << line.output.toStdString();
  EXPECT_EQ(line.run->recordDirectory, QStringLiteral("/srv/rec"));
  EXPECT_EQ(line.run->recordMaxBytes, 1024 * 1024);
  EXPECT_EQ(line.run->recordRetention.keepDays, 14);
  EXPECT_EQ(line.run->recordRetention.keepBytes, qint64(1) << 28);
  EXPECT_EQ(line.run->station, QStringLiteral("north-1"));
  EXPECT_TRUE(line.run->headless);
  EXPECT_EQ(line.run->baud, 38400);
  EXPECT_EQ(line.run->speed, 5);
  EXPECT_EQ(line.run->address, 0);
  EXPECT_TRUE(line.run->replayFile.isEmpty());
}

struct GoodCase {
  QStringList arguments;
  // A speed of 0 stands for no --speed, which is free for this use because the option takes only 1
  // to 5.
  int baud, speed, address;
  qint64 maxMb;
};

// The rows reach both ends of the address range's upper side and the largest size, and show that
// leading zeros are decimal: 0100 is 100 and 007 is 7. Where a row leaves an option out, its
// column holds the default, 2 for the address and 256 for the size.
const GoodCase kGood[] = {
    {{"--baud", "1200", "--speed", "1", "--address", "255"}, 1200, 1, 255, 256},
    {{"--baud", "2400", "--speed", "3", "--address", "2"}, 2400, 3, 2, 256},
    {{"--baud", "4800", "--record-max-mb", "1048576"}, 4800, 0, 2, 1048576},
    {{"--baud", "9600", "--record-max-mb", "0100"}, 9600, 0, 2, 100},
    {{"--baud", "19200", "--address", "007"}, 19200, 0, 7, 256},
};

TEST(AppOptions, EveryAcceptedValueIsTaken) {
  for (const auto& c : kGood) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    const CommandLine line = parse(c.arguments);
    ASSERT_TRUE(line.run) << line.output.toStdString();
    EXPECT_EQ(line.run->baud, c.baud);
    EXPECT_EQ(line.run->speed.value_or(0), c.speed);
    EXPECT_EQ(line.run->address, c.address);
    // The product is worked out in 64 bits because maxMb is a qint64; the largest row, 1048576
    // MiB, comes to 1099511627776 bytes and would not fit in 32.
    EXPECT_EQ(line.run->recordMaxBytes, c.maxMb * 1024 * 1024);
  }
}

TEST(AppOptions, ReplayAndRecordPathsAreTakenFromTheCurrentDirectory) {
  const CommandLine line = parse({"--replay", "day.csv", "--record", "rec"});
  ASSERT_TRUE(line.run) << line.output.toStdString();
  // The expected path is built from the current directory at run time, so the test holds wherever
  // it is started.
  EXPECT_EQ(line.run->replayFile, QDir::current().absoluteFilePath(QStringLiteral("day.csv")));
  EXPECT_EQ(line.run->recordDirectory, QDir::current().absoluteFilePath(QStringLiteral("rec")));
}

TEST(AppOptions, RelativeLogDirectoryIsTakenFromTheCurrentDirectory) {
  const CommandLine line = parse({"--log-dir", "logs"});
  ASSERT_TRUE(line.run);
  EXPECT_EQ(line.run->logDirectory, QDir::current().absoluteFilePath(QStringLiteral("logs")));
}

TEST(AppOptions, DiagnoseTakesOnePortOrNone) {
  // The port is an argument of its own and not the value of --diagnose, so it may also stand
  // before the option. An empty port here means that none was named.
  const struct {
    QStringList arguments;
    const char* port;
  } cases[] = {
      {{"--diagnose"}, ""},
      {{"--diagnose", "3"}, "3"},
      {{"--port", "3=/dev/ttyUSB0", "--diagnose", "/dev/serial/by-id/usb-x"},
       "/dev/serial/by-id/usb-x"},
      {{"ttyACM0", "--diagnose"}, "ttyACM0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    const CommandLine line = parse(c.arguments);
    ASSERT_TRUE(line.run) << line.output.toStdString();
    EXPECT_TRUE(line.run->diagnose);
    EXPECT_EQ(line.run->diagnosePort, QString::fromUtf8(c.port));
  }
  EXPECT_FALSE(parse({}).run->diagnose);
}

// The mentions text is a piece that the output must contain, so the wording around it can change
// without touching the row.
struct BadCase {
  QStringList arguments;
  const char* mentions;
};

const BadCase kBad[] = {
    {{"--port", "x=y"}, "x=y"},
    {{"--port", "0=/dev/ttyS0"}, "positive"},
    {{"--port", "-2=/dev/ttyS0"}, "positive"},
    {{"--port", "3="}, "N=DEVICE"},
    {{"--port", "/dev/ttyUSB0"}, "N=DEVICE"},
    {{"--log-dir"}, "log-dir"},
    {{"--bogus"}, "bogus"},
    {{"extra"}, "extra"},
    {{"--record"}, "record"},
    {{"--record="}, "--record expects a directory"},
    {{"--record", "/r", "--record-max-mb", "0"}, "--record-max-mb expects a whole number of MiB"},
    {{"--record", "/r", "--record-max-mb", "-5"}, "from 1 to 1048576"},
    {{"--record", "/r", "--record-max-mb", "1048577"}, "1048577"},
    {{"--record", "/r", "--record-max-mb", "2.5"}, "2.5"},
    {{"--record", "/r", "--record-max-mb", " 9"}, "--record-max-mb"},
    {{"--record", "/r", "--record-keep-days", "0"}, "--record-keep-days expects a whole number"},
    {{"--record", "/r", "--record-keep-gb", "-1"}, "--record-keep-gb expects a number of GiB"},
    {{"--baud", "115200"}, "--baud expects one of 1200 2400 4800 9600 19200 38400"},
    {{"--baud", "9600x"}, "9600x"},
    {{"--baud", "0"}, "--baud"},
    {{"--speed", "0"}, "--speed expects 1, 2, 3, 4 or 5"},
    {{"--speed", "6"}, "'6'"},
    {{"--speed", "+2"}, "--speed"},
    {{"--address", "256"}, "--address expects a number from 0 to 255"},
    {{"--address", "-1"}, "'-1'"},
    {{"--address", "0x10"}, "0x10"},
    {{"--replay="}, "--replay expects a record file"},
    {{"--headless"}, "--headless has nothing to do"},
    {{"--headless", "--station", "x"}, "--headless has nothing to do"},
    {{"--headless", "--record", "/r", "--station", "North Pier 北"},
     "is not a name: ASCII letters, digits, - and _, 1 to 64 characters"},
    {{"--headless", "--config", "/s.conf", "--bus", "1-4"}, "--bus cannot go with --config"},
    {{"--headless", "--config", "/s.conf", "--record", "/r"}, "--record cannot go with --config"},
    {{"--headless", "--config", "/s.conf", "--mqtt", "h"}, "--mqtt cannot go with --config"},
    {{"--config", "/s.conf"}, "--config runs a station and goes with --headless"},
    {{"--headless", "--record", "/r", "--replay", "a.csv"}, "cannot go with --headless"},
    {{"--diagnose", "0"}, "--diagnose expects PORT as a port number from 1 to 32767"},
    {{"--diagnose", "32768"}, "'32768'"},
    {{"--diagnose", "3x"}, "'3x'"},
    {{"--diagnose", ""}, "--diagnose expects PORT"},
    {{"--diagnose", "1", "2"}, "unexpected argument '2'"},
    {{"/dev/ttyUSB0"}, "unexpected argument '/dev/ttyUSB0'"},
};

TEST(AppOptions, BadOptionsSayWhyAndExitWithTwo) {
  for (const auto& c : kBad) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    const CommandLine line = parse(c.arguments);
    EXPECT_FALSE(line.run);
    EXPECT_EQ(line.exitCode, 2);
    EXPECT_TRUE(line.output.contains(QString::fromUtf8(c.mentions))) << line.output.toStdString();
  }
}

TEST(AppOptions, HelpAndVersionPrintAndExitWithZero) {
  const CommandLine help = parse({"--help"});
  EXPECT_FALSE(help.run);
  EXPECT_EQ(help.exitCode, 0);
  // An option added to this list must also appear in the help text.
  for (const char* option : {"--port", "--log-dir", "--caption-file", "--simulate", "--record",
                             "--record-max-mb", "--station", "--headless", "--baud", "--speed",
                             "--address", "--replay", "--diagnose", "[PORT]"}) {
    EXPECT_TRUE(help.output.contains(QLatin1String(option))) << option;
  }
  const CommandLine version = parse({"--version"});
  EXPECT_FALSE(version.run);
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.output, QStringLiteral("varendal 0.1.0\n"));
}

struct BusCase {
  const char* list;
  std::vector<std::uint8_t> addresses;  // empty: refused
  const char* mentions;
};

const BusCase kBusLists[] = {
    {"1,2,5-8", {1, 2, 5, 6, 7, 8}, ""},
    {"9, 3 ,9", {9, 3}, ""},
    {"0-2,255", {0, 1, 2, 255}, ""},
    {"1,x", {}, "地址列表有误：第 2 项“x”：不是十进制数"},
    {"8-5", {}, "地址列表有误：第 1 项“8-5”：起点 8 大于终点 5"},
    {"256", {}, "地址列表有误：第 1 项“256”：超出 0-255"},
    {"", {}, "地址列表为空"},
};

TEST(AppOptions, BusTakesAnAddressListOrExitsWithTwoAndTheListsMessage) {
  // Leaving --bus out gives an empty list and is accepted, whereas --bus with an empty text is
  // refused by the last row.
  EXPECT_TRUE(parse({}).run->busAddresses.empty());
  for (const auto& c : kBusLists) {
    SCOPED_TRACE(c.list);
    const CommandLine line = parse({"--bus", QString::fromUtf8(c.list), "--baud", "38400"});
    if (!c.addresses.empty()) {
      ASSERT_TRUE(line.run) << line.output.toStdString();
      EXPECT_EQ(line.run->busAddresses, c.addresses);
      EXPECT_EQ(line.run->baud, 38400);
      // An accepted row ends here; the checks below are for refused lists only.
      continue;
    }
    EXPECT_FALSE(line.run);
    EXPECT_EQ(line.exitCode, 2);
    EXPECT_TRUE(line.output.startsWith(QStringLiteral("varendal: --bus")))
        << line.output.toStdString();
    EXPECT_TRUE(line.output.contains(QString::fromUtf8(c.mentions))) << line.output.toStdString();
  }
  EXPECT_TRUE(parse({"--help"}).output.contains(QLatin1String("--bus")));
}

struct DisplayCase {
  QStringList set;  // NAME=VALUE
  bool missing;
};

// Any one of the three variables is enough, but a DISPLAY that is set to nothing counts as
// missing.
const DisplayCase kDisplays[] = {
    {{}, true},
    {{"DISPLAY="}, true},
    {{"DISPLAY=:0"}, false},
    {{"WAYLAND_DISPLAY=wayland-0"}, false},
    {{"QT_QPA_PLATFORM=offscreen"}, false},
};

TEST(AppOptions, MissingDisplayIsToldInOneLine) {
  for (const auto& c : kDisplays) {
    SCOPED_TRACE(c.set.join(' ').toStdString());
    // This starts out empty and does not take over the variables of the test's own process, so a
    // real display there has no effect.
    QProcessEnvironment environment;
    for (const QString& pair : c.set) {
      // The name is the part before the first equals sign and the value is all that follows, so
      // 'DISPLAY=' is inserted with an empty value.
      environment.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
    }
    const auto message = missingDisplayMessage(environment);
    ASSERT_EQ(message.has_value(), c.missing);
    if (message) {
      EXPECT_EQ(message->count(u'\n'), 1);
      EXPECT_TRUE(message->contains(QLatin1String("xvfb-run")));
    }
  }
}

}  // namespace
}  // namespace varendal
