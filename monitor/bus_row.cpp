#include "bus_row.h"

namespace varendal {

BusRow busRow(const AddressStats& stats, const QLocale& locale) {
  const std::string_view state = addressStateText(stats.state);
  const QString turnaround =
      stats.turnaroundUs ? locale.toString(double(*stats.turnaroundUs) / 1000, 'f', 1) : QString();
  return {
      .address = stats.address,
      .x = QString::fromStdString(stats.xText),
      .y = QString::fromStdString(stats.yText),
      .rate = locale.toString(stats.answersPerSecond, 'f', 1),
      .misses = QString::number(stats.pollsUnanswered),
      .state = QString::fromUtf8(state.data(), qsizetype(state.size())),
      .turnaround = turnaround,
      .answering = stats.state == AddressState::Normal,
  };
}

std::vector<BusRow> busRows(const std::vector<AddressStats>& stats, const QLocale& locale) {
  std::vector<BusRow> rows;
  rows.reserve(stats.size());
  for (const AddressStats& s : stats) rows.push_back(busRow(s, locale));
  return rows;
}

}  // namespace varendal
