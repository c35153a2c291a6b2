#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <QString>
#include <QStringList>
#include <optional>

namespace varendal {

// A program the bench measures from outside: started with posix_spawn (so nothing of the
// bench's own state goes with it), stdout and stderr into a log file, ended by a signal and
// reaped with wait4 for its resource use.
class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // environment: NAME=value entries added to (or replacing) the bench's own.
  bool start(const QString& program, const QStringList& args, const QString& logPath,
             const QStringList& environment = {});
  pid_t pid() const { return m_pid; }
  bool isRunning();
  // Sends the signal and waits up to waitMs for the end, then kills; true when it ended by
  // itself with status 0.
  bool stop(int signal, int waitMs);
  // After stop: the child's own figures (its waited-for children included).
  const rusage& usage() const { return m_usage; }
  std::optional<int> exitStatus() const { return m_exitStatus; }
  const QString& error() const { return m_error; }
  QString log() const;

 private:
  bool reap(bool wait);

  pid_t m_pid = -1;
  rusage m_usage{};
  std::optional<int> m_exitStatus;
  QString m_logPath;
  QString m_error;
};

}  // namespace varendal
