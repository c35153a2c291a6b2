#pragma once

#include <QMap>
#include <QSet>
#include <QString>

#include "system_accounts.h"

namespace varendal {

// Users and groups chosen by a test: the session's credentials, the login name, names of
// users and groups, and which groups the group database gives the login user.
class FakeAccounts : public Accounts {
 public:
  Credentials credentials{1000, 1000, {}};
  QString login = QStringLiteral("alice");
  QMap<uid_t, QString> users{{0, QStringLiteral("root")}, {1000, QStringLiteral("alice")}};
  QMap<gid_t, QString> groups{{0, QStringLiteral("root")}, {1000, QStringLiteral("alice")}};
  QSet<gid_t> accountGroups;  // the login user's groups as the next login will have them

  Credentials session() const override { return credentials; }
  QString loginName() const override { return login; }
  QString userName(uid_t uid) const override { return users.value(uid, QString::number(uid)); }
  QString groupName(gid_t gid) const override { return groups.value(gid, QString::number(gid)); }
  bool accountInGroup(const QString& user, gid_t group) const override {
    return user == login && accountGroups.contains(group);
  }
};

}  // namespace varendal
