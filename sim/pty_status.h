#pragma once

#include <string>

namespace varendal {

enum class PtyError { None, PtyUnavailable, LinkFailed, ThreadFailed };

// The outcome of setting up the virtual line, with the platform's reason on failure.
struct PtyStatus {
  PtyError error = PtyError::None;
  std::string message;

  bool ok() const { return error == PtyError::None; }
};

}  // namespace varendal
