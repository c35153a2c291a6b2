// A relative zero is kept under the sensor's lasting name and address, so that a reused
// pseudo terminal or another address never takes a zero meant for another sensor.
#include "sensor_key.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "pty_pair.h"

namespace varendal {
namespace {

TEST(SensorKey, ALastingNameAndTheAddressOrNothing) {
  QTemporaryDir byId;
  ASSERT_TRUE(byId.isValid());
  PtyPair pty;
  ASSERT_TRUE(pty.ok());
  const QString adapter = byId.filePath(QStringLiteral("usb-Adapter_A1B2-if00"));
  ASSERT_TRUE(QFile::link(QStringLiteral("/dev/null"), adapter));
  const QString ptyLink = byId.filePath(QStringLiteral("usb-Pty-if00"));
  ASSERT_TRUE(QFile::link(pty.path(), ptyLink));
  const QString dir = byId.path();

  const struct {
    const char* name;
    QString path;
    std::uint8_t address;
    std::optional<QString> key;
  } cases[] = {
      {"a node by its by-id name", QStringLiteral("/dev/null"), 2,
       QStringLiteral("device:%1#2").arg(adapter)},
      {"the by-id name as given", adapter, 7, QStringLiteral("device:%1#7").arg(adapter)},
      {"a pseudo terminal names no lasting sensor", pty.path(), 2, std::nullopt},
      {"nor does a link to one", ptyLink, 2, std::nullopt},
      {"a path that names nothing", QStringLiteral("/dev/no-such-port"), 2, std::nullopt},
      {"no path", QString(), 2, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lastingSensorKey(c.path, c.address, dir), c.key);
  }
  // Without a by-id link a built-in port goes by the node it resolves to.
  QTemporaryDir empty;
  EXPECT_EQ(lastingSensorKey(adapter, 3, empty.path()), QStringLiteral("device:/dev/null#3"));
  EXPECT_NE(lastingSensorKey(QStringLiteral("/dev/null"), 3, dir),
            lastingSensorKey(QStringLiteral("/dev/null"), 4, dir));
}

}  // namespace
}  // namespace varendal
