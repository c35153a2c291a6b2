#include "app_options.h"

#include <gtest/gtest.h>

#include <QDir>

namespace varendal {
namespace {

CommandLine parse(QStringList arguments) {
  arguments.prepend(QStringLiteral("varendal"));
  return parseCommandLine(arguments, QStringLiteral("/opt/varendal/bin"));
}

TEST(AppOptions, DefaultsNameTheDocumentsLogAndTheSharedCaptionFile) {
  const CommandLine line = parse({});
  ASSERT_TRUE(line.run);
  EXPECT_TRUE(line.run->portMap.isEmpty());
  EXPECT_FALSE(line.run->logDirectory.isEmpty());
  EXPECT_EQ(line.run->captionFile, QStringLiteral("/opt/varendal/share/varendal/compass.txt"));
  EXPECT_FALSE(line.run->simulate);
}

TEST(AppOptions, OptionsGiveTheirValues) {
  const CommandLine line =
      parse({"--port", "3=/dev/ttyUSB0", "--port=1=/dev/pts/7", "--log-dir", "/tmp/logs/",
             "--caption-file", "/etc/compass.txt", "--simulate"});
  ASSERT_TRUE(line.run);
  const QMap<int, QString> expected{{1, "/dev/pts/7"}, {3, "/dev/ttyUSB0"}};
  EXPECT_EQ(line.run->portMap, expected);
  EXPECT_EQ(line.run->logDirectory, QStringLiteral("/tmp/logs"));
  EXPECT_EQ(line.run->captionFile, QStringLiteral("/etc/compass.txt"));
  EXPECT_TRUE(line.run->simulate);
}

TEST(AppOptions, RelativeLogDirectoryIsTakenFromTheCurrentDirectory) {
  const CommandLine line = parse({"--log-dir", "logs"});
  ASSERT_TRUE(line.run);
  EXPECT_EQ(line.run->logDirectory, QDir::current().absoluteFilePath(QStringLiteral("logs")));
}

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
};

TEST(AppOptions, BadOptionsSayWhyAndExitWithTwo) {
  for (const auto& c : kBad) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    const CommandLine line = parse(c.arguments);
    EXPECT_FALSE(line.run);
    EXPECT_EQ(line.exitCode, 2);
    EXPECT_TRUE(line.output.contains(QLatin1String(c.mentions))) << line.output.toStdString();
  }
}

TEST(AppOptions, HelpAndVersionPrintAndExitWithZero) {
  const CommandLine help = parse({"--help"});
  EXPECT_FALSE(help.run);
  EXPECT_EQ(help.exitCode, 0);
  for (const char* option : {"--port", "--log-dir", "--caption-file", "--simulate"}) {
    EXPECT_TRUE(help.output.contains(QLatin1String(option))) << option;
  }
  const CommandLine version = parse({"--version"});
  EXPECT_FALSE(version.run);
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.output, QStringLiteral("varendal 0.1.0\n"));
}

struct DisplayCase {
  QStringList set;  // NAME=VALUE
  bool missing;
};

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
    QProcessEnvironment environment;
    for (const QString& pair : c.set) {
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
