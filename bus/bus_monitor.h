#pragma once

#include <QLocale>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "accepted_frame.h"
#include "address_stats.h"
#include "bus_timing.h"
#include "serial_port.h"

namespace varendal {

class BusPoller;

// What the bus window runs: a port of its own from the factory, the poller on it, the rows
// it shows and the frames it hands on. Time is handed in (poll); BusPollTimer drives it on
// the event loop. The port is opened exclusively by the binding, so a port that the main
// window has open fails here with "串口被占用", and the other way round.
class BusMonitor : public QObject {
  Q_OBJECT

 public:
  using PortFactory = std::function<std::unique_ptr<SerialPort>()>;
  // The device that a port-box text stands for, named beside the frames handed on; without
  // one, the text itself.
  using DeviceNamer = std::function<QString(const QString& portText)>;

  // Wall-clock UTC milliseconds, the time of the frames handed on.
  using NowMs = std::function<std::int64_t()>;

  BusMonitor(PortFactory makePort, NowMs nowMs, DeviceNamer nameDevice = {},
             QObject* parent = nullptr);
  ~BusMonitor() override;

  // Reads the address list, opens the port at the baud and starts polling at the next call
  // of poll. False, with the reason in the status text, when the list is bad or the port
  // does not open; a running monitor is stopped first.
  bool start(const QString& portText, const QString& baudText, const QString& addressText);
  // Stops polling and releases the port; the rows keep their last figures.
  void stop();
  bool isRunning() const { return m_poller != nullptr; }

  // Advances the polling to nowUs (microseconds of a steady clock) and hands on the frames
  // credited. A port that went away stops the monitor with "串口已断开".
  void poll(std::int64_t nowUs);
  // When the next call can do something; see BusPoller::nextPollDueUs.
  std::int64_t nextPollDueUs() const;
  // Whether an answer is awaited now, so bytes that arrive want a call at once.
  bool awaitsAnswer() const;

  // The figures of each address, in the list's order; the last run's when stopped.
  const std::vector<AddressStats>& stats() const;
  const std::vector<std::uint8_t>& addresses() const { return m_addresses; }
  const QString& statusText() const { return m_statusText; }
  // The platform's words for a failed open, for a tooltip.
  const QString& statusDetail() const { return m_statusDetail; }
  // The device being polled; empty while stopped.
  const QString& devicePath() const { return m_devicePath; }

  // The answer allowance beyond the line time for the next start, in ms (kBusWaitMinMs to
  // kBusWaitMaxMs); the poller's default until set.
  void setBusWaitMs(int ms) { m_busWaitMs = ms; }

  // The address whose frames go to the plot; none by default.
  void selectAddress(std::optional<std::uint8_t> address) {
    if (address == m_selected) return;
    m_selected = address;
    emit selectedChanged(address);
  }
  std::optional<std::uint8_t> selectedAddress() const { return m_selected; }

 signals:
  // A credited frame of the selected address.
  void frameForPlot(const varendal::AcceptedFrame& frame);
  // Every credited frame, with the device it came from.
  void frameCredited(const QString& devicePath, const varendal::AcceptedFrame& frame);
  void runningChanged(bool running);
  // The address whose frames go to the plot changed; none when nullopt.
  void selectedChanged(std::optional<std::uint8_t> address);
  void statusChanged(const QString& text, const QString& detail);
  // The list of addresses changed: the rows are new.
  void rowsReset();

 private:
  void release();
  void showStatus(const QString& text, const QString& detail = {});
  void onDeviceLost();

  PortFactory m_makePort;
  NowMs m_nowMs;
  DeviceNamer m_nameDevice;
  QLocale m_locale = QLocale::system();
  std::unique_ptr<SerialPort> m_port;
  std::unique_ptr<BusPoller> m_poller;  // on m_port; released before it
  std::vector<std::uint8_t> m_addresses;
  std::vector<AddressStats> m_lastStats;  // of the last run, once stopped
  std::optional<std::uint8_t> m_selected;
  int m_busWaitMs = kBusWaitDefaultMs;
  QString m_devicePath;
  QString m_statusText;
  QString m_statusDetail;
};

}  // namespace varendal
