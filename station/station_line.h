#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "address_stats.h"
#include "port_driver.h"
#include "record_csv.h"
#include "said.h"
#include "station_timing.h"
#include "status_figures.h"

namespace varendal {

class MeasurementPipeline;

// Where a station's line reads and how its port is made: the same for every kind of line.
struct LinePort {
  QString text;  // as configured
  PortDriver::PortFactory make;
  PortDriver::DeviceNamer nameDevice;  // a by-id name resolved, for rows and events
  StationTiming timing;
};

// A source of measurements on one serial port: a streaming sensor or a bus. Its port's life
// (the open tried again while it fails, the reason told once, a vanished device reopened) is
// a PortDriver's, told here once for every kind of line; the line reads what arrives and
// hands every frame to the pipeline under its line index.
class StationLine : public QObject {
  Q_OBJECT

 public:
  StationLine(int index, QString name, QString portText, MeasurementPipeline& pipeline)
      : m_index(index),
        m_name(std::move(name)),
        m_portText(std::move(portText)),
        m_pipeline(pipeline) {}

  // Opens the followed driver's port and keeps it open (trying again, reconnecting) until
  // stop(); a line that follows no driver (the window's) is run by someone else.
  void start();
  void stop();
  // The line's figures and its sensors' counts, read where they are counted (the driver, the
  // frame cutting, the poller) by the status line, the broker's health, the page and the
  // metrics alike. Counts only grow within a run: they go on across reconnects.
  virtual LineFigures figures() const = 0;
  // The counts of the sensor at this address (no alarms: those are the alarms' own).
  virtual SensorFigures sensorFigures(std::uint8_t address) const = 0;
  // The addresses output is asked of while the line runs.
  virtual std::vector<std::uint8_t> askedAddresses() const = 0;
  // The status line's part for this line, after the frame figures.
  virtual QString statusText() const = 0;
  virtual bool isBus() const { return false; }

  int index() const { return m_index; }
  const QString& name() const { return m_name; }
  const QString& portText() const { return m_portText; }

 signals:
  // A line for stderr, in English, without the program's name, and how much it matters.
  void said(const QString& line, varendal::Said level = varendal::Said::Notice);
  // For the record's events.
  void event(varendal::RecordEvent kind, const QString& detail);
  // The port opened (or reopened) on this device; the station takes its relative zero.
  void opened(const QString& device);
  // Output is asked of askedAddresses(), or no longer.
  void askingChanged(bool asking);

 protected:
  // Tells the driver's life as the record's events and stderr lines: a failed open once per
  // reason, the open (with the line's own words, firstOpen) or the reconnect, the loss. The
  // line connects its own handlers after this one, so its commands follow the open's event.
  void follow(PortDriver& driver, std::function<QString()> firstOpen);
  // The open at start(); a bus opens through its monitor.
  virtual void openPort(PortDriver& driver) { (void)driver.open(); }
  // The figures the driver holds: the name, the device (as open, else as configured), the
  // state and the reconnects.
  LineFigures driverFigures(const PortDriver& driver) const;
  // A polled address's counts as the poller keeps them; zero for an address not polled.
  static SensorFigures polledFigures(const std::vector<AddressStats>& stats, std::uint8_t address);

  const int m_index;
  const QString m_name;
  const QString m_portText;
  MeasurementPipeline& m_pipeline;

 private:
  PortDriver* m_driver = nullptr;  // the one followed
  bool m_running = false;
};

}  // namespace varendal
