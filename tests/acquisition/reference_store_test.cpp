#include "reference_store.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace varendal {
namespace {

class ReferenceStoreTest : public ::testing::Test {
 protected:
  QTemporaryDir m_dir;
  ReferenceStore m_store{m_dir.filePath(QString::fromLatin1(ReferenceStore::kFileName))};
};

TEST_F(ReferenceStoreTest, EachPortKeepsItsOwnReference) {
  ASSERT_TRUE(m_dir.isValid());
  // A path with spaces and several slashes, which has to come back unchanged to match as a key.
  const QString byId = QStringLiteral("/dev/serial/by-id/usb-Adapter 2 port-if00");
  ASSERT_TRUE(m_store.save(QStringLiteral("/dev/ttyUSB0"), AxisPair{0.1234, -0.05}));
  ASSERT_TRUE(m_store.save(byId, AxisPair{-1.5, 2.25}));
  EXPECT_EQ(m_store.load(QStringLiteral("/dev/ttyUSB0")), (AxisPair{0.1234, -0.05}));
  EXPECT_EQ(m_store.load(byId), (AxisPair{-1.5, 2.25}));
  // The device path is matched whole: no prefix, no path without its slash.
  EXPECT_FALSE(m_store.load(QStringLiteral("dev/ttyUSB0")));
  EXPECT_FALSE(m_store.load(QStringLiteral("/dev/ttyUSB")));
  EXPECT_FALSE(m_store.load(QString()));
}

TEST_F(ReferenceStoreTest, SavingAgainReplacesAndEmptyRemovesOnlyThatPort) {
  ASSERT_TRUE(m_dir.isValid());
  ASSERT_TRUE(m_store.save(QStringLiteral("/dev/ttyS0"), AxisPair{1.0, 1.0}));
  ASSERT_TRUE(m_store.save(QStringLiteral("/dev/ttyS1"), AxisPair{2.0, 2.0}));
  ASSERT_TRUE(m_store.save(QStringLiteral("/dev/ttyS0"), AxisPair{3.0, -3.0}));
  EXPECT_EQ(m_store.load(QStringLiteral("/dev/ttyS0")), (AxisPair{3.0, -3.0}));
  // An empty optional removes the entry; the save still reports success.
  ASSERT_TRUE(m_store.save(QStringLiteral("/dev/ttyS0"), std::nullopt));
  EXPECT_FALSE(m_store.load(QStringLiteral("/dev/ttyS0")));
  EXPECT_EQ(m_store.load(QStringLiteral("/dev/ttyS1")), (AxisPair{2.0, 2.0}));
  // Another store on the same file reads the same.
  EXPECT_EQ(ReferenceStore(m_store.file()).load(QStringLiteral("/dev/ttyS1")),
            (AxisPair{2.0, 2.0}));
}

TEST_F(ReferenceStoreTest, AnEntryThatIsNoNumberIsLeftOut) {
  ASSERT_TRUE(m_dir.isValid());
  QFile file(m_store.file());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // Written by hand in the array layout of a QSettings INI file, with numbered entries and a size.
  // Entry 1 has "abc" for x and must be left out as a whole, although its y is valid, without
  // costing entry 2.
  file.write(
      "[references]\n1\\port=/dev/ttyS0\n1\\x=abc\n1\\y=0\n2\\port=/dev/ttyS1\n2\\x=0.5\n"
      "2\\y=-0.5\nsize=2\n");
  // Closing flushes the text to disk before the store reads the file.
  file.close();
  EXPECT_FALSE(m_store.load(QStringLiteral("/dev/ttyS0")));
  EXPECT_EQ(m_store.load(QStringLiteral("/dev/ttyS1")), (AxisPair{0.5, -0.5}));
}

TEST_F(ReferenceStoreTest, AZeroNoSensorCanShowIsRefusedWithAMessage) {
  ASSERT_TRUE(m_dir.isValid());
  const struct {
    const char* x;
    const char* y;
  } bad[] = {{"nan", "0"}, {"0", "inf"}, {"-inf", "0"}, {"1e300", "0"}, {"0", "-327.69"}};
  int n = 0;
  for (const auto& c : bad) {
    SCOPED_TRACE(std::string(c.x) + " " + c.y);
    // A file of its own each: settings read once are not read again within the same second.
    const ReferenceStore store(m_dir.filePath(QStringLiteral("edited-%1.ini").arg(++n)));
    QFile file(store.file());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("[references]\n1\\port=k\n1\\x=%1\n1\\y=%2\nsize=1\n")
                   .arg(QLatin1String(c.x), QLatin1String(c.y))
                   .toLatin1());
    file.close();
    QString refused;
    EXPECT_FALSE(store.load(QStringLiteral("k"), &refused));
    EXPECT_TRUE(refused.contains(store.file())) << refused.toStdString();
    EXPECT_TRUE(refused.contains(QLatin1String(c.x)) && refused.contains(QLatin1String(c.y)))
        << refused.toStdString();
  }
  EXPECT_TRUE(ReferenceStore::plausible({327.68, -327.68}));
}

TEST_F(ReferenceStoreTest, AnEntryOfADevicePathAloneIsDropped) {
  ASSERT_TRUE(m_dir.isValid());
  ASSERT_TRUE(m_store.save(QStringLiteral("/dev/pts/0"), AxisPair{1.0, 1.0}));
  ASSERT_TRUE(m_store.save(QStringLiteral("/tmp/a.csv"), AxisPair{2.0, 2.0}));
  EXPECT_TRUE(m_store.dropPathEntry(QStringLiteral("/dev/pts/0")));
  EXPECT_FALSE(m_store.load(QStringLiteral("/dev/pts/0")));
  EXPECT_FALSE(m_store.dropPathEntry(QStringLiteral("/dev/pts/0")));
  EXPECT_EQ(m_store.load(QStringLiteral("/tmp/a.csv")), (AxisPair{2.0, 2.0}));
}

TEST_F(ReferenceStoreTest, AFileThatCannotBeWrittenSaysSo) {
  ASSERT_TRUE(m_dir.isValid());
  // A plain file where the config directory should be.
  QFile blocker(m_dir.filePath(QStringLiteral("config")));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  // The path needs "config" to be a directory, so the save fails even for a user whom file
  // permissions would not stop.
  ReferenceStore store(m_dir.filePath(QStringLiteral("config/relative_zero.ini")));
  EXPECT_FALSE(store.save(QStringLiteral("/dev/ttyS0"), AxisPair{1.0, 1.0}));
  // Here the file could be written; it is the empty port name that is refused.
  EXPECT_FALSE(m_store.save(QString(), AxisPair{1.0, 1.0}));
}

TEST(ReferenceStore, DefaultFileIsInTheUsersConfigDirectory) {
  // Only the end of the path is compared, since the directory differs from user to user.
  EXPECT_TRUE(ReferenceStore::defaultFile().endsWith(QStringLiteral("/relative_zero.ini")));
}

}  // namespace
}  // namespace varendal
