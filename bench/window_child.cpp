/*
 * Shows one window in a fresh process and reports how long it took from spawn to first paint. The
 * event filter holds the time marks: the application mark comes right after QApplication is built,
 * the window mark once the widget is complete, and the paint event prints both and ends the event
 * loop. The filter has to be on the window before show(), or the first paint could pass unseen.
 */
#include "window_child.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <memory>

#include "process_meter.h"

#ifdef VARENDAL_BENCH_HAS_WINDOW
#include "clock.h"
#include "main_window.h"
#include "qt_serial_port.h"
#include "session.h"
#endif

namespace varendal {

namespace {

constexpr int kGiveUpMs = 20000;
// The window's fixed client area, so the bare window paints as many pixels.
constexpr int kWidth = 587;
constexpr int kHeight = 423;

// Prints the time of the watched window's first paint, with the moments the application
// and the window were ready, and ends the program.
class FirstPaint : public QObject {
 public:
  explicit FirstPaint(std::int64_t spawnedAtNs) : m_spawnedAtNs(spawnedAtNs) {}

  // Both marks have to be set before the paint, which prints them as they stand; an unset one
  // would show as 0.
  void markApplication() { m_applicationMs = msSinceSpawn(); }
  void markWindow() { m_windowMs = msSinceSpawn(); }

  bool eventFilter(QObject* watched, QEvent* event) override {
    // A filter sees the event before the widget handles it, so the time is that of the paint's
    // delivery, not of its end. m_seen keeps later paints from printing a second line.
    if (event->type() == QEvent::Paint && !m_seen) {
      m_seen = true;
      std::printf("first-window %.3f %lld %.3f %.3f\n", msSinceSpawn(),
                  static_cast<long long>(peakResidentKb()), m_applicationMs, m_windowMs);
      std::fflush(stdout);
      // The exit waits for the next turn of the event loop, so the paint under way still finishes.
      QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  // spawnedAtNs has to come from the same monotonic clock: 250000000 ns after it gives 250.000 ms.
  double msSinceSpawn() const { return double(monotonicNs() - m_spawnedAtNs) / 1e6; }

  const std::int64_t m_spawnedAtNs;
  double m_applicationMs = 0;
  double m_windowMs = 0;
  bool m_seen = false;
};

}  // namespace

int firstWindowChild(WindowKind kind, std::int64_t spawnedAtNs, int argc, char** argv) {
  FirstPaint firstPaint(spawnedAtNs);
  QApplication app(argc, argv);
  firstPaint.markApplication();
  // A window that never paints ends with exit code 1 after 20 s instead of hanging its parent.
  QTimer::singleShot(kGiveUpMs, &app, [] { QCoreApplication::exit(1); });

#ifdef VARENDAL_BENCH_HAS_WINDOW
  // A closed port and a fresh log directory, as the program starts.
  QTemporaryDir dir;
  SystemClock clock;
  QtSerialPort port;
  std::unique_ptr<Session> session;
#endif
  // Declared after the session, which the main window refers to, so it is destroyed first.
  std::unique_ptr<QWidget> window;
  if (kind == WindowKind::Main) {
#ifdef VARENDAL_BENCH_HAS_WINDOW
    session = std::make_unique<Session>(port, dir.path(), clock);
    window = std::make_unique<MainWindow>(*session, dir.filePath(QStringLiteral("compass.txt")));
#else
    std::fprintf(stderr, "the window is not built\n");
    return 2;
#endif
  } else {
    window = std::make_unique<QWidget>();
    window->setFixedSize(kWidth, kHeight);
    if (kind == WindowKind::Label) {
      auto* label = new QLabel(QStringLiteral("打开串口"), window.get());
      QFont font;
      font.setFamilies({QStringLiteral("宋体"), QStringLiteral("Noto Serif CJK SC"),
                        QStringLiteral("Noto Sans CJK SC")});
      label->setFont(font);
    }
  }
  firstPaint.markWindow();
  window->installEventFilter(&firstPaint);
  window->show();
  return app.exec();
}

}  // namespace varendal
