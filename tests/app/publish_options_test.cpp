// --mqtt and its companions as the command line reads them.
#include "publish_options.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "app_options.h"

namespace varendal {
namespace {

// Puts a program name in front, because parseCommandLine takes the whole argument list including
// the program itself; the tests can then list just the options under test.
CommandLine parse(QStringList arguments) {
  arguments.prepend(QStringLiteral("varendal"));
  return parseCommandLine(arguments, QStringLiteral("/opt/varendal/bin"));
}

// Leaving out --mqtt is no error: there is still a run, with publishing switched off.
TEST(PublishOptions, OffWithoutMqtt) {
  const CommandLine line = parse({});
  ASSERT_TRUE(line.run);
  EXPECT_FALSE(line.run->publish.enabled);
}

// With a bare host name the port falls back to 1883, the station comes from --station, and the
// queue becomes a folder inside the --record directory.
TEST(PublishOptions, DefaultsBesideTheRecord) {
  const CommandLine line = parse({"--record", "/srv/rec", "--station", "n7", "--mqtt", "broker"});
  ASSERT_TRUE(line.run) << line.output.toStdString();
  const PublishSettings& s = line.run->publish;
  EXPECT_TRUE(s.enabled);
  EXPECT_EQ(s.publisher.host, QStringLiteral("broker"));
  EXPECT_EQ(s.publisher.port, 1883);
  EXPECT_EQ(s.publisher.station, QStringLiteral("n7"));
  EXPECT_EQ(s.publisher.queueDirectory, QStringLiteral("/srv/rec/mqtt-queue"));
  EXPECT_EQ(s.publisher.queueLimitMiB, 512);
  EXPECT_FALSE(s.publisher.credentials);
  EXPECT_TRUE(s.publisher.caFile.isEmpty());
  EXPECT_EQ(s.thresholds, AlarmThresholds{});
  // The line above compares with a default-built AlarmThresholds and would follow a changed
  // default; this one pins the number itself.
  EXPECT_EQ(s.thresholds.staleMs, 5000);
}

// The expected path comes from the same Qt lookup, so the test holds for whichever user or
// platform runs it.
TEST(PublishOptions, WithoutARecordTheQueueIsInTheDataDirectory) {
  const CommandLine line = parse({"--mqtt", "broker"});
  ASSERT_TRUE(line.run);
  EXPECT_EQ(line.run->publish.publisher.queueDirectory,
            QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                QStringLiteral("/mqtt-queue"));
}

TEST(PublishOptions, OptionsGiveTheirValues) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString auth = dir.filePath(QStringLiteral("auth"));
  QFile file(auth);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // The user name is on the first line and the secret on the second.
  file.write("station\nsecret\n");
  file.close();
  // Leaves read and write to the owner alone, whatever the umask gave the new file.
  ASSERT_TRUE(QFile::setPermissions(auth, QFile::ReadOwner | QFile::WriteOwner));
  // The brackets keep the colons of an IPv6 address apart from the one before the port:
  // "[::1]:8883" must give host "::1", without brackets, and port 8883.
  const CommandLine line =
      parse({"--mqtt", "[::1]:8883", "--mqtt-auth", auth, "--mqtt-ca", "/etc/ca.pem",
             "--mqtt-queue", "/var/q", "--mqtt-queue-mb", "64", "--alarm",
             "x=0.50,y=0.50,tilt=0.60,hyst=0.05", "--stale-s", "12"});
  ASSERT_TRUE(line.run) << line.output.toStdString();
  const PublishSettings& s = line.run->publish;
  EXPECT_EQ(s.publisher.host, QStringLiteral("::1"));
  EXPECT_EQ(s.publisher.port, 8883);
  ASSERT_TRUE(s.publisher.credentials);
  EXPECT_EQ(s.publisher.credentials->user, QStringLiteral("station"));
  EXPECT_EQ(s.publisher.caFile, QStringLiteral("/etc/ca.pem"));
  EXPECT_EQ(s.publisher.queueDirectory, QStringLiteral("/var/q"));
  EXPECT_EQ(s.publisher.queueLimitMiB, 64);
  // Angles are held as whole hundredths of a degree and times as milliseconds: 0.50 becomes 50,
  // 0.05 becomes 5, and 12 seconds become 12000.
  EXPECT_EQ(s.thresholds.xCenti, 50);
  EXPECT_EQ(s.thresholds.tiltCenti, 60);
  EXPECT_EQ(s.thresholds.hysteresisCenti, 5);
  EXPECT_EQ(s.thresholds.staleMs, 12000);
}

TEST(PublishOptions, BadValuesSayWhyAndExitWithTwo) {
  // Among the refused values are port 0, port 70000 (past 65535), a bracket left open, a number
  // with a trailing letter, an axis given twice and an axis that does not exist. Each text is a
  // fragment of the expected message, so the rest of the wording may change.
  const struct {
    QStringList arguments;
    const char* said;
  } cases[] = {
      {{"--mqtt", ""}, "--mqtt expects HOST"},
      {{"--mqtt", "h:"}, "--mqtt expects HOST"},
      {{"--mqtt", "h:0"}, "--mqtt expects HOST"},
      {{"--mqtt", "h:70000"}, "--mqtt expects HOST"},
      {{"--mqtt", "[::1"}, "--mqtt expects HOST"},
      {{"--mqtt-auth", "/x"}, "--mqtt-auth needs --mqtt"},
      {{"--alarm", "x=1"}, "--alarm needs --mqtt"},
      {{"--mqtt", "h", "--mqtt-auth", "/nonexistent/auth"}, "/nonexistent/auth"},
      {{"--mqtt", "h", "--mqtt-queue-mb", "0"}, "--mqtt-queue-mb expects"},
      {{"--mqtt", "h", "--mqtt-queue-mb", "12x"}, "--mqtt-queue-mb expects"},
      {{"--mqtt", "h", "--alarm", "x=0.5,x=0.6"}, "--alarm expects"},
      {{"--mqtt", "h", "--alarm", "z=1"}, "--alarm expects"},
      {{"--mqtt", "h", "--stale-s", "0"}, "--stale-s expects"},
      {{"--mqtt", "h", "--stale-s", "-3"}, "--stale-s expects"},
  };
  for (const auto& c : cases) {
    const CommandLine line = parse(c.arguments);
    EXPECT_FALSE(line.run) << c.arguments.join(' ').toStdString();
    EXPECT_EQ(line.exitCode, 2) << c.arguments.join(' ').toStdString();
    EXPECT_TRUE(line.output.contains(QString::fromUtf8(c.said))) << line.output.toStdString();
  }
}

}  // namespace
}  // namespace varendal
