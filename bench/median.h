#pragma once

#include <QString>
#include <cstddef>
#include <vector>

namespace varendal {

// The middle value, or the mean of the two middle ones; 0 for no values.
double median(std::vector<double> values);

// The rounds of one figure: their median and their range.
struct Spread {
  double median = 0;
  double min = 0;
  double max = 0;
  int count = 0;
};

Spread spreadOf(const std::vector<double>& values);

// "1.46× (1.33–1.49)", or the median alone for a single round.
QString ratioText(const Spread& spread, int decimals = 2);

// "1 round", "5 rounds".
QString roundCount(std::size_t rounds);

// "median of 5 rounds", "1 round", or "median of the 4 of 5 rounds measured".
QString medianOfRounds(const Spread& spread, std::size_t rounds);

}  // namespace varendal
