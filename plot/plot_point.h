#pragma once

#include <QtGlobal>

namespace varendal {

// One kept measurement: when it was read and what it said. The angles and counts are kept in
// the sensor's own 16 bits (a Measurement holds nothing wider), so a point takes 24 bytes, not
// 32: an hour of points is 1.4 MB less for the plot and the replay alike.
struct PlotPoint {
  PlotPoint() = default;
  // xCenti and yCenti within -32768..32767, xRaw and yRaw within 0..65535.
  PlotPoint(qint64 ms, qint32 xCenti, qint32 yCenti, qint32 xRaw, qint32 yRaw, quint8 address,
            bool checkOk)
      : ms(ms),
        xCenti(static_cast<qint16>(xCenti)),
        yCenti(static_cast<qint16>(yCenti)),
        xRaw(static_cast<quint16>(xRaw)),
        yRaw(static_cast<quint16>(yRaw)),
        address(address),
        checkOk(checkOk) {
    Q_ASSERT(xCenti >= -32768 && xCenti <= 32767 && yCenti >= -32768 && yCenti <= 32767);
    Q_ASSERT(xRaw >= 0 && xRaw <= 65535 && yRaw >= 0 && yRaw <= 65535);
  }

  qint64 ms = 0;  // epoch milliseconds
  qint16 xCenti = 0;
  qint16 yCenti = 0;
  quint16 xRaw = 0;
  quint16 yRaw = 0;
  quint8 address = 0;
  bool checkOk = false;

  friend bool operator==(const PlotPoint&, const PlotPoint&) = default;
};

}  // namespace varendal
