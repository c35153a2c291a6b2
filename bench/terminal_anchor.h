#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <cstdint>
#include <optional>

namespace varendal {

// Debian's serial terminal (cutecom) on one device, the window's anchor: started in a home
// of its own whose settings name the device, on the bench's X display, with its port opened
// and its hex output switched on through its own keys (xdotool), as an operator would. A pty
// has no modem lines, so the library at modemShim answers those requests. Killed with the
// object.
class TerminalAnchor {
 public:
  TerminalAnchor() = default;
  ~TerminalAnchor();
  TerminalAnchor(const TerminalAnchor&) = delete;
  TerminalAnchor& operator=(const TerminalAnchor&) = delete;

  // True once the terminal holds the device open; false with the reason.
  bool start(const QString& display, const QString& devicePath, std::uint32_t baud,
             const QString& modemShim, QString& error);
  qint64 pid() const { return m_process.processId(); }
  // Whether the terminal still holds the device open.
  bool holdsDevice() const;

  // The terminal and xdotool; empty when both are installed, else what is missing.
  static QString missingTools();

 private:
  bool writeSettings(const QString& devicePath, std::uint32_t baud, QString& error);
  bool runXdotool(const QStringList& arguments, QString* output, QString& error);

  QTemporaryDir m_home;
  QString m_display;
  QString m_devicePath;
  QProcess m_process;
};

}  // namespace varendal
