#include "program.h"

#include <QLabel>
#include <cstdio>

namespace varendal {

namespace {

void printFailure(const QString& text, const QString& detail) {
  const QString line = detail.isEmpty() ? text : QStringLiteral("%1: %2").arg(text, detail);
  std::fprintf(stderr, "varendal: %s\n", line.toLocal8Bit().constData());
}

}  // namespace

std::unique_ptr<Program> Program::create(const AppOptions& options, QString& error) {
  QMap<int, QString> portMap = options.portMap;
  std::unique_ptr<PtySensor> sensor;
  if (options.simulate) {
    sensor = std::make_unique<PtySensor>();
    const PtyStatus started = sensor->start();
    if (!started.ok()) {
      error = QStringLiteral("the virtual sensor could not start: %1")
                  .arg(QString::fromStdString(started.message));
      return nullptr;
    }
    if (!portMap.contains(1)) portMap.insert(1, QString::fromStdString(sensor->devicePath()));
  }
  return std::unique_ptr<Program>(new Program(options, std::move(sensor), portMap));
}

Program::Program(const AppOptions& options, std::unique_ptr<PtySensor> sensor,
                 const QMap<int, QString>& portMap)
    : m_sensor(std::move(sensor)),
      m_port(portMap),
      m_session(m_port, options.logDirectory, m_clock),
      m_window(m_session, options.captionFile) {
  // Failures the window shows go to stderr too, with the system's words (a missing dialout
  // membership, a log directory that cannot be made).
  QObject::connect(&m_window, &MainWindow::failureShown, &m_window, printFailure);
  // The start-up sequence ran before anyone could listen; its failure is in the status line.
  if (const auto* status = m_window.findChild<QLabel*>(QStringLiteral("Label22"));
      status && !status->text().isEmpty()) {
    printFailure(status->text(), status->toolTip());
  }
  m_port.setDeviceLostHandler([this] { m_window.showDeviceLost(); });
}

QString Program::simulatedDevice() const {
  return m_sensor ? QString::fromStdString(m_sensor->devicePath()) : QString();
}

}  // namespace varendal
