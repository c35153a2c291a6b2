/*
 * Checks that two paths count as one device when they lead to the same node, even through a link
 * to a link, and are compared as text when there is no node. Pseudo-terminals serve as real
 * character devices that need no hardware.
 */
#include "device_identity.h"

#include <pty.h>
#include <unistd.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace varendal {
namespace {

// A pseudo-terminal whose slave node stands while the test runs.
class Pty {
 public:
  // Keeps the master open, for the slave's node goes when it closes. On failure the path stays
  // empty, which a test can check.
  Pty() {
    char name[256] = {};
    int slave = -1;
    if (::openpty(&m_master, &slave, name, nullptr, nullptr) != 0) return;
    ::close(slave);
    m_path = QString::fromLocal8Bit(name);
  }
  ~Pty() {
    if (m_master >= 0) ::close(m_master);
  }
  // A copy would close the same master descriptor a second time.
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;
  const QString& path() const { return m_path; }

 private:
  int m_master = -1;
  QString m_path;
};

bool makeLink(const QString& target, const QString& link) {
  return ::symlink(target.toLocal8Bit().constData(), link.toLocal8Bit().constData()) == 0;
}

TEST(DeviceIdentity, ALinkNamesTheDeviceItPointsTo) {
  Pty pty;
  Pty other;
  ASSERT_FALSE(pty.path().isEmpty());
  ASSERT_FALSE(other.path().isEmpty());
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString link = dir.filePath("sensor");
  const QString linkToLink = dir.filePath("by-id");
  ASSERT_TRUE(makeLink(pty.path(), link));
  ASSERT_TRUE(makeLink(link, linkToLink));

  EXPECT_TRUE(sameDevice(pty.path(), link));
  EXPECT_TRUE(sameDevice(linkToLink, pty.path()));
  EXPECT_FALSE(sameDevice(link, other.path()));
  EXPECT_FALSE(sameDevice(pty.path(), other.path()));
  ASSERT_TRUE(deviceIdentity(link).has_value());
  EXPECT_EQ(deviceIdentity(link), deviceIdentity(pty.path()));
  EXPECT_TRUE(deviceIdentity(link)->characterDevice);
}

TEST(DeviceIdentity, NamesOfNothingCompareAsText) {
  Pty pty;
  const QString missing = QStringLiteral("/dev/varendal-no-such-device");
  EXPECT_FALSE(deviceIdentity(missing).has_value());
  EXPECT_TRUE(sameDevice(missing, missing));
  EXPECT_FALSE(sameDevice(missing, QStringLiteral("/dev/varendal-no-such-device-2")));
  // An existing and a missing path do not match, whichever comes first.
  EXPECT_FALSE(sameDevice(missing, pty.path()));
  EXPECT_FALSE(sameDevice(pty.path(), missing));
}

}  // namespace
}  // namespace varendal
