#include "window_idle.h"

#ifdef VARENDAL_BENCH_HAS_WINDOW
#include <QTemporaryDir>
#include <QTimer>

#include "clock.h"
#include "command_frames.h"
#include "event_wait.h"
#include "idle_compare.h"
#include "line_settings.h"
#include "main_window.h"
#include "qt_serial_port.h"
#include "session.h"
#endif

namespace varendal {

namespace {

const QString kWhat = QStringLiteral("the window (offscreen) with its receive cycle");

ResultRow notMeasured(const QString& why) {
  return {QStringLiteral("idle CPU vs bare loop"), kWhat,
          QStringLiteral("not measured: %1").arg(why), QStringLiteral("≤ 1.2×"), kMiss};
}

}  // namespace

#ifndef VARENDAL_BENCH_HAS_WINDOW

ResultRow windowIdleRow(const QString&, std::uint32_t, int, int) {
  return notMeasured(QStringLiteral("the window is not built yet"));
}

#else

ResultRow windowIdleRow(const QString& devicePath, std::uint32_t baud, int phaseMs, int rounds) {
  constexpr int kShowMs = 300;
  constexpr int kFirstFrameMs = 3000;
  QTemporaryDir dir;
  SystemClock clock;
  QtSerialPort port;
  Session session(port, dir.path(), clock);
  MainWindow window(session, dir.filePath(QStringLiteral("compass.txt")));
  window.show();
  runEventLoopFor(kShowMs);

  port.setDevicePath(devicePath);
  if (const SerialStatus s = port.setSettings(lineSettingsText(baud)); !s.ok())
    return notMeasured(s.message);
  if (const SerialStatus s = port.open(); !s.ok()) return notMeasured(s.message);
  // A single output, as its button sends it: one frame comes back and polling starts.
  session.commandPanel().sendCommand(code::kSingleOutput, true);
  const bool answered = runEventLoopUntil(
      [&] { return session.receiveCycle().counters().framesAccepted > 0; }, kFirstFrameMs);
  auto* timer = session.findChild<QTimer*>(QStringLiteral("Timer3"));
  // Timer3 may already sleep: the port went quiet after the answer.
  if (!answered || !timer || !session.receiveCycle().isPolling())
    return notMeasured(QStringLiteral("the window did not start polling"));

  const IdleComparison c = compareIdle(*timer, phaseMs, rounds);
  port.close();
  return idleRow(kWhat, c, phaseMs, rounds);
}

#endif

}  // namespace varendal
