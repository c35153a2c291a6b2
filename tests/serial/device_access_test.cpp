/*
 * Checks the rule that decides whether a user may read and write a device node, and the advice
 * given when opening is refused. A table feeds modes and credentials straight to the rule; the
 * fixture tests give a real file an owner, group and mode, let the facts be gathered from it, and
 * look for phrases in the resulting text. The user is a fake account, so the answers do not depend
 * on who runs the tests, but changing a file's owner takes root and those tests are skipped
 * without it.
 */
#include "device_access.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "fake_accounts.h"

namespace varendal {
namespace {

// A row reads: node owner, group and mode, then the user's number, primary group and supplementary
// groups, then the answer and the class of bits that gave it.
struct AccessCase {
  const char* what;
  NodeMode node;
  Credentials who;
  AccessAnswer expected;
};

constexpr mode_t kChar = S_IFCHR;

// The first class that fits decides alone, owner before group before others, and both r and w must
// be set in it. With 0066 the owner is refused though the group has rw; with 0606 a group member
// is refused though others have it.
const AccessCase kAccess[] = {
    {"root passes any mode", {0, 20, kChar | 0000}, {0, 0, {}}, {true, AccessClass::Superuser}},
    {"owner with rw", {1000, 20, kChar | 0600}, {1000, 1000, {}}, {true, AccessClass::Owner}},
    {"owner judged by the owner's bits alone",
     {1000, 20, kChar | 0066},
     {1000, 20, {}},
     {false, AccessClass::Owner}},
    {"owner with read only",
     {1000, 20, kChar | 0460},
     {1000, 1000, {}},
     {false, AccessClass::Owner}},
    {"member through a supplementary group",
     {0, 20, kChar | 0660},
     {1000, 1000, {24, 20}},
     {true, AccessClass::Group}},
    {"member through the primary group",
     {0, 20, kChar | 0660},
     {1000, 20, {}},
     {true, AccessClass::Group}},
    {"member of a group without write",
     {0, 20, kChar | 0640},
     {1000, 1000, {20}},
     {false, AccessClass::Group}},
    {"member judged by the group's bits, others' notwithstanding",
     {0, 20, kChar | 0606},
     {1000, 1000, {20}},
     {false, AccessClass::Group}},
    {"not a member", {0, 20, kChar | 0660}, {1000, 1000, {24}}, {false, AccessClass::Others}},
    {"open to all", {0, 5, kChar | 0666}, {1000, 1000, {}}, {true, AccessClass::Others}},
    {"others may write only", {0, 5, kChar | 0662}, {1000, 1000, {}}, {false, AccessClass::Others}},
};

TEST(DeviceAccess, ModeOwnerAndGroupsDecideAsTheSystemDoes) {
  for (const AccessCase& c : kAccess) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(readWriteAccess(c.node, c.who), c.expected);
  }
}

// The type bits give the first letter and each octal digit three more: 0620 is 6, 2, 0, so rw-,
// -w- and ---.
TEST(DeviceAccess, ModeReadsAsLsShowsIt) {
  EXPECT_EQ(modeText(S_IFCHR | 0660), "crw-rw----");
  EXPECT_EQ(modeText(S_IFCHR | 0620), "crw--w----");
  EXPECT_EQ(modeText(S_IFREG | 0755), "-rwxr-xr-x");
  EXPECT_EQ(modeText(S_IFCHR | 0000), "c---------");
}

// The device a test stands in: a plain file with the mode and group it is given.
class DeviceAccessFile : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "choosing a file's owner and group needs root";
    ASSERT_TRUE(dir.isValid());
    path = dir.filePath(QStringLiteral("ttyUSB0"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  void give(uid_t owner, gid_t group, mode_t mode) {
    const QByteArray native = path.toLocal8Bit();
    ASSERT_EQ(::chown(native.constData(), owner, group), 0);
    // Sets the mode exactly, whatever the umask left when the file was created. A failed assertion
    // leaves this helper only, not the test that called it.
    ASSERT_EQ(::chmod(native.constData(), mode), 0);
  }
  PermissionFacts facts() {
    const auto found = permissionFacts(path, accounts);
    EXPECT_TRUE(found.has_value());
    // A fatal assertion cannot stand in a function that returns a value, so a missing result is
    // reported above and empty facts go on to the caller.
    return found.value_or(PermissionFacts{});
  }

  QTemporaryDir dir;
  QString path;
  FakeAccounts accounts;
};

// A group number no system database names, so the test's own name for it is the one used.
constexpr gid_t kSensors = 47113;

TEST_F(DeviceAccessFile, MissingGroupNamesTheGroupAndTheCommand) {
  give(0, kSensors, 0660);
  accounts.groups.insert(kSensors, QStringLiteral("sensors"));
  const PermissionFacts found = facts();
  EXPECT_EQ(found.groupName, "sensors");
  EXPECT_EQ(found.ownerName, "root");
  EXPECT_EQ(found.node.mode & 0777, 0660u);
  // The process runs as root here, yet access is refused: the credentials come from accounts.
  EXPECT_FALSE(found.access.granted);
  const QString text = refusalText(found);
  EXPECT_TRUE(text.contains("group 'sensors'")) << text.toStdString();
  EXPECT_TRUE(text.contains("sudo usermod -aG sensors alice, then log out and in again"))
      << text.toStdString();
  EXPECT_TRUE(accessText(found).startsWith("no: ")) << accessText(found).toStdString();
}

TEST_F(DeviceAccessFile, MembershipThatTheSessionPredatesSaysLogInAgain) {
  give(0, kSensors, 0660);
  accounts.groups.insert(kSensors, QStringLiteral("sensors"));
  // The account lists the group while the session's credentials do not, so another usermod would
  // change nothing.
  accounts.accountGroups.insert(kSensors);
  const QString text = refusalText(facts());
  EXPECT_TRUE(text.contains("is in that group, but this session began before"))
      << text.toStdString();
  EXPECT_TRUE(text.contains("log out and in again")) << text.toStdString();
  EXPECT_FALSE(text.contains("usermod")) << text.toStdString();
}

TEST_F(DeviceAccessFile, SessionInTheGroupMayOpen) {
  give(0, kSensors, 0660);
  accounts.groups.insert(kSensors, QStringLiteral("sensors"));
  accounts.credentials.groups = {kSensors};
  const PermissionFacts found = facts();
  EXPECT_TRUE(found.access.granted);
  EXPECT_EQ(accessText(found), "yes, through the group 'sensors'");
}

TEST_F(DeviceAccessFile, GroupNumberWithoutANameIsUsedAsANumber) {
  give(0, kSensors, 0660);
  const QString text = refusalText(facts());
  EXPECT_TRUE(text.contains("sudo usermod -aG 47113 alice")) << text.toStdString();
}

TEST_F(DeviceAccessFile, ModeThatLeavesNoGroupInSaysSo) {
  // Joining the group would not help with mode 0600, so no usermod may be suggested.
  give(0, 0, 0600);
  const QString text = refusalText(facts());
  EXPECT_TRUE(text.contains("only its owner may use it")) << text.toStdString();
  EXPECT_FALSE(text.contains("usermod")) << text.toStdString();
}

TEST_F(DeviceAccessFile, OwnerWithoutRightsIsToldToChmod) {
  // The fake user is number 1000, so the owner's bits apply: 4 gives read without write.
  give(1000, kSensors, 0400);
  const QString text = refusalText(facts());
  EXPECT_TRUE(text.contains("this user (alice) owns the device")) << text.toStdString();
  EXPECT_TRUE(text.contains("sudo chmod u+rw " + path)) << text.toStdString();
}

TEST_F(DeviceAccessFile, RefusalThatTheModeDoesNotExplainBlamesAnotherRule) {
  // 0666 lets the user in as one of the others, so a refusal must come from something the mode
  // bits do not show.
  give(0, kSensors, 0666);
  const PermissionFacts found = facts();
  EXPECT_TRUE(found.access.granted);
  const QString text = refusalText(found);
  EXPECT_TRUE(text.contains("access control list")) << text.toStdString();
}

TEST_F(DeviceAccessFile, UserWithoutANameIsGivenAsUser) {
  give(0, kSensors, 0660);
  accounts.login.clear();
  const QString text = refusalText(facts());
  // $USER is left for the shell to fill in; 47113 stands because no name was entered for the
  // group.
  EXPECT_TRUE(text.contains("sudo usermod -aG 47113 $USER")) << text.toStdString();
}

TEST(DeviceAccess, NothingThereHasNoFacts) {
  const FakeAccounts accounts;
  EXPECT_FALSE(permissionFacts("/dev/varendal-no-such-device", accounts).has_value());
}

}  // namespace
}  // namespace varendal
