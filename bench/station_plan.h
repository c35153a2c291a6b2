#pragma once

#include <QString>
#include <algorithm>

namespace varendal {

class MachineLoad;

// What every comparison of station_bench runs with.
struct StationPlan {
  int seconds = 20;     // the measured window of each round of a comparison
  int repeat = 5;       // rounds of each comparison, each with fresh programs and sensors
  int warmUpMs = 2000;  // after the first row, before the window
  int firstWorkMs = 15000;
  QString selfProgram;          // this program, for its --serve-sensor children
  QString scratch;              // a temporary directory for records, logs and strace output
  MachineLoad* load = nullptr;  // notes how busy the machine was in each window

  int windowMs() const { return seconds * 1000; }
  // strace slows what it watches, so it gets a window of its own, at most 10 s.
  int straceWindowMs() const { return std::min(seconds, 10) * 1000; }
};

}  // namespace varendal
