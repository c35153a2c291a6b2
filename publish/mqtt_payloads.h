#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "alarm_event.h"
#include "measurement_frame.h"

namespace varendal {

// The payloads published for a station: UTF-8 JSON with "." as decimal mark whatever the
// locale, times as formatUtcTime gives them.

inline constexpr std::string_view kStatusOnline = "online";
inline constexpr std::string_view kStatusOffline = "offline";

// {"t":"2026-12-24T10:00:00.020Z","run":1798106399000,"n":1234,"x":1.23,"y":-4.56,"xr":123,
//  "yr":-456,"ok":true}
// t when the frame was read; run the program's start (UTC milliseconds), n the frame's number
// in that run: together they name the reading, so a consumer can tell a repeat.
std::string measurementPayload(std::int64_t ms, std::int64_t run, std::uint64_t n,
                               const Measurement& m);
// The form without run, only for callers that have not moved yet; to go.
std::string measurementPayload(std::int64_t ms, std::uint64_t n, const Measurement& m);

// What the program tells about one address's line, every few seconds.
struct HealthFigures {
  std::uint64_t frames = 0;         // frames accepted
  std::uint64_t blocksDropped = 0;  // blocks thrown away
  std::uint64_t bytesDropped = 0;
  double rate = 0;               // frames a second lately
  std::uint64_t reconnects = 0;  // times the device was opened again by itself
};

// {"t":…,"frames":…,"blocks_dropped":…,"bytes_dropped":…,"rate":49.98,"reconnects":…,
//  "queued":…,"dropped":…}; queued and dropped are the publisher's queue figures.
std::string healthPayload(std::int64_t ms, const HealthFigures& figures, std::uint64_t queued,
                          std::uint64_t dropped);

// {"t":…,"kind":"x|y|tilt|stale","state":"raised|cleared","value":0.51}
std::string alarmPayload(const AlarmEvent& event);

}  // namespace varendal
