#pragma once

#include <QtGlobal>

namespace varendal {

// One kept measurement: when it was read and what it said.
struct PlotPoint {
  qint64 ms = 0;  // epoch milliseconds
  qint32 xCenti = 0;
  qint32 yCenti = 0;
  qint32 xRaw = 0;
  qint32 yRaw = 0;
  quint8 address = 0;
  bool checkOk = false;

  friend bool operator==(const PlotPoint&, const PlotPoint&) = default;
};

}  // namespace varendal
