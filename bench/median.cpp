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

Spread spreadOf(const std::vector<double>& values) {
  Spread s;
  if (values.empty()) return s;
  s.median = median(values);
  const auto [low, high] = std::minmax_element(values.begin(), values.end());
  s.min = *low;
  s.max = *high;
  s.count = int(values.size());
  return s;
}

QString ratioText(const Spread& spread, int decimals) {
  const QString middle = QStringLiteral("%1×").arg(spread.median, 0, 'f', decimals);
  if (spread.count < 2) return middle;
  return QStringLiteral("%1 (%2–%3)")
      .arg(middle)
      .arg(spread.min, 0, 'f', decimals)
      .arg(spread.max, 0, 'f', decimals);
}

QString roundCount(std::size_t rounds) {
  return rounds == 1 ? QStringLiteral("1 round") : QStringLiteral("%1 rounds").arg(rounds);
}

QString medianOfRounds(const Spread& spread, std::size_t rounds) {
  if (std::size_t(spread.count) == rounds)
    return rounds == 1 ? QStringLiteral("1 round")
                       : QStringLiteral("median of %1 rounds").arg(rounds);
  return QStringLiteral("median of the %1 of %2 measured")
      .arg(spread.count)
      .arg(roundCount(rounds));
}

}  // namespace varendal
