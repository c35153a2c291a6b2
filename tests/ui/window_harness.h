#pragma once

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <cmath>

#include "fake_clock.h"
#include "fake_serial_port.h"
#include "main_window.h"
#include "session.h"

namespace varendal {

// 15 twips to the pixel, rounded to the nearest pixel.
inline int px(int twips) { return int(std::lround(twips / 15.0)); }

// What a control shows as its text or caption.
inline QString shownText(QWidget* widget) {
  if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text();
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) return edit->text();
  if (auto* combo = qobject_cast<QComboBox*>(widget)) return combo->currentText();
  return QString();
}

// The Colour value a control carries.
inline std::uint32_t colourOf(QWidget* widget) { return widget->property("colour").toUInt(); }

// A main window on a fake port, with its log in a fresh directory.
struct WindowHarness {
  explicit WindowHarness(const QString& captionPath = QStringLiteral("/nonexistent/compass.txt"))
      : logDir(dir.filePath(QStringLiteral("log"))),
        session(port, logDir, clock),
        window(session, captionPath) {}

  template <typename T = QWidget>
  T* find(const char* name) {
    return window.findChild<T*>(QString::fromLatin1(name));
  }
  void click(const char* name) { find<QAbstractButton>(name)->click(); }
  QString statusText() { return find<QLabel>("Label22")->text(); }
  QString workingLog() { return session.log().workingPath(); }

  QTemporaryDir dir;
  QString logDir;
  FakeSerialPort port;
  FakeClock clock;
  Session session;
  MainWindow window;
};

}  // namespace varendal
