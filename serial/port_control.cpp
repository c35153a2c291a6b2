#include "port_control.h"

#include <optional>
#include <string>

#include "line_settings.h"
#include "port_text.h"

namespace varendal {

namespace {

constexpr const char* kDeviceLostText = "串口已断开";
constexpr const char* kReconnectedText = "串口已重连";

}  // namespace

PortControl::PortControl(SerialPort& port) : m_port(port) {}

void PortControl::applyBaud(const QString& baudText) {
  // The box's text is a line speed exactly when its settings text is one of the six.
  const QString settings = lineSettingsText(baudText);
  if (!baudOfLineSettings(settings)) return;
  // The six texts are valid settings; a driver refusing one leaves the port as it was and
  // the window has no place to say so.
  (void)m_port.setSettings(settings);
}

void PortControl::onPortNumberEdited() {
  m_view.caption = QString::fromUtf8(kOpenCaption);
  m_view.indicator = colour::kMenuText;
}

void PortControl::openToggle(const QString& portText) {
  const std::optional<PortName> name = parsePortText(portText);
  if (!name) {
    showFailure(SerialStatus::failure(
        SerialError::Other,
        QStringLiteral("Port number \"%1\" is out of range").arg(portText.trimmed())));
    return;
  }

  // A port is selected only while closed.
  if (m_port.isOpen()) m_port.close();

  // The box is read on every click, so an edited number takes effect now.
  selectPort(m_port, *name);

  // The indicator flips on every click; a failed open below sets the menu-text colour.
  m_view.indicator = m_view.indicator == colour::kRed ? colour::kMenuText : colour::kRed;

  // The caption before the click says what it does; it flips before the open can fail.
  if (m_view.caption == QString::fromUtf8(kCloseCaption)) {
    m_view.caption = QString::fromUtf8(kOpenCaption);
    // The brief opening still reports a missing or taken port on the way to closed.
    if (!m_port.isOpen()) {
      const SerialStatus opened = m_port.open();
      if (!opened.ok()) {
        showFailure(opened);
        return;
      }
    }
    m_port.close();
  } else {
    m_view.caption = QString::fromUtf8(kCloseCaption);
    const SerialStatus opened = m_port.open();
    if (!opened.ok()) {
      showFailure(opened);
      return;
    }
  }

  // Only a click that went through clears the last failure.
  m_view.errorText.clear();
  m_view.errorDetail.clear();
}

void PortControl::onDeviceLost() {
  m_port.close();
  m_view.caption = QString::fromUtf8(kOpenCaption);
  m_view.indicator = colour::kMenuText;
  m_view.errorText = QString::fromUtf8(kDeviceLostText);
  m_view.errorDetail.clear();
}

bool PortControl::reconnect() {
  if (m_port.isOpen()) return false;
  // The selection and the settings are still those of the lost device.
  if (!m_port.open().ok()) return false;
  m_view.caption = QString::fromUtf8(kCloseCaption);
  m_view.indicator = colour::kRed;
  m_view.errorText = QString::fromUtf8(kReconnectedText);
  m_view.errorDetail.clear();
  return true;
}

void PortControl::showFailure(const SerialStatus& failure) {
  // Any other failure is shown too, so that a refused open does not look like success.
  m_view.errorText = openFailureText(failure);
  m_view.indicator = colour::kMenuText;
  m_view.errorDetail = failure.message;
}

}  // namespace varendal
