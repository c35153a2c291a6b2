/*
 * Runs a program as a child process for as long as its SimChild lives and takes the first line it
 * prints as the device path.
 */
#include "sim_child.h"

namespace varendal {

namespace {
constexpr int kStartMs = 5000;
}

SimChild::~SimChild() {
  if (m_process.state() == QProcess::NotRunning) return;
  m_process.terminate();
  // A child that outlasts the terminate by 5 s is killed, and the wait below then collects it.
  if (!m_process.waitForFinished(kStartMs)) m_process.kill();
  m_process.waitForFinished(kStartMs);
}

std::optional<QString> SimChild::start(const QString& program, const QStringList& args,
                                       QString& error) {
  m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  m_process.start(program, args);
  if (!m_process.waitForStarted(kStartMs) || !m_process.waitForReadyRead(kStartMs)) {
    error = QStringLiteral("varendal-sim did not start: %1").arg(m_process.errorString());
    return std::nullopt;
  }
  const QString path = QString::fromUtf8(m_process.readLine()).trimmed();
  // An absolute path is expected, so an error text or an empty line is rejected here.
  if (!path.startsWith(u'/')) {
    error = QStringLiteral("varendal-sim printed no device path");
    return std::nullopt;
  }
  return path;
}

}  // namespace varendal
