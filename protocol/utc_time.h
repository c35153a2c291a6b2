#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varendal {

// ISO 8601 in UTC with milliseconds: "2026-12-24T10:00:00.020Z". The one time form of the
// record and of the published messages.
std::string formatUtcTime(std::int64_t ms);
// The same form appended to out.
void appendUtcTime(std::string& out, std::int64_t ms);
// The exact form formatUtcTime gives, years 0000..9999; nullopt for anything else.
std::optional<std::int64_t> parseUtcTime(std::string_view text);

}  // namespace varendal
