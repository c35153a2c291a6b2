#pragma once

#include <cstdint>

#include <QMetaType>
#include <QString>

namespace varendal {

// A sensor that answered: where, at what speed, and its address.
struct FoundSensor {
  QString portText;  // for the port box: a number, or the device path
  QString devicePath;
  int baud = 0;
  std::uint8_t address = 0;

  friend bool operator==(const FoundSensor&, const FoundSensor&) = default;
};

// The line of the found list: port, line speed and address.
QString foundSensorText(const FoundSensor& sensor);

}  // namespace varendal

Q_DECLARE_METATYPE(varendal::FoundSensor)
