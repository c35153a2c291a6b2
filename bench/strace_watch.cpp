/*
 * Attaches strace to a running process, detaches it again and reads what it wrote. The calls must
 * come in the order attach, detach, then totalCalls or loopGaps according to the mode, since the
 * output file is complete only once strace has ended. attach fixes the file's path, and the two
 * attach and detach times bound the stretch in which loopGaps looks for gaps.
 */
#include "strace_watch.h"

#include <signal.h>
#include <time.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTextStream>
#include <QThread>
#include <algorithm>

namespace varendal {

namespace {

constexpr int kAttachWaitMs = 10000;

// The stamps of strace -ttt are on this clock, and loopGaps subtracts one from the other. At
// today's values a double still resolves less than a microsecond.
double realtimeSeconds() {
  timespec t{};
  clock_gettime(CLOCK_REALTIME, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

}  // namespace

bool StraceWatch::installed() {
  return !QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty();
}

bool StraceWatch::attach(pid_t pid, Mode mode, const QString& directory) {
  m_pid = pid;
  m_outPath = QDir(directory).filePath(QStringLiteral("strace-%1.txt").arg(pid));
  QStringList args = {QStringLiteral("-f"), QStringLiteral("-o"), m_outPath};
  if (mode == Mode::CountCalls) {
    args << QStringLiteral("-c");
  } else {
    // Tracing just these two calls leaves the others out of the output that loopGaps has to read.
    args << QStringLiteral("-ttt") << QStringLiteral("-e") << QStringLiteral("trace=poll,ppoll");
  }
  args << QStringLiteral("-p") << QString::number(pid);
  m_strace = std::make_unique<ChildProcess>();
  const QString log = QDir(directory).filePath(QStringLiteral("strace-%1.log").arg(pid));
  if (!m_strace->start(QStandardPaths::findExecutable(QStringLiteral("strace")), args, log)) {
    m_error = m_strace->error();
    return false;
  }
  // Looks at the log every 10 ms for about 10 s, and gives up early when strace has already
  // exited, for example because it may not trace the process.
  for (int waited = 0; waited < kAttachWaitMs; waited += 10) {
    if (m_strace->log().contains(QStringLiteral("attached"))) {
      m_attachedAt = realtimeSeconds();
      return true;
    }
    if (!m_strace->isRunning()) break;
    QThread::msleep(10);
  }
  m_error = QStringLiteral("strace did not attach: %1").arg(m_strace->log().trimmed());
  return false;
}

bool StraceWatch::detach() {
  if (!m_strace) return false;
  // Taken before the signal, so that the time strace needs to end does not lengthen the last gap.
  m_detachedAt = realtimeSeconds();
  m_strace->stop(SIGINT, kAttachWaitMs);
  return QFile::exists(m_outPath);
}

std::optional<std::uint64_t> StraceWatch::totalCalls() const {
  QFile file(m_outPath);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  // "100.00    0.012345           3      4567        89 total": the fourth column; the
  // errors column may be empty, which leaves the calls where they are.
  const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
  for (const QString& line : lines) {
    const QStringList words = line.simplified().split(u' ');
    if (words.size() >= 5 && words.last() == QStringLiteral("total")) {
      bool ok = false;
      const qulonglong calls = words[3].toULongLong(&ok);
      if (ok) return calls;
    }
  }
  return std::nullopt;
}

std::optional<StraceWatch::LoopGaps> StraceWatch::loopGaps() const {
  QFile file(m_outPath);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  // "<tid> <seconds.micros> poll(…" or "… ppoll(…"; a "<... poll resumed>" line is the end
  // of a wait, not an entry.
  LoopGaps gaps;
  // Attached at 10.000, entries at 10.003 and 10.303, detached at 10.310: the gaps are 3, 300 and
  // 7 ms, so the largest is 300, one is over 100 ms, and there are two waits.
  double last = m_attachedAt;
  auto gapTo = [&](double at) {
    const double gapMs = (at - last) * 1000;
    gaps.largestMs = std::max(gaps.largestMs, gapMs);
    if (gapMs > 100) ++gaps.over100Ms;
    last = at;
  };
  QTextStream in(&file);
  const QString self = QString::number(m_pid);
  while (!in.atEnd()) {
    const QString line = in.readLine();
    const QStringList words = line.split(u' ', Qt::SkipEmptyParts);
    // With -f a line starts with a thread id, and the main thread's id equals the process id, so
    // this drops the other threads.
    if (words.size() < 3 || words[0] != self) continue;
    if (!words[2].startsWith(QStringLiteral("poll(")) &&
        !words[2].startsWith(QStringLiteral("ppoll("))) {
      continue;
    }
    ++gaps.waits;
    gapTo(words[1].toDouble());
  }
  // Closes the stretch after the last entry; without it a loop that hung until the detach would go
  // unnoticed. It is not counted as a wait.
  gapTo(m_detachedAt);
  return gaps;
}

}  // namespace varendal
