#pragma once

namespace varendal {

// How a station's lines retry and how often it tells its status; tests shorten them.
struct StationTiming {
  static constexpr int kStatusIntervalMs = 60000;
  static constexpr int kOpenRetryMs = 2000;
  static constexpr int kReconnectLookMs = 500;
  int statusIntervalMs = kStatusIntervalMs;
  int openRetryMs = kOpenRetryMs;
  int reconnectLookMs = kReconnectLookMs;
};

}  // namespace varendal
