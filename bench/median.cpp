/*
 * Finds the median by partial selection on a by-value copy.
 */
#include "median.h"

#include <algorithm>

namespace varendal {

double median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  const auto mid = values.begin() + std::ptrdiff_t(values.size() / 2);
  std::nth_element(values.begin(), mid, values.end());
  if (values.size() % 2 == 1) return *mid;
  const double upper = *mid;
  // nth_element left nothing larger before mid, so the largest there is the lower middle.
  const double lower = *std::max_element(values.begin(), mid);
  return (lower + upper) / 2;
}

}  // namespace varendal
