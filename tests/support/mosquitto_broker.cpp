/*
 * Runs a real mosquitto process for a test and judges its progress by what it prints. The config
 * file is rewritten before each start and reload, so a change of users takes effect at the next of
 * either. Output gathers in one log that lives across restarts, and start and reload each search
 * it from the length it had before they acted, so an older line can't satisfy them.
 */
#include "mosquitto_broker.h"

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QStandardPaths>
#include <QTcpServer>

#include "wait_for.h"

namespace varendal {

namespace {

// Listening on port 0 lets the system pick a free port. The server closes on return, so the port
// is free again but not reserved; 0 means failure, which startOn turns down.
int freeLoopbackPort() {
  QTcpServer server;
  if (!server.listen(QHostAddress::LocalHost, 0)) return 0;
  return server.serverPort();
}

}  // namespace

bool MosquittoBroker::installed() {
  return !QStandardPaths::findExecutable(QStringLiteral("mosquitto")).isEmpty() &&
         !QStandardPaths::findExecutable(QStringLiteral("mosquitto_passwd")).isEmpty();
}

// The old file goes first so that dropped users don't linger. The first user's -c creates the file
// and later ones are added to it; an empty list leaves no file and allows anonymous clients.
bool MosquittoBroker::setUsers(const std::vector<User>& users) {
  const QString path = QDir(m_directory).filePath(QStringLiteral("passwords"));
  QFile::remove(path);
  m_withUsers = !users.empty();
  for (std::size_t i = 0; i < users.size(); ++i) {
    QStringList arguments;
    if (i == 0) arguments << QStringLiteral("-c");
    arguments << QStringLiteral("-b") << path << users[i].first << users[i].second;
    QProcess passwd;
    passwd.start(QStringLiteral("mosquitto_passwd"), arguments);
    if (!passwd.waitForFinished(kWaitMs) || passwd.exitCode() != 0) return false;
  }
  return !m_withUsers || QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}

bool MosquittoBroker::writeConfig() const {
  QFile file(QDir(m_directory).filePath(QStringLiteral("mosquitto.conf")));
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  // Started as root it would change to the user "mosquitto", who cannot read the test's
  // directory; naming the user it runs as keeps it that user.
  const passwd* self = ::getpwuid(::geteuid());
  QByteArray text = "listener " + QByteArray::number(m_port) + " 127.0.0.1\n";
  text += "persistence false\n";
  text += "log_dest stderr\n";
  if (self) text += QByteArray("user ") + self->pw_name + "\n";
  if (m_withUsers) {
    text += "allow_anonymous false\n";
    text += "password_file " + QFile::encodeName(QDir(m_directory).filePath("passwords")) + "\n";
  } else {
    text += "allow_anonymous true\n";
  }
  return file.write(text) == text.size();
}

bool MosquittoBroker::start() {
  if (isRunning()) return true;
  if (m_port != 0) return startOn(m_port);
  // Another program may take the port between the look and the start: a few tries.
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (startOn(freeLoopbackPort())) return true;
  }
  return false;
}

bool MosquittoBroker::startOn(int port) {
  m_port = port;
  if (port == 0 || !writeConfig()) return false;
  m_process.setProcessChannelMode(QProcess::MergedChannels);
  // Without this, each restart would add one more readyRead handler.
  QObject::disconnect(&m_process, nullptr, nullptr, nullptr);
  QObject::connect(&m_process, &QProcess::readyRead,
                   [this] { m_log += QString::fromUtf8(m_process.readAll()); });
  const qsizetype from = m_log.size();
  m_process.start(QStringLiteral("mosquitto"),
                  {QStringLiteral("-c"), QDir(m_directory).filePath("mosquitto.conf")});
  if (!m_process.waitForStarted(kWaitMs)) return false;
  // An exit also ends the wait, so a broker that can't bind its port fails at once and start can
  // try another.
  const bool running =
      waitFor([&] { return m_log.indexOf(QStringLiteral(" running"), from) >= 0 || !isRunning(); });
  return running && isRunning();
}

bool MosquittoBroker::stop() {
  if (m_process.state() == QProcess::NotRunning) return true;
  m_process.terminate();
  if (!m_process.waitForFinished(kWaitMs)) {
    m_process.kill();
    m_process.waitForFinished(kWaitMs);
  }
  // Picks up output still unread when the process ended.
  m_log += QString::fromUtf8(m_process.readAll());
  return m_process.state() == QProcess::NotRunning;
}

bool MosquittoBroker::reload() {
  if (!isRunning() || !writeConfig()) return false;
  // Taken before the signal, or a quick answer could fall ahead of the search.
  const qsizetype from = m_log.size();
  ::kill(pid_t(m_process.processId()), SIGHUP);
  return waitFor([&] { return m_log.indexOf(QStringLiteral("Reloading config"), from) >= 0; });
}

}  // namespace varendal
