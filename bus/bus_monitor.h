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
#include "port_driver.h"

namespace varendal {

class BusPoller;
struct BusFrame;

// What the bus window runs: a port of its own, the poller on it, the rows it shows and the
// frames it hands on. The port's life is its PortDriver's: told once and not retried in the
// window; a station's bus line sets the driver to retry and to reconnect. The counts of an
// address go on across reconnects and starts, so they only grow within a run. Time is handed
// in (poll); BusPollTimer drives it on the event loop. The port is opened exclusively by the
// binding, so a port that the main window has open fails here with "串口被占用", and the other
// way round.
class BusMonitor : public QObject {
  Q_OBJECT

 public:
  using PortFactory = PortDriver::PortFactory;
  // The device that a port-box text stands for, named beside the frames handed on; without
  // one, the text itself.
  using DeviceNamer = PortDriver::DeviceNamer;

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
  PortDriver& driver() { return m_driver; }
  const PortDriver& driver() const { return m_driver; }

  // Advances the polling to nowUs (microseconds of a steady clock) and hands on the frames
  // credited. A port that went away stops the polling with "串口已断开".
  void poll(std::int64_t nowUs);
  // The same on the bytes the event loop already took from the device, for a caller woken by
  // the port's read notification; a lost port is left to the driver, which is told of it.
  void pollArrived(std::int64_t nowUs);
  // When the next call can do something; see BusPoller::nextPollDueUs.
  std::int64_t nextPollDueUs() const;
  // When the wait ends without an answer; see BusPoller::waitEndsUs.
  std::int64_t waitEndsUs() const;
  // Whether an answer is awaited now, so bytes that arrive want a call at once.
  bool awaitsAnswer() const;

  // The figures of each address, in the list's order; the last run's when stopped.
  const std::vector<AddressStats>& stats() const;
  const std::vector<std::uint8_t>& addresses() const { return m_addresses; }
  const QString& statusText() const { return m_statusText; }
  // The platform's words for a failed open, for a tooltip.
  const QString& statusDetail() const { return m_statusDetail; }
  // The device being polled; empty while stopped.
  QString devicePath() const { return isRunning() ? m_driver.device() : QString(); }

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
  void handOn(std::vector<BusFrame> frames);
  void showStatus(const QString& text, const QString& detail = {});
  void onOpened();
  void onStateChanged(PortState state);
  void onError(const SerialStatus& failure);

  NowMs m_nowMs;
  QLocale m_locale = QLocale::system();
  PortDriver m_driver;
  std::unique_ptr<BusPoller> m_poller;  // on the driver's port; released before it
  std::vector<std::uint8_t> m_addresses;
  std::vector<AddressStats> m_lastStats;  // while not polling; counted on from at the next
  std::optional<std::uint8_t> m_selected;
  int m_busWaitMs = kBusWaitDefaultMs;
  std::uint32_t m_baud = 9600;
  bool m_rowsNew = false;  // the next open shows a new list's rows
  QString m_statusText;
  QString m_statusDetail;
};

}  // namespace varendal
