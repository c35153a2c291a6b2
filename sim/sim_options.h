#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sensor_model.h"

namespace varendal {

// What the varendal-sim command line asks for.
struct SimOptions {
  SensorSettings sensor;
  std::string linkPath;
  bool help = false;
  bool version = false;
  // With --bus: one sensor per address on one line, instead of the single sensor.
  std::vector<std::uint8_t> busAddresses;
  int turnaroundMs = 1;
};

struct ParsedSimOptions {
  SimOptions options;
  std::string error;  // empty when the command line was understood

  bool ok() const { return error.empty(); }
};

// Reads the arguments after the program name; "--name value" and "--name=value" both work.
ParsedSimOptions parseSimOptions(std::span<const std::string_view> args);

// The text --help prints.
std::string simUsage();

}  // namespace varendal
