/*
 * Starts one program with its own log, environment and signal state, and later collects its exit
 * status and resource usage. isRunning and stop both go through reap, which fills m_exitStatus
 * once; from then on the pid is neither signalled nor waited for. An object stands for a single
 * run, since start does not clear an earlier exit status.
 */
#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QThread>
#include <string>
#include <vector>

#include "system_text.h"

extern char** environ;

namespace varendal {

namespace {

// Drops an inherited entry when extra has the same whole name: LANG=C replaces LANG=de_DE.UTF-8
// but leaves LANGUAGE=de alone.
std::vector<std::string> environmentWith(const QStringList& extra) {
  std::vector<std::string> entries;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const QString& x : extra) replaced |= x.section(u'=', 0, 0).toStdString() == name;
    if (!replaced) entries.push_back(entry);
  }
  for (const QString& x : extra) entries.push_back(x.toStdString());
  return entries;
}

// Takes the vector by reference because the pointers lead into the caller's strings, which must
// stay unchanged until posix_spawn returns.
std::vector<char*> pointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& t : texts) pointers.push_back(t.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

ChildProcess::~ChildProcess() {
  if (m_pid > 0 && !m_exitStatus) stop(SIGKILL, 2000);
}

bool ChildProcess::start(const QString& program, const QStringList& args, const QString& logPath,
                         const QStringList& environment) {
  m_logPath = logPath;
  std::vector<std::string> argv = {program.toStdString()};
  for (const QString& a : args) argv.push_back(a.toStdString());
  std::vector<std::string> envp = environmentWith(environment);
  std::vector<char*> argvPointers = pointersTo(argv);
  std::vector<char*> envpPointers = pointersTo(envp);

  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  const std::string log = QFile::encodeName(logPath).toStdString();
  posix_spawn_file_actions_addopen(&files, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Has to follow the opening of descriptor 1. Sharing one open file, stdout and stderr also share
  // its offset and do not overwrite each other.
  posix_spawn_file_actions_adddup2(&files, 1, 2);
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  // The bench's blocked signals and handlers are none of the child's business.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  // Ignored signals and the signal mask survive an exec. A child that inherited a blocked SIGTERM
  // would not react to stop and would be killed after the wait.
  for (const int s : {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGCHLD}) sigaddset(&defaults, s);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // Does not search PATH, so program must be a path.
  const int rc = posix_spawn(&m_pid, argv[0].c_str(), &files, &attributes, argvPointers.data(),
                             envpPointers.data());
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) {
    m_pid = -1;
    m_error = QStringLiteral("%1 did not start: %2").arg(program, systemMessage(rc));
    return false;
  }
  return true;
}

// True means there is nothing left to wait for: never started, reaped earlier, or reaped just now.
bool ChildProcess::reap(bool wait) {
  if (m_pid <= 0 || m_exitStatus) return true;
  int status = 0;
  const pid_t done = ::wait4(m_pid, &status, wait ? 0 : WNOHANG, &m_usage);
  if (done != m_pid) return false;
  // Death by a signal is stored as 128 plus its number, so SIGKILL (9) gives 137 and SIGTERM (15)
  // gives 143; stop reports neither as a success.
  m_exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return true;
}

bool ChildProcess::isRunning() { return m_pid > 0 && !reap(false); }

bool ChildProcess::stop(int signal, int waitMs) {
  if (m_pid <= 0) return false;
  if (!m_exitStatus) ::kill(m_pid, signal);
  // Sleeps in 5 ms steps and blocks the calling thread, so no events are handled meanwhile. A
  // child that had already ended is not signalled and is judged by its stored status.
  for (int waited = 0; !reap(false) && waited < waitMs; waited += 5) QThread::msleep(5);
  if (!m_exitStatus) {
    ::kill(m_pid, SIGKILL);
    reap(true);
    m_error = QStringLiteral("did not end within %1 ms of the signal; killed").arg(waitMs);
    return false;
  }
  return *m_exitStatus == 0;
}

QString ChildProcess::log() const {
  QFile file(m_logPath);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

}  // namespace varendal
