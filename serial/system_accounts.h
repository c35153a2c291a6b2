#pragma once

#include <sys/types.h>

#include <QString>
#include <vector>

namespace varendal {

// The user and groups a process acts with: what the system checks a device's mode against.
struct Credentials {
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;  // the supplementary groups
};

// What decides who may use a device: this session's credentials and what the system's user
// and group databases say. An interface, so that tests choose the users and groups.
class Accounts {
 public:
  virtual ~Accounts() = default;

  // The effective user and groups of this process now.
  virtual Credentials session() const = 0;
  // The login name of the user who runs the program; empty when the system knows none.
  virtual QString loginName() const = 0;
  // The names of a user and a group; their numbers as text when the system has no name.
  virtual QString userName(uid_t uid) const = 0;
  virtual QString groupName(gid_t gid) const = 0;
  // True when the group database puts the user in the group, as the next login will have it.
  virtual bool accountInGroup(const QString& user, gid_t group) const = 0;
};

// This process's own: getgroups, getpwuid, getgrgid, getgrouplist.
const Accounts& hostAccounts();

}  // namespace varendal
