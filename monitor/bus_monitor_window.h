#pragma once

#include <QList>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include "bus_monitor.h"
#include "bus_poll_timer.h"
#include "clock.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace varendal {

// "多传感器": the port box, the baud box, the address list, "开始" and "停止", and one row per
// address (地址, X轴, Y轴, 帧/秒, 未应答, 状态, 响应 ms). The polling runs in its BusMonitor; this
// window reads its boxes, shows its rows on a timer of its own and tells it the selected address.
// Closing the window stops the polling and releases the port.
class BusMonitorWindow : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kRefreshIntervalMs = 200;

  // portTexts: what the port box offers (numbers or device paths); any other may be typed.
  BusMonitorWindow(const QStringList& portTexts, BusMonitor::PortFactory makePort,
                   const Clock& clock, BusMonitor::DeviceNamer nameDevice = {},
                   QWidget* parent = nullptr);

  BusMonitor& monitor() { return m_monitor; }

  // Fills the boxes and starts, as if the operator had typed them and clicked "开始".
  void startWith(const QString& portText, const QString& baudText, const QList<quint8>& addresses);
  // Shows the monitor's rows now; the window's timer does this while it polls.
  void refreshRows();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void start();
  void rebuildRows();
  void onRunningChanged(bool running);
  void onCurrentRowChanged(int row);

  BusMonitor m_monitor;
  BusPollTimer m_driver;
  QTimer m_refreshTimer;
  QComboBox* m_portBox;
  QComboBox* m_baudBox;
  QLineEdit* m_addressEdit;
  QPushButton* m_startButton;
  QPushButton* m_stopButton;
  QTableWidget* m_table;
  QLabel* m_status;
};

}  // namespace varendal
