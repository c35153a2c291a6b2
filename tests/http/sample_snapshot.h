#pragma once

#include "status_figures.h"

namespace varendal {

inline constexpr qint64 kSampleStart = 1798106400000;  // 2026-12-24T10:00:00.000Z

// A station of one streaming line and one bus of two sensors, 100 s after its start.
inline Snapshot sampleSnapshot() {
  Snapshot s;
  s.nowMs = kSampleStart + 100000;
  s.station.station = "north";
  s.station.run = 42;
  s.station.startMs = kSampleStart;
  s.station.recordEnabled = true;
  s.station.recordRowsWritten = 9000;
  s.station.recordRowsFailed = 3;
  s.station.recordRetention = true;
  s.station.recordFilesRemoved = 4;
  s.station.recordBytesRemoved = 5000000123;
  s.station.recordBytesKept = 1073741824;
  s.station.mqttEnabled = true;
  s.station.mqttConnected = true;
  s.station.mqttQueued = 12;
  s.station.mqttDropped = 1;
  s.station.mqttUnqueued = 40;
  s.station.mqttSyncFailures = 2;
  s.station.mqttState = "connected";
  s.lines = {
      {"pier", "/dev/ttyUSB0", "open", true, 2, 31, 1},
      {"bus-a", "/dev/ttyUSB1", "lost", false, 0, 0, 4},
  };

  SensorStatus pier;
  pier.key = {"pier", 2, "pier-2", SensorKind::Stream};
  pier.figures.framesAccepted = 5000;
  pier.figures.checkFailures = 7;
  pier.figures.alarmWatched = {true, true, false, true};
  pier.figures.alarmRaised = {true, false, false, false};
  pier.last = RecentPoint{kSampleStart + 99980, 1.25, -0.5, 5000};
  pier.ageS = 0.02;
  pier.ratePerS = 49.9;

  SensorStatus deck;
  deck.key = {"bus-a", 5, "deck", SensorKind::Bus};
  deck.figures.framesAccepted = 800;
  deck.figures.pollsSent = 1000;
  deck.figures.pollsUnanswered = 200;
  deck.figures.alarmWatched = {false, false, false, true};
  deck.figures.alarmRaised = {false, false, false, true};
  deck.figures.staleLimitS = 5;
  deck.last = RecentPoint{kSampleStart + 80000, 0.01, 0.02, 800};
  deck.ageS = 20;
  deck.ratePerS = 0;

  SensorStatus keel;
  keel.key = {"bus-a", 6, "keel", SensorKind::Bus};
  keel.ageS = 100;  // never spoke

  s.sensors = {pier, deck, keel};
  return s;
}

}  // namespace varendal
