/*
 * Judges from a device node's owner, group and mode whether a user may read and write it, and puts
 * the answer into words. permissionFacts gathers everything with one stat and a few questions to
 * Accounts; the text functions then work from those facts alone and do not touch the system again.
 * accessText passes a refusal on to refusalText, whose checks run in a fixed order, each relying
 * on the ones before it.
 */
#include "device_access.h"

#include <sys/stat.h>

#include <algorithm>

namespace varendal {

namespace {

constexpr mode_t kOwnerReadWrite = S_IRUSR | S_IWUSR;
constexpr mode_t kGroupReadWrite = S_IRGRP | S_IWGRP;
constexpr mode_t kOthersReadWrite = S_IROTH | S_IWOTH;

// Reading alone is not enough: for the group, 0640 & 0060 is 0040, not 0060, so the answer is
// false.
bool hasBoth(mode_t mode, mode_t bits) { return (mode & bits) == bits; }

// "this user (alice)", or plain "this user" when the system knows no name for it.
QString userLabel(const PermissionFacts& facts) {
  if (facts.userName.isEmpty()) return QStringLiteral("this user");
  return QStringLiteral("this user (%1)").arg(facts.userName);
}

// Without a name the printed command carries $USER, which the user's shell fills in.
QString userArgument(const PermissionFacts& facts) {
  return facts.userName.isEmpty() ? QStringLiteral("$USER") : facts.userName;
}

}  // namespace

// The first class that fits decides and there is no falling through: with mode 0060 the owner is
// refused even as a member of the group, because the owner's own bits are empty.
AccessAnswer readWriteAccess(const NodeMode& node, const Credentials& who) {
  // Root passes any mode for reading and writing.
  if (who.uid == 0) return {true, AccessClass::Superuser};
  if (who.uid == node.owner) return {hasBoth(node.mode, kOwnerReadWrite), AccessClass::Owner};
  // The primary group is compared separately, since the list of further groups need not contain
  // it.
  const bool member = who.gid == node.group || std::find(who.groups.begin(), who.groups.end(),
                                                         node.group) != who.groups.end();
  if (member) return {hasBoth(node.mode, kGroupReadWrite), AccessClass::Group};
  return {hasBoth(node.mode, kOthersReadWrite), AccessClass::Others};
}

std::optional<PermissionFacts> permissionFacts(const QString& devicePath,
                                               const Accounts& accounts) {
  struct stat info {};
  // Every stat failure ends here, so nullopt can also mean a directory on the way that may not be
  // searched.
  if (::stat(devicePath.toLocal8Bit().constData(), &info) != 0) return std::nullopt;
  PermissionFacts facts;
  facts.devicePath = devicePath;
  facts.node = {info.st_uid, info.st_gid, info.st_mode};
  facts.ownerName = accounts.userName(info.st_uid);
  facts.groupName = accounts.groupName(info.st_gid);
  facts.userName = accounts.loginName();
  // Uses the groups this session holds, while accountInGroup below asks the group database. The
  // two differ after a user is added to a group until the next login, and refusalText relies on
  // that difference.
  facts.access = readWriteAccess(facts.node, accounts.session());
  facts.accountInGroup = accounts.accountInGroup(facts.userName, info.st_gid);
  return facts;
}

QString modeText(mode_t mode) {
  QString text;
  if (S_ISCHR(mode)) {
    text += u'c';
  } else if (S_ISBLK(mode)) {
    text += u'b';
  } else if (S_ISDIR(mode)) {
    text += u'd';
  } else if (S_ISLNK(mode)) {
    text += u'l';
  } else if (S_ISFIFO(mode)) {
    text += u'p';
  } else if (S_ISSOCK(mode)) {
    text += u's';
  } else {
    text += u'-';
  }
  const char* letters = "rwxrwxrwx";
  // The mask moves from 0400 (owner reads) down to 0001 (others execute), in step with the
  // letters; a character device with mode 0660 gives "crw-rw----".
  for (int bit = 0; bit < 9; ++bit) {
    text += (mode & (mode_t(0400) >> bit)) ? QChar::fromLatin1(letters[bit]) : u'-';
  }
  return text;
}

QString accessText(const PermissionFacts& facts) {
  if (!facts.access.granted) return QStringLiteral("no: ") + refusalText(facts);
  switch (facts.access.by) {
    case AccessClass::Superuser:
      return QStringLiteral("yes, as the superuser");
    case AccessClass::Owner:
      return QStringLiteral("yes, as its owner");
    case AccessClass::Group:
      return QStringLiteral("yes, through the group '%1'").arg(facts.groupName);
    case AccessClass::Others:
      break;
  }
  return QStringLiteral("yes, it is open to every user");
}

QString refusalText(const PermissionFacts& facts) {
  const QString mode = modeText(facts.node.mode);
  // Reached when the open failed although the mode allows it, so the cause must lie outside owner,
  // group and mode.
  if (facts.access.granted) {
    return QStringLiteral(
               "its owner, group and mode (%1, owner '%2', group '%3') allow %4, yet the system "
               "refuses it: an access control list, a read-only mount or a security policy "
               "stands in the way")
        .arg(mode, facts.ownerName, facts.groupName, userLabel(facts));
  }
  // Comes before the group checks because an owner is judged by the owner's bits alone, so joining
  // the group would change nothing.
  if (facts.access.by == AccessClass::Owner) {
    return QStringLiteral(
               "%1 owns the device, but its mode (%2) gives the owner no right to read and "
               "write it: sudo chmod u+rw %3")
        .arg(userLabel(facts), mode, facts.devicePath);
  }
  if (!hasBoth(facts.node.mode, kGroupReadWrite)) {
    // Joining the group would not help: the mode leaves the device to its owner.
    return QStringLiteral(
               "the device (%1, owner '%2', group '%3') gives its group no right to read and "
               "write it, so only its owner may use it; a udev rule that sets "
               "GROUP=\"dialout\", MODE=\"0660\" for it gives the right to that group")
        .arg(mode, facts.ownerName, facts.groupName);
  }
  // The group has both rights here, so a session already in it would have been granted access;
  // only the database can know of the membership.
  if (facts.accountInGroup) {
    return QStringLiteral(
               "the device belongs to the group '%1' (%2); %3 is in that group, but this "
               "session began before the user joined it: log out and in again")
        .arg(facts.groupName, mode, userLabel(facts));
  }
  // The group name fills both places marked %1, in the sentence and in the command.
  return QStringLiteral(
             "the device belongs to the group '%1' (%2), which %3 is not in: "
             "sudo usermod -aG %1 %4, then log out and in again")
      .arg(facts.groupName, mode, userLabel(facts), userArgument(facts));
}

}  // namespace varendal
