/*
 * Takes programs that are already started through the stages of a comparison: first work, a shared
 * window, an orderly end. Each stage works on the same list, and the results keep its order, so
 * index i means the same contender throughout. An error set in one stage stays with the contender,
 * and later stages skip waiting for it or attaching to it. The waits here run the event loop,
 * except the one inside ChildProcess::stop, which sleeps.
 */
#include "contender.h"

#include <signal.h>

#include <QStringList>

#include "event_wait.h"
#include "process_meter.h"

namespace varendal {

namespace {

constexpr int kSettleMs = 500;      // the sensor's last frame after a single output
constexpr int kCatchUpMs = 10000;   // a contender's rows behind the line
constexpr int kStopWaitMs = 15000;  // closing a record and a broker connection

// Running totals at one moment; a Window is the difference between two of these.
struct Reading {
  std::int64_t ns = 0;
  double cpu = 0;
  std::uint64_t switches = 0;
  std::uint64_t done = 0;
  std::uint64_t sent = 0;
};

// What cannot be read counts as 0, so a contender without a process or a source gives zeros
// instead of stopping the comparison.
Reading readingOf(Contender& c) {
  Reading r;
  r.ns = monotonicNs();
  r.cpu = otherProcessCpuSeconds(c.process.pid()).value_or(0);
  r.switches = otherProcessSwitches(c.process.pid()).value_or(0);
  r.done = c.done ? c.done() : 0;
  r.sent = c.source ? c.source->framesSent().value_or(0) : 0;
  return r;
}

}  // namespace

void awaitFirstWork(std::vector<Contender*>& contenders, int waitMs) {
  runEventLoopUntil(
      [&] {
        // Only a live contender whose count is still 0 keeps the wait going. One that failed or
        // ended does not hold up the others; the loop below then gives it its error.
        for (Contender* c : contenders) {
          if (c->error.isEmpty() && c->process.isRunning() && c->done && c->done() == 0)
            return false;
        }
        return true;
      },
      waitMs, 50);
  for (Contender* c : contenders) {
    if (!c->error.isEmpty()) continue;
    if (!c->process.isRunning()) {
      c->error = QStringLiteral("%1 ended early: %2").arg(c->name, logTail(*c));
    } else if (c->done && c->done() == 0) {
      c->error = QStringLiteral("%1 did nothing within %2 s: %3")
                     .arg(c->name)
                     .arg(waitMs / 1000)
                     .arg(logTail(*c));
    }
  }
}

std::vector<Window> measureSideBySide(std::vector<Contender*>& contenders, int windowMs,
                                      std::optional<StraceWatch::Mode> strace,
                                      const QString& scratch) {
  std::vector<Window> windows(contenders.size());
  // Attached before the first readings and detached after all the last ones, so that neither step
  // falls into a contender's window.
  if (strace) {
    for (Contender* c : contenders) {
      if (!c->error.isEmpty()) continue;
      c->strace = std::make_unique<StraceWatch>();
      if (!c->strace->attach(c->process.pid(), *strace, scratch)) c->error = c->strace->error();
    }
  }
  std::vector<Reading> before;
  for (Contender* c : contenders) before.push_back(readingOf(*c));
  runEventLoopFor(windowMs);
  for (std::size_t i = 0; i < contenders.size(); ++i) {
    Contender& c = *contenders[i];
    const Reading after = readingOf(c);
    Window& w = windows[i];
    // Readings are taken one contender after another, so each window uses its own two times rather
    // than windowMs.
    w.seconds = double(after.ns - before[i].ns) / 1e9;
    w.cpuSeconds = after.cpu - before[i].cpu;
    w.switches = after.switches - before[i].switches;
    w.done = after.done - before[i].done;
    w.framesSent = after.sent - before[i].sent;
    w.peakKb = otherProcessPeakKb(c.process.pid());
  }
  for (std::size_t i = 0; i < contenders.size(); ++i) {
    Contender& c = *contenders[i];
    if (!c.strace) continue;
    c.strace->detach();
    if (*strace == StraceWatch::Mode::CountCalls) windows[i].calls = c.strace->totalCalls();
  }
  return windows;
}

std::vector<Ending> finish(std::vector<Contender*>& contenders) {
  for (Contender* c : contenders) {
    if (c->source) c->source->stopStream();
  }
  runEventLoopFor(kSettleMs);
  std::vector<Ending> endings(contenders.size());
  for (std::size_t i = 0; i < contenders.size(); ++i) {
    Contender& c = *contenders[i];
    if (c.source) {
      // The count stands still once it reads the same twice, a settle apart.
      std::optional<std::uint64_t> sent = c.source->framesSent();
      // Counts of 4998, 5000, 5000 end the loop with 5000. Two missing counts compare equal too,
      // so an unknown count ends it at once; otherwise it gives up after ten tries, about a
      // second.
      for (int tries = 0; tries < 10; ++tries) {
        runEventLoopFor(100);
        const std::optional<std::uint64_t> again = c.source->framesSent();
        if (again == sent) break;
        sent = again;
      }
      endings[i].framesSent = sent;
      if (sent && c.done && c.error.isEmpty()) {
        runEventLoopUntil([&] { return c.done() >= *sent; }, kCatchUpMs, 20);
      }
    }
  }
  for (std::size_t i = 0; i < contenders.size(); ++i) {
    Contender& c = *contenders[i];
    // A contender that never started keeps the default Ending: not clean, nothing done.
    if (c.process.pid() <= 0) continue;
    endings[i].clean = c.process.stop(SIGTERM, kStopWaitMs);
    // Counted after the process has ended, so that rows written while closing are included.
    endings[i].done = c.done ? c.done() : 0;
  }
  return endings;
}

QString logTail(Contender& contender) {
  // Splitting an empty log gives one empty line, not an empty list, which is why the joined text
  // is tested below. Of five lines a to e, "c / d / e" remains.
  QStringList lines = contender.process.log().trimmed().split(u'\n');
  while (lines.size() > 3) lines.removeFirst();
  return lines.isEmpty() || lines.join(u' ').isEmpty() ? QStringLiteral("(nothing in its log)")
                                                       : lines.join(QStringLiteral(" / "));
}

}  // namespace varendal
