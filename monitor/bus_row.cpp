#include "bus_row.h"

namespace varendal {

BusRow busRow(const AddressStats& stats, const QLocale& locale) {
  const std::string_view state = addressStateText(stats.state);
  return {
      .address = stats.address,
      .x = QString::fromStdString(stats.xText),
      .y = QString::fromStdString(stats.yText),
      .rate = locale.toString(stats.answersPerSecond, 'f', 1),
      .misses = QString::number(stats.misses),
      .state = QString::fromUtf8(state.data(), qsizetype(state.size())),
      .answering = stats.state == AddressState::Normal,
  };
}

}  // namespace varendal
