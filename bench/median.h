#pragma once

#include <vector>

namespace varendal {

// The middle value, or the mean of the two middle ones; 0 for no values.
double median(std::vector<double> values);

}  // namespace varendal
