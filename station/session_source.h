#pragma once

#include <QObject>
#include <QString>
#include <functional>

#include "station_line.h"

namespace varendal {

class Session;

// The main window's session as a line of the pipeline: every frame the receive cycle accepts,
// and the port's life, the commands sent and the log's failures as the record's events. The
// window and its 3 ms cycle stay as they are; this only listens.
class SessionSource : public StationLine {
  Q_OBJECT

 public:
  // devicePath names the device of the port as it is open.
  SessionSource(int index, Session& session, std::function<QString()> devicePath,
                MeasurementPipeline& pipeline);

  LineFigures figures() const override;
  SensorFigures sensorFigures(std::uint8_t address) const override;
  std::vector<std::uint8_t> askedAddresses() const override { return {m_askedAddress}; }
  QString statusText() const override { return QString(); }
  const QString& device() const { return m_device; }

 private:
  void onPortEvent(RecordEvent kind);

  Session& m_session;
  std::function<QString()> m_devicePath;
  QString m_device;
  std::uint8_t m_askedAddress = 0;
  bool m_asking = false;
  // The log fails line by line; its event is written once until a line works again.
  bool m_logFailing = false;
  bool m_logFailedThisFrame = false;
};

}  // namespace varendal
