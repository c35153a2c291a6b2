// A program started without a login session gets a private runtime folder instead of Qt's
// warning at every start.
#include "runtime_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace varendal {
namespace {

class RuntimeDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_base.isValid());
    m_saved = qgetenv("XDG_RUNTIME_DIR");
    m_wasSet = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
    qunsetenv("XDG_RUNTIME_DIR");
  }
  void TearDown() override {
    if (m_wasSet)
      qputenv("XDG_RUNTIME_DIR", m_saved);
    else
      qunsetenv("XDG_RUNTIME_DIR");
  }
  QString expected() const {
    return QStringLiteral("%1/varendal-runtime-%2").arg(m_base.path()).arg(::geteuid());
  }
  static unsigned modeOf(const QString& path) {
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 0777;
  }

  QTemporaryDir m_base;
  QByteArray m_saved;
  bool m_wasSet = false;
};

TEST_F(RuntimeDirTest, UnsetGivesAFolderOfTheUsersOwn) {
  EXPECT_EQ(providePrivateRuntimeDir(m_base.path()), std::nullopt);
  EXPECT_EQ(qEnvironmentVariable("XDG_RUNTIME_DIR"), expected());
  EXPECT_EQ(modeOf(expected()), 0700u);
}

TEST_F(RuntimeDirTest, AnOpenFolderOfTheUsersIsClosed) {
  ASSERT_TRUE(QDir().mkpath(expected()));
  ASSERT_EQ(::chmod(QFile::encodeName(expected()).constData(), 0755), 0);
  EXPECT_EQ(providePrivateRuntimeDir(m_base.path()), std::nullopt);
  EXPECT_EQ(modeOf(expected()), 0700u);
}

TEST_F(RuntimeDirTest, ALinkInItsPlaceIsRefusedAndNothingSet) {
  ASSERT_TRUE(QFile::link(m_base.path(), expected()));
  const auto failed = providePrivateRuntimeDir(m_base.path());
  ASSERT_TRUE(failed);
  EXPECT_TRUE(failed->contains(expected()));
  EXPECT_FALSE(qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"));
}

TEST_F(RuntimeDirTest, ASetVariableIsLeftAlone) {
  qputenv("XDG_RUNTIME_DIR", "/run/user/4242");
  EXPECT_EQ(providePrivateRuntimeDir(m_base.path()), std::nullopt);
  EXPECT_EQ(qgetenv("XDG_RUNTIME_DIR"), QByteArray("/run/user/4242"));
  EXPECT_FALSE(QFileInfo::exists(expected()));
}

}  // namespace
}  // namespace varendal
