#include "x_display.h"

#include <QFile>
#include <QStandardPaths>
#include <QThread>

namespace varendal {

namespace {
constexpr int kFirstNumber = 80;
constexpr int kLastNumber = 99;
constexpr int kStartMs = 5000;
constexpr int kLookMs = 20;

QString socketOf(int number) { return QStringLiteral("/tmp/.X11-unix/X%1").arg(number); }
QString lockOf(int number) { return QStringLiteral("/tmp/.X%1-lock").arg(number); }
}  // namespace

XDisplay::~XDisplay() {
  if (m_process.state() == QProcess::NotRunning) return;
  m_process.terminate();
  if (!m_process.waitForFinished(kStartMs)) m_process.kill();
  m_process.waitForFinished(kStartMs);
}

std::optional<QString> XDisplay::start(QString& error) {
  const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
  if (xvfb.isEmpty()) {
    error = QStringLiteral("Xvfb is not installed (scripts/setup installs it)");
    return std::nullopt;
  }
  for (int number = kFirstNumber; number <= kLastNumber; ++number) {
    if (QFile::exists(socketOf(number)) || QFile::exists(lockOf(number))) continue;
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.setStandardErrorFile(QProcess::nullDevice());
    m_process.start(
        xvfb, {QStringLiteral(":%1").arg(number), QStringLiteral("-screen"), QStringLiteral("0"),
               QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (!m_process.waitForStarted(kStartMs)) break;
    // Ready once its socket is there; taken by another server meanwhile, it ends.
    for (int waited = 0; waited < kStartMs; waited += kLookMs) {
      if (m_process.state() == QProcess::NotRunning) break;
      if (QFile::exists(socketOf(number))) {
        m_name = QStringLiteral(":%1").arg(number);
        return m_name;
      }
      QThread::msleep(kLookMs);
    }
    if (m_process.state() != QProcess::NotRunning) {
      m_process.kill();
      m_process.waitForFinished(kStartMs);
    }
  }
  error = QStringLiteral("no virtual X display could be started: %1").arg(m_process.errorString());
  return std::nullopt;
}

}  // namespace varendal
