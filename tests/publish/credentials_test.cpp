/*
 * Writes small credentials files with chosen permissions and checks what loadCredentials makes of
 * them. The user name is on line one and the password on line two; either missing, or any access
 * for others, means no credentials and an error that names the file. Each case has its own
 * temporary directory, removed at the end of its scope.
 */
#include "credentials.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>

#include "system_text.h"

namespace varendal {
namespace {

// The table rows spell this password out again. Change them together, or the test that looks for
// it in error texts would search for something the files don't contain.
constexpr const char* kSecret = "s3cret-Pa55";

// Returns the path, so failures use EXPECT; ASSERT needs a function returning void.
QString writeFile(const QTemporaryDir& dir, const QByteArray& text, QFile::Permissions mode) {
  const QString path = QDir(dir.path()).filePath(QStringLiteral("broker.credentials"));
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(text);
  file.close();
  // Permissions come last, after writing and closing, because a mode such as read-only could keep
  // the file from being opened for writing.
  EXPECT_TRUE(QFile::setPermissions(path, mode));
  return path;
}

// Mode 0600, the most a file may grant; the refused rows add one bit for others to it.
constexpr QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner;

struct GoodCase {
  const char* text;
  const char* user;
};

// The \r of a Windows line end must not become part of the name or password, and UTF-8 names must
// come through whole.
const GoodCase kGood[] = {
    {"station7\ns3cret-Pa55\n", "station7"},
    {"station7\r\ns3cret-Pa55\r\n", "station7"},  // written on another system
    {"北坡\ns3cret-Pa55", "北坡"},                // no line end at the end
};

TEST(Credentials, UserOnLineOnePasswordOnLineTwo) {
  for (const auto& c : kGood) {
    SCOPED_TRACE(c.text);
    QTemporaryDir dir;
    const CredentialsLoad loaded = loadCredentials(writeFile(dir, c.text, kOwnerOnly));
    ASSERT_TRUE(loaded.credentials) << loaded.error.toStdString();
    EXPECT_EQ(loaded.credentials->user, QString::fromUtf8(c.user));
    EXPECT_EQ(loaded.credentials->password, QString::fromUtf8(kSecret));
  }
  QTemporaryDir dir;
  // Write permission is not required: mode 0400 is accepted too.
  EXPECT_TRUE(loadCredentials(writeFile(dir, "u\np\n", QFile::ReadOwner)).credentials);
}

struct RefusedCase {
  const char* text;
  QFile::Permissions mode;
  const char* why;
};

// One bit for the group or others is enough for refusal, and write access alone counts as well,
// under the same wording. The mode in the message is octal: 0600 with group read is 0640.
const RefusedCase kRefused[] = {
    {"u\ns3cret-Pa55\n", kOwnerOnly | QFile::ReadGroup,
     "others may read it (mode 0640); make it readable by its owner only, for example with "
     "chmod 600"},
    {"u\ns3cret-Pa55\n", kOwnerOnly | QFile::ReadOther,
     "others may read it (mode 0604); make it readable by its owner only, for example with "
     "chmod 600"},
    {"u\ns3cret-Pa55\n", kOwnerOnly | QFile::WriteGroup,
     "others may read it (mode 0620); make it readable by its owner only, for example with "
     "chmod 600"},
    {"u\n", kOwnerOnly, "no password on line 2"},
    {"u", kOwnerOnly, "no password on line 2"},
    {"\ns3cret-Pa55\n", kOwnerOnly, "no user name on line 1"},
    {"", kOwnerOnly, "no user name on line 1"},
};

TEST(Credentials, RefusedWithTheFileNamedAndNothingOfItsContents) {
  for (const auto& c : kRefused) {
    SCOPED_TRACE(c.why);
    QTemporaryDir dir;
    const QString path = writeFile(dir, c.text, c.mode);
    const CredentialsLoad loaded = loadCredentials(path);
    EXPECT_FALSE(loaded.credentials);
    EXPECT_EQ(loaded.error,
              QStringLiteral("credentials file \"%1\": %2").arg(path, QString::fromUtf8(c.why)));
    // Says outright what the comparison above only implies, so a later change of the wording can't
    // let the password into the message unnoticed.
    EXPECT_FALSE(loaded.error.contains(QString::fromUtf8(kSecret)));
  }
}

// The reason for a missing file comes from the system's text for ENOENT, so the test asks
// systemMessage() for it and doesn't depend on the wording of the platform. A directory exists but
// is still refused.
TEST(Credentials, MissingFileAndFolderAreTold) {
  QTemporaryDir dir;
  const QString missing = QDir(dir.path()).filePath(QStringLiteral("none"));
  EXPECT_EQ(loadCredentials(missing).error,
            QStringLiteral("credentials file \"%1\": %2").arg(missing, systemMessage(ENOENT)));
  EXPECT_EQ(loadCredentials(dir.path()).error,
            QStringLiteral("credentials file \"%1\": not a regular file").arg(dir.path()));
}

}  // namespace
}  // namespace varendal
