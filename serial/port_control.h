#pragma once

#include <QString>

#include "colour.h"
#include "serial_port.h"

namespace varendal {

inline constexpr const char* kOpenCaption = "打开串口";
inline constexpr const char* kCloseCaption = "关闭串口";

// What the port controls of the window show: the toggle's caption, the round indicator's
// colour and the status line's text, with the platform's message for a tooltip.
struct PortControlView {
  QString caption = QString::fromUtf8(kOpenCaption);
  Colour indicator = colour::kBlack;
  QString errorText;
  QString errorDetail;
};

// The logic behind the port-number box, the baud box and the open/close toggle.
class PortControl {
 public:
  explicit PortControl(SerialPort& port);

  // The baud box changed or was picked from: applies one of the six rates, else nothing.
  void applyBaud(const QString& baudText);
  // The port-number box changed: the toggle offers to open again; the port is not touched.
  void onPortNumberEdited();
  // The toggle was clicked with this port-box text.
  void openToggle(const QString& portText);
  // The open device went away while open: close it and say so.
  void onDeviceLost();
  // Tries to open the lost device again with the same selection and settings; on success
  // the controls look as after an open and the status line says so.
  bool reconnect();

  const PortControlView& view() const { return m_view; }
  SerialPort& port() { return m_port; }

 private:
  // Ends a click at the failing step: the short text by error number, the detail beside it.
  void showFailure(const SerialStatus& failure);

  SerialPort& m_port;
  PortControlView m_view;
};

}  // namespace varendal
