/*
 * Compares the host's account lookups with the running process's effective ids and with root,
 * which has id 0.
 */
#include "system_accounts.h"

#include <unistd.h>

#include <gtest/gtest.h>

namespace varendal {
namespace {

TEST(SystemAccounts, TheSessionIsThisProcess) {
  const Accounts& host = hostAccounts();
  EXPECT_EQ(host.session().uid, ::geteuid());
  EXPECT_EQ(host.session().gid, ::getegid());
  EXPECT_EQ(host.userName(0), "root");
  EXPECT_EQ(host.groupName(0), "root");
  // An id without a group comes back as its decimal digits, so this expects a host where 4711999
  // is unused.
  EXPECT_EQ(host.groupName(4711999), "4711999");
  EXPECT_TRUE(host.accountInGroup("root", 0));
  EXPECT_FALSE(host.accountInGroup("", 0));
  EXPECT_FALSE(host.accountInGroup("varendal-no-such-user", 0));
}

}  // namespace
}  // namespace varendal
