#pragma once

#include <QString>
#include <optional>

namespace varendal {

// The broker's user name and password. The password is never printed, logged or sent
// anywhere but to the broker.
struct BrokerCredentials {
  QString user;
  QString password;
};

struct CredentialsLoad {
  std::optional<BrokerCredentials> credentials;
  QString error;  // names the file, never its contents
};

// Reads a file holding the user name on line 1 and the password on line 2 (UTF-8, LF or
// CR LF). Refuses a file that anyone but its owner may read or write (mode with group or
// other bits), or that is not a regular file.
CredentialsLoad loadCredentials(const QString& path);

}  // namespace varendal
