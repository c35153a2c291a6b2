// The loader of the station's modules: what it says when one cannot be had, and the modules
// of this build made into the station's factories.
#include "station_modules.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "page_server.h"
#include "status_board.h"

namespace varendal {
namespace {

TEST(StationModulesLoader, AModuleThatCannotBeHadIsNamedWithWhatToInstall) {
  QTemporaryDir empty;
  QTemporaryDir spoiled;
  ASSERT_TRUE(empty.isValid() && spoiled.isValid());
  for (const char* name : {"varendal-page.so", "varendal-broker.so"}) {
    QFile file(spoiled.filePath(QString::fromLatin1(name)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a library");
  }
  const struct {
    const char* name;
    QString folder;
    bool broker;
    bool page;
    QString said;  // the file, as the error names it
  } cases[] = {
      {"no broker module", empty.path(), true, false, empty.filePath("varendal-broker.so")},
      {"no page module", empty.path(), false, true, empty.filePath("varendal-page.so")},
      {"a broker module that is none", spoiled.path(), true, false,
       spoiled.filePath("varendal-broker.so")},
      {"a page module that is none", spoiled.path(), false, true,
       spoiled.filePath("varendal-page.so")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const StationModules modules = loadStationModules(c.broker, c.page, {c.folder});
    EXPECT_TRUE(modules.error.contains(c.said)) << modules.error.toStdString();
    EXPECT_TRUE(modules.error.contains(QStringLiteral("varendal-station package")))
        << modules.error.toStdString();
    EXPECT_FALSE(modules.broker);
    EXPECT_FALSE(modules.page);
  }
}

TEST(StationModulesLoader, NothingIsLoadedForADescriptionWithoutABrokerOrAPage) {
  const StationModules modules = loadStationModules(false, false, {QStringLiteral("/nowhere")});
  EXPECT_TRUE(modules.error.isEmpty());
  EXPECT_FALSE(modules.broker);
  EXPECT_FALSE(modules.page);
}

TEST(StationModulesLoader, TheBuildsPageModuleServesTheBoard) {
  const StationModules modules =
      loadStationModules(true, true, {QStringLiteral(VARENDAL_BUILD_MODULE_DIR)});
  ASSERT_TRUE(modules.error.isEmpty()) << modules.error.toStdString();
  EXPECT_TRUE(modules.broker);
  ASSERT_TRUE(modules.page);
  const StatusBoard board({});
  const std::unique_ptr<PageServer> server = modules.page(board);
  ASSERT_TRUE(server);
  ListenAddress address;
  const ServerStart started = server->start(address);
  EXPECT_TRUE(started.ok) << started.error.toStdString();
  EXPECT_NE(started.port, 0);
  server->stop();
}

}  // namespace
}  // namespace varendal
