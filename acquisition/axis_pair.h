#pragma once

namespace varendal {

// One value for each axis: a reading, a reference or a result, in degrees unless said
// otherwise.
struct AxisPair {
  double x = 0.0;
  double y = 0.0;

  friend bool operator==(const AxisPair&, const AxisPair&) = default;
};

}  // namespace varendal
