#pragma once

#include <QLocale>
#include <QString>
#include <cstdint>
#include <vector>

#include "address_stats.h"

namespace varendal {

// One line of the bus window, as texts: 地址, X轴, Y轴, 帧/秒, 未应答, 状态, 响应 ms.
struct BusRow {
  std::uint8_t address = 0;
  QString x;  // the last angles; empty before the first answer
  QString y;
  QString rate;        // answers a second over the poller's window, one decimal
  QString misses;      // polls without an answer since the start
  QString state;       // "正常" or "无应答"
  QString turnaround;  // the measured turnaround in ms, one decimal; empty before an answer
  bool answering = true;

  friend bool operator==(const BusRow&, const BusRow&) = default;
};

BusRow busRow(const AddressStats& stats, const QLocale& locale);
// One row per address, in the list's order.
std::vector<BusRow> busRows(const std::vector<AddressStats>& stats,
                            const QLocale& locale = QLocale::system());

}  // namespace varendal
