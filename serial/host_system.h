#pragma once

#include <QString>

#include "system_accounts.h"

namespace varendal {

// Where the facts about devices, drivers and processes are read: the system's own roots and
// accounts by default; tests stand temporary directories and chosen accounts in for them.
struct HostSystem {
  QString procRoot = QStringLiteral("/proc");
  QString devRoot = QStringLiteral("/dev");  // holds serial/by-id and serial/by-path
  QString sysRoot = QStringLiteral("/sys");
  const Accounts* accounts = nullptr;  // null: this process's, from the system's databases

  const Accounts& users() const { return accounts ? *accounts : hostAccounts(); }
  QString byIdDirectory() const { return devRoot + QStringLiteral("/serial/by-id"); }
  QString byPathDirectory() const { return devRoot + QStringLiteral("/serial/by-path"); }
};

}  // namespace varendal
