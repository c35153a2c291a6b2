/*
 * Tells who this process acts as and what the user and group databases say, through one stateless
 * object that hostAccounts hands out. The name lookups share lookUp, which repeats a reentrant
 * libc call with a larger buffer when needed. Each caller owns that buffer and keeps it until the
 * name is copied into a QString, because the entry's strings point into it.
 */
#include "system_accounts.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

namespace varendal {

namespace {

// Calls one of the *_r lookups with a buffer that grows until the entry fits.
template <typename Entry, typename Lookup>
std::optional<Entry> lookUp(Lookup lookup, std::vector<char>& buffer) {
  buffer.resize(1024);
  for (;;) {
    Entry entry{};
    Entry* found = nullptr;
    const int error = lookup(&entry, buffer.data(), buffer.size(), &found);
    // The buffer doubles from 1024 bytes; once it has reached 1 MiB, ERANGE ends the search like
    // any other error.
    if (error == ERANGE && buffer.size() < (std::size_t(1) << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    // A name or number without an entry can come back as error 0 with found left null, so both are
    // tested.
    if (error != 0 || found == nullptr) return std::nullopt;
    return entry;
  }
}

class HostAccounts : public Accounts {
 public:
  Credentials session() const override {
    Credentials who{::geteuid(), ::getegid(), {}};
    const int count = ::getgroups(0, nullptr);
    if (count > 0) {
      who.groups.resize(static_cast<std::size_t>(count));
      const int got = ::getgroups(count, who.groups.data());
      // A failed second call returns -1, which must become an empty list and not a huge size.
      who.groups.resize(static_cast<std::size_t>(std::max(got, 0)));
    }
    return who;
  }

  QString loginName() const override {
    std::vector<char> buffer;
    // Goes by the real user, while session() reports the effective one; the two differ in a
    // set-user-ID run.
    const auto user =
        lookUp<passwd>([](passwd* e, char* b, std::size_t n,
                          passwd** r) { return ::getpwuid_r(::getuid(), e, b, n, r); },
                       buffer);
    return user ? QString::fromLocal8Bit(user->pw_name) : QString();
  }

  QString userName(uid_t uid) const override {
    std::vector<char> buffer;
    const auto user = lookUp<passwd>([uid](passwd* e, char* b, std::size_t n,
                                           passwd** r) { return ::getpwuid_r(uid, e, b, n, r); },
                                     buffer);
    return user ? QString::fromLocal8Bit(user->pw_name) : QString::number(uid);
  }

  QString groupName(gid_t gid) const override {
    std::vector<char> buffer;
    const auto group =
        lookUp<struct group>([gid](struct group* e, char* b, std::size_t n,
                                   struct group** r) { return ::getgrgid_r(gid, e, b, n, r); },
                             buffer);
    return group ? QString::fromLocal8Bit(group->gr_name) : QString::number(gid);
  }

  bool accountInGroup(const QString& user, gid_t group) const override {
    if (user.isEmpty()) return false;
    const QByteArray name = user.toLocal8Bit();
    std::vector<char> buffer;
    const auto account =
        lookUp<passwd>([&name](passwd* e, char* b, std::size_t n,
                               passwd** r) { return ::getpwnam_r(name.constData(), e, b, n, r); },
                       buffer);
    if (!account) return false;
    // getgrouplist asks every source the system names (files, LDAP), as a login does.
    std::vector<gid_t> groups(32);
    for (;;) {
      int count = static_cast<int>(groups.size());
      // Passing pw_gid makes the primary group count as a membership too.
      if (::getgrouplist(name.constData(), account->pw_gid, groups.data(), &count) >= 0) {
        groups.resize(static_cast<std::size_t>(count));
        break;
      }
      // On a short buffer count becomes the number needed: with 40 groups the first call fails at
      // 32 slots and the second fits. A count that did not grow would repeat the same call
      // forever, so it ends as false.
      if (count <= static_cast<int>(groups.size()) || count > 65536) return false;
      groups.resize(static_cast<std::size_t>(count));
    }
    return std::find(groups.begin(), groups.end(), group) != groups.end();
  }
};

}  // namespace

const Accounts& hostAccounts() {
  static const HostAccounts accounts;
  return accounts;
}

}  // namespace varendal
