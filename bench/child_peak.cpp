/*
 * Runs a command as a child and takes its peak memory from the resource usage that wait4 hands
 * back when the child is reaped. One entry point lets the child run to its end; the other watches
 * a file and the child's CPU time to decide when to end it. Both go through spawn and then reap,
 * which must be called once for each child that started.
 */
#include "child_peak.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QFile>

#include "process_meter.h"
#include "system_text.h"

extern char** environ;

namespace varendal {

namespace {

constexpr int kChildTimeoutMs = 300000;
constexpr int kPollMs = 50;  // how often the child is looked at

struct Spawned {
  pid_t pid = -1;
  QString error;
};

// argv needs at least the program's name. The pointer arrays point into the strings of argv and
// env, so env has to be complete before its pointers are taken: growing it later could move the
// strings.
Spawned spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  env.insert(env.end(), extra.begin(), extra.end());
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  Spawned out;
  // The error comes back as the return value, not in errno.
  const int error = posix_spawnp(&out.pid, args[0], nullptr, nullptr, args.data(), envp.data());
  if (error != 0) {
    out.pid = -1;
    out.error = QStringLiteral("%1: %2").arg(QString::fromStdString(argv[0]), systemMessage(error));
  }
  return out;
}

ChildPeak reap(pid_t pid, bool ended) {
  int status = 0;
  rusage usage{};
  ChildPeak out;
  if (wait4(pid, &status, 0, &usage) != pid) {
    out.error = QStringLiteral("wait4 failed");
    return out;
  }
  out.peakKb = usage.ru_maxrss;
  // A child that was told to end may also die of SIGTERM, as a program without a handler does. The
  // status in the error text is the raw wait status, so exit code 1 reads as 256.
  out.ok = ended ? WIFEXITED(status) && WEXITSTATUS(status) == 0
                 : (WIFEXITED(status) && WEXITSTATUS(status) == 0) ||
                       (WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  if (!out.ok) out.error = QStringLiteral("the child ended with status %1").arg(status);
  return out;
}

}  // namespace

ChildPeak peakOfRun(const std::vector<std::string>& argv, const std::vector<std::string>& extra) {
  const Spawned child = spawn(argv, extra);
  if (child.pid < 0) return {false, 0, child.error};
  return reap(child.pid, true);
}

ChildPeak peakOfReplay(const std::vector<std::string>& argv, const std::vector<std::string>& extra,
                       const QString& file, int idleMs) {
  // Set up before the child starts so that an early close of the file is not missed. Being
  // non-blocking, the descriptor lets the read loop below empty the queue and then stop.
  const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (watch < 0 ||
      inotify_add_watch(watch, QFile::encodeName(file).constData(), IN_CLOSE_NOWRITE) < 0) {
    if (watch >= 0) ::close(watch);
    return {false, 0, QStringLiteral("cannot watch %1").arg(file)};
  }
  const Spawned child = spawn(argv, extra);
  if (child.pid < 0) {
    ::close(watch);
    return {false, 0, child.error};
  }
  bool closed = false;
  double lastCpu = -1;
  const std::int64_t startNs = monotonicNs();
  std::int64_t stillSinceNs = startNs;
  while (monotonicNs() - startNs < std::int64_t(kChildTimeoutMs) * 1000000) {
    pollfd p{watch, POLLIN, 0};
    // Doubles as the loop's pause: it returns early on an event, otherwise after kPollMs.
    if (::poll(&p, 1, kPollMs) > 0) {
      char events[4096];
      while (::read(watch, events, sizeof events) > 0) closed = true;
    }
    const auto cpu = otherProcessCpuSeconds(child.pid);
    // The child is not reaped yet, so its pid cannot pass to another process before the SIGTERM
    // below.
    if (!cpu) break;  // gone by itself
    const std::int64_t nowNs = monotonicNs();
    // The idle clock restarts until the file was closed, and after that whenever the child used 1
    // ms of CPU or more since the last look. With idleMs 500 and the last busy look at 2000 ms,
    // the loop ends at the first look from 2500 ms on.
    if (!closed || lastCpu < 0 || *cpu - lastCpu >= 0.001) stillSinceNs = nowNs;
    lastCpu = *cpu;
    if (nowNs - stillSinceNs >= std::int64_t(idleMs) * 1000000) break;
  }
  ::close(watch);
  ::kill(child.pid, SIGTERM);
  ChildPeak out = reap(child.pid, false);
  if (out.ok && !closed) out = {false, out.peakKb, QStringLiteral("the record was never read")};
  return out;
}

}  // namespace varendal
