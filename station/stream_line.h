#pragma once

#include <optional>

#include "accepted_frame.h"
#include "frame_assembler.h"
#include "station_line.h"

namespace varendal {

struct StreamLineSettings {
  int baud = 9600;
  std::optional<int> speed;  // 1..5, sent before continuous output
  std::uint8_t address = 2;  // the device address the commands go to
};

// A sensor that streams: speed and continuous output are sent at each open, and what arrives
// is read when the port says bytes came (no standing timer) and cut into frames that are
// kept whole across reads: every 15 bytes that begin "AA AA 0F" and pass their check are a
// frame, the start of one at the end of a read waits for the next.
class StreamLine : public StationLine {
  Q_OBJECT

 public:
  StreamLine(int index, QString name, LinePort port, StreamLineSettings settings,
             MeasurementPipeline& pipeline);
  ~StreamLine() override;

  LineFigures figures() const override;
  SensorFigures sensorFigures(std::uint8_t address) const override;
  const LinkCounters& counters() const { return m_counters; }
  std::vector<std::uint8_t> askedAddresses() const override { return {m_settings.address}; }
  QString statusText() const override;

  bool isOpen() const { return m_driver.isOpen(); }

 private:
  void onOpened();
  void onReadyRead();
  // Cuts a block read into frames and hands them on.
  void take(const ByteBlock& block);
  void askForStream();
  void send(std::uint8_t code);

  StreamLineSettings m_settings;
  PortDriver m_driver;
  FrameAssembler m_assembler;
  LinkCounters m_counters;
};

}  // namespace varendal
