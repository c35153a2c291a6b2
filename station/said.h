#pragma once

#include <QString>
#include <utility>

namespace varendal {

// How much a line the station tells matters, ranked as syslog ranks it, so a journal shows a
// port that will not open under `journalctl -p err`.
enum class Said : int { Error = 3, Warning = 4, Notice = 5, Info = 6 };

// What a told line is about besides its words: the line and the sensor, when it has them.
struct SaidAbout {
  SaidAbout(Said level = Said::Info, QString line = {}, QString sensor = {})
      : level(level), line(std::move(line)), sensor(std::move(sensor)) {}

  Said level;
  QString line;
  QString sensor;
};

}  // namespace varendal
