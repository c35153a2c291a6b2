#pragma once

#include <QProcess>
#include <QString>
#include <utility>
#include <vector>

namespace varendal {

// A mosquitto broker of a test's own: its config and password file in a directory the test
// gives, listening on a free loopback port, persistence off. Stopped when it goes.
class MosquittoBroker {
 public:
  using User = std::pair<QString, QString>;  // name, password

  static bool installed();
  static inline constexpr const char* kMissing =
      "mosquitto is not installed (apt-get install mosquitto mosquitto-clients)";

  explicit MosquittoBroker(const QString& directory) : m_directory(directory) {}
  ~MosquittoBroker() { stop(); }
  MosquittoBroker(const MosquittoBroker&) = delete;
  MosquittoBroker& operator=(const MosquittoBroker&) = delete;

  // Anonymous clients when users is empty, else only these (written with mosquitto_passwd).
  bool setUsers(const std::vector<User>& users);
  // On a free port the first time, on the same port after that; true once it says it runs.
  bool start();
  bool stop();
  // Reads the config and the password file again (SIGHUP); true once it said so.
  bool reload();

  bool isRunning() const { return m_process.state() == QProcess::Running; }
  int port() const { return m_port; }
  QString log() const { return m_log; }

 private:
  bool writeConfig() const;
  bool startOn(int port);

  QString m_directory;
  bool m_withUsers = false;
  int m_port = 0;
  QProcess m_process;
  QString m_log;
};

}  // namespace varendal
