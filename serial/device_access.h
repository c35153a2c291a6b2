#pragma once

#include <sys/types.h>

#include <QString>
#include <optional>

#include "system_accounts.h"

namespace varendal {

// A device node's owner, group and mode, as stat gives them.
struct NodeMode {
  uid_t owner = 0;
  gid_t group = 0;
  mode_t mode = 0;
};

// Which of the mode's classes decided, as the system picks it: root passes, the owner is
// judged by the owner's bits alone, a member of the node's group by the group's bits.
enum class AccessClass { Superuser, Owner, Group, Others };

struct AccessAnswer {
  bool granted = false;
  AccessClass by = AccessClass::Others;

  friend bool operator==(const AccessAnswer&, const AccessAnswer&) = default;
};

// Whether these credentials may open the node for reading and writing, from its mode alone
// (no access control lists or security policies).
AccessAnswer readWriteAccess(const NodeMode& node, const Credentials& who);

// What the system says about who may use a device, for the message that says why an open
// was refused and what gives the right.
struct PermissionFacts {
  QString devicePath;
  NodeMode node;
  QString ownerName;
  QString groupName;
  QString userName;             // the login name, for the command that adds it to the group
  AccessAnswer access;          // for this session's credentials
  bool accountInGroup = false;  // the group database has the user in the node's group
};

// The facts for the device behind the path (links followed); nullopt when nothing is there.
std::optional<PermissionFacts> permissionFacts(const QString& devicePath, const Accounts& accounts);

// "crw-rw----": the node's type and mode as ls shows them.
QString modeText(mode_t mode);

// Whether this user may open the device and how, or why not: "yes, through the group
// 'dialout'", "no: " followed by refusalText.
QString accessText(const PermissionFacts& facts);

// Why the system refuses the device and what gives the right: the group to join and the
// command for it, a login that began before the user joined, a mode that leaves no group in.
QString refusalText(const PermissionFacts& facts);

}  // namespace varendal
