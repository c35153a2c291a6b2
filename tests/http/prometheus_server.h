#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <optional>

namespace varendal {

// A Prometheus of a test's own: its config and storage in a directory the test gives,
// listening on a free loopback port, scraping one loopback target every second. Stopped
// when it goes.
class PrometheusServer {
 public:
  static bool installed();
  static inline constexpr const char* kMissing =
      "prometheus is not installed (apt-get install prometheus)";

  explicit PrometheusServer(const QString& directory) : m_directory(directory) {}
  ~PrometheusServer() { stop(); }
  PrometheusServer(const PrometheusServer&) = delete;
  PrometheusServer& operator=(const PrometheusServer&) = delete;

  // True once it says it is ready.
  bool start(quint16 targetPort);
  void stop();

  // The "data" object of an instant query, or nothing when the query failed.
  std::optional<QJsonObject> query(const QString& expression) const;
  QString log();

 private:
  bool startOn(quint16 port, quint16 targetPort);

  QString m_directory;
  quint16 m_port = 0;
  QProcess m_process;
};

}  // namespace varendal
