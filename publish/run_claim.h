#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varendal {

// Which run of a station publishes: retained on "varendal/<station>/status/run" beside the
// retained "online", so that a second station of the same name on the broker is told whose
// run is live and does not publish beside it.
struct RunClaim {
  std::int64_t run = 0;
  std::int64_t pid = 0;
  QString host;
};

// {"run":1798106340000,"pid":1234,"host":"pier-7"}
std::string runClaimPayload(const RunClaim& claim);
std::optional<RunClaim> parseRunClaim(std::string_view payload);

}  // namespace varendal
