/*
 * Runs a real Prometheus as a child process for a test. start() picks a port, and startOn() writes
 * the config, launches the process and polls until it answers as ready. Queries then go over HTTP
 * to m_port, so they need a successful start() first.
 */
#include "prometheus_server.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTcpServer>
#include <QUrl>

#include "http_client.h"
#include "wait_for.h"

namespace varendal {

namespace {

// Port 0 lets the system choose. The listener closes on return, which frees the port for
// Prometheus; 0 comes back when listening failed.
quint16 freeLoopbackPort() {
  QTcpServer server;
  return server.listen(QHostAddress::LocalHost, 0) ? server.serverPort() : 0;
}

}  // namespace

bool PrometheusServer::installed() {
  return !QStandardPaths::findExecutable(QStringLiteral("prometheus")).isEmpty();
}

bool PrometheusServer::start(quint16 targetPort) {
  // Another program may take the port between the look and the start: a few tries.
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (startOn(freeLoopbackPort(), targetPort)) return true;
    // Ends a process that started but never became ready, since a QProcess cannot be started again
    // while it runs.
    stop();
  }
  return false;
}

bool PrometheusServer::startOn(quint16 port, quint16 targetPort) {
  if (port == 0) return false;
  m_port = port;
  const QDir dir(m_directory);
  QFile config(dir.filePath(QStringLiteral("prometheus.yml")));
  if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  config.write(
      "global:\n"
      "  scrape_interval: 1s\n"
      "  scrape_timeout: 1s\n"
      "  evaluation_interval: 1s\n"
      "scrape_configs:\n"
      "  - job_name: varendal\n"
      "    static_configs:\n"
      "      - targets: ['127.0.0.1:" +
      QByteArray::number(targetPort) + "']\n");
  // Flushes the config to disk before the process that reads it is started.
  config.close();
  m_process.setProcessChannelMode(QProcess::MergedChannels);
  m_process.start(QStringLiteral("prometheus"),
                  {QStringLiteral("--config.file=") + config.fileName(),
                   QStringLiteral("--storage.tsdb.path=") + dir.filePath(QStringLiteral("data")),
                   QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(port),
                   QStringLiteral("--log.level=warn")});
  if (!m_process.waitForStarted(kWaitMs)) return false;
  // The poll also ends when the process has exited, so a failed start does not use up the whole
  // wait; the state check after it tells the two outcomes apart.
  return pollFor([&] {
           if (m_process.state() != QProcess::Running) return true;
           const auto ready = httpGet(m_port, "/-/ready");
           return ready && ready->status == 200;
         }) &&
         m_process.state() == QProcess::Running;
}

void PrometheusServer::stop() {
  if (m_process.state() == QProcess::NotRunning) return;
  m_process.terminate();
  if (!m_process.waitForFinished(kWaitMs)) {
    m_process.kill();
    m_process.waitForFinished(kWaitMs);
  }
}

std::optional<QJsonObject> PrometheusServer::query(const QString& expression) const {
  // Braces, quotes and spaces of PromQL must be encoded, as httpGet() puts the path into the
  // request line unchanged.
  const auto reply = httpGet(m_port, "/api/v1/query?query=" + QUrl::toPercentEncoding(expression));
  if (!reply || reply->status != 200) return std::nullopt;
  const QJsonObject root = QJsonDocument::fromJson(reply->body).object();
  if (root.value("status").toString() != "success") return std::nullopt;
  return root.value("data").toObject();
}

// Reading drains the process's output, so a second call gives only what came since the first.
QString PrometheusServer::log() { return QString::fromUtf8(m_process.readAll()); }

}  // namespace varendal
