#include "stop_signals.h"

#include <sys/socket.h>
#include <unistd.h>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>

#include "system_text.h"

namespace varendal {

namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The handler's end [1] and the event loop's end [0].
int g_socket[2] = {-1, -1};

void onStopSignal(int signalNumber) {
  const int saved = errno;
  const char byte = char(signalNumber);
  // A full socket already holds a wake-up; nothing else is safe to do here.
  (void)!::write(g_socket[1], &byte, 1);
  errno = saved;
}

}  // namespace

StopSignals::StopSignals(QObject* parent) : QObject(parent) {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, g_socket) != 0) {
    m_error = systemMessage(errno);
    return;
  }
  m_notifier = new QSocketNotifier(g_socket[0], QSocketNotifier::Read, this);
  connect(m_notifier, &QSocketNotifier::activated, this, &StopSignals::readSignals);
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  // A write of a log line goes on after the handler rather than failing with EINTR.
  action.sa_flags = SA_RESTART;
  for (const int number : kStopSignals) {
    struct sigaction before {};
    if (::sigaction(number, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    if (::sigaction(number, &action, nullptr) != 0) {
      m_error = systemMessage(errno);
    }
  }
}

StopSignals::~StopSignals() {
  if (!m_notifier) return;
  for (const int number : kStopSignals) {
    struct sigaction now {};
    if (::sigaction(number, nullptr, &now) == 0 && now.sa_handler == onStopSignal) {
      std::signal(number, SIG_DFL);
    }
  }
  delete m_notifier;
  ::close(g_socket[0]);
  ::close(g_socket[1]);
  g_socket[0] = g_socket[1] = -1;
}

void StopSignals::readSignals() {
  char bytes[16];
  ssize_t n = 0;
  while ((n = ::read(g_socket[0], bytes, sizeof bytes)) > 0) {
    for (ssize_t i = 0; i < n; ++i) emit stopRequested(int(bytes[i]));
  }
}

}  // namespace varendal
