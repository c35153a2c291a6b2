// The broker and the page are modules: a run maps their libraries only when its description
// asks for them, and a module that cannot be loaded stops the start as a bad description does.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "program_process.h"

namespace varendal {
namespace {

QString mapsOf(ProgramProcess& program) {
  QFile maps(QStringLiteral("/proc/%1/maps").arg(program.process().processId()));
  return maps.open(QIODevice::ReadOnly) ? QString::fromUtf8(maps.readAll()) : QString();
}

TEST(StationModules, ARunMapsOnlyTheLibrariesItsDescriptionAsksFor) {
  const struct {
    const char* name;
    QStringList options;
    const char* started;  // printed once what the options ask for runs
    QStringList mapped;
    QStringList unmapped;
  } cases[] = {
      {"record only",
       {},
       "reading ",
       {},
       {"varendal-page.so", "varendal-broker.so", "libQt6Network", "libQt6HttpServer",
        "libQt6WebSockets", "libmosquitto", "libssl", "libcrypto", "libsystemd", "libgcrypt"}},
      {"a page",
       {"--http", "127.0.0.1:0"},
       "status page and metrics on http://127.0.0.1:",
       {"varendal-page.so", "libQt6Network", "libQt6HttpServer"},
       {"varendal-broker.so", "libmosquitto"}},
      {"a broker",
       {"--mqtt", "127.0.0.1:1"},
       "mqtt ",
       {"varendal-broker.so", "libmosquitto"},
       {"varendal-page.so", "libQt6Network", "libQt6HttpServer"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ProgramProcess program(QStringList{"--simulate", "--record",
                                       dir.filePath(QStringLiteral("record")), "--station",
                                       "modules"} +
                           c.options);
    ASSERT_TRUE(program.waitForError(QString::fromLatin1(c.started)))
        << program.errorText().toStdString();
    const QString maps = mapsOf(program);
    for (const QString& library : c.mapped)
      EXPECT_TRUE(maps.contains(library)) << library.toStdString();
    for (const QString& library : c.unmapped)
      EXPECT_FALSE(maps.contains(library)) << library.toStdString();
    program.signal(SIGTERM);
    EXPECT_TRUE(program.endsWithZero()) << program.errorText().toStdString();
  }
}

TEST(StationModules, AModuleThatCannotBeLoadedStopsTheStartWithTwoNamingTheFile) {
  // The program alone, away from the modules' folder beside the build's programs.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString alone = dir.filePath(QStringLiteral("bin/varendal-station"));
  ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("bin"))));
  ASSERT_TRUE(QFile::copy(QStringLiteral(VARENDAL_PROGRAM), alone));
  if (QFileInfo::exists(QStringLiteral(VARENDAL_INSTALLED_MODULES)))
    GTEST_SKIP() << "the modules are installed here: the program would find them";
  const struct {
    const char* option;
    const char* value;
    const char* file;
  } cases[] = {
      {"--http", "127.0.0.1:0", "varendal-page.so"},
      {"--mqtt", "127.0.0.1:1", "varendal-broker.so"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    QProcess program;
    program.start(alone, {QStringLiteral("--simulate"), QStringLiteral("--record"),
                          dir.filePath(QStringLiteral("record")), QStringLiteral("--station"),
                          QStringLiteral("alone"), QString::fromLatin1(c.option),
                          QString::fromLatin1(c.value)});
    ASSERT_TRUE(program.waitForFinished(kWaitMs));
    EXPECT_EQ(program.exitCode(), 2);
    const QString said = QString::fromUtf8(program.readAllStandardError());
    EXPECT_TRUE(said.contains(QString::fromLatin1(c.file))) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("varendal-station package"))) << said.toStdString();
    // Nothing ran: no virtual sensor, no record.
    EXPECT_FALSE(said.contains(QStringLiteral("reading "))) << said.toStdString();
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("record"))));
  }
}

}  // namespace
}  // namespace varendal
