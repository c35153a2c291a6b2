#pragma once

#include <string>

#include "pty_status.h"

namespace varendal {

// Makes linkPath a symbolic link to target, replacing an older symbolic link there in one
// step. Anything else at linkPath is left alone and reported.
PtyStatus pointLink(const std::string& linkPath, const std::string& target);

// Removes linkPath if it is still a symbolic link to target; someone else's link stays.
void removeLink(const std::string& linkPath, const std::string& target);

}  // namespace varendal
