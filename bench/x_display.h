#pragma once

#include <QProcess>
#include <QString>
#include <optional>

namespace varendal {

// A virtual X display (Xvfb) of the bench's own, so that windows measured side by side draw
// on the same server and none reaches the desktop. Stopped with the object.
class XDisplay {
 public:
  XDisplay() = default;
  ~XDisplay();
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;

  // Starts Xvfb on a free display number; its name (":93"), or nullopt with the reason.
  std::optional<QString> start(QString& error);
  const QString& name() const { return m_name; }

 private:
  QProcess m_process;
  QString m_name;
};

}  // namespace varendal
