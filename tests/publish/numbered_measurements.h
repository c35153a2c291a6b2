#pragma once

// The numbered measurements the broker tests publish, and the payloads a subscriber should
// get for them: measurement n read at kStart + 20 ms · n in the run kRun.
#include <cstdint>
#include <string>
#include <vector>

#include "measurement_frame.h"
#include "mqtt_payloads.h"

namespace varendal::numbered {

inline constexpr std::int64_t kStart = 1798106400000;  // 2026-12-24T10:00:00.000Z
inline constexpr std::int64_t kRun = kStart - 60000;   // the program started a minute before

// Every tenth fails its check, so the payload's check field is exercised too.
inline Measurement measurementFor(std::uint64_t n) {
  Measurement m;
  m.address = 2;
  m.xCenti = std::int32_t(n % 700) - 350;
  m.yCenti = -std::int32_t(n % 300);
  m.xRaw = 32768 + m.xCenti;
  m.yRaw = 32768 + m.yCenti;
  m.checkOk = n % 10 != 0;
  return m;
}

inline std::int64_t readAt(std::uint64_t n) { return kStart + std::int64_t(n) * 20; }

inline std::vector<std::string> expectedPayloads(std::uint64_t from, std::uint64_t to) {
  std::vector<std::string> payloads;
  for (std::uint64_t n = from; n <= to; ++n)
    payloads.push_back(measurementPayload(readAt(n), kRun, n, measurementFor(n)));
  return payloads;
}

}  // namespace varendal::numbered
