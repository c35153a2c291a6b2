#pragma once

#include <QString>
#include <optional>

namespace varendal {

// XDG_RUNTIME_DIR for a program started without a login session (a service, a test, ssh):
// Qt would warn at every start and make one of its own. When the variable is unset, a
// folder of the user's own under base (mode 0700, made if missing, its mode mended if it is
// the user's) is set instead. Nothing is done when the variable is set; the reason when no
// private folder could be had, and the variable is left unset for Qt to tell.
std::optional<QString> providePrivateRuntimeDir(const QString& base = QStringLiteral("/tmp"));

}  // namespace varendal
