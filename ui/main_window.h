#pragma once

#include <QString>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "readout_labels.h"
#include "session.h"

class QLabel;

namespace varendal {

// The one window of the program: every control, the start-up sequence and the two ways to
// end. Its widgets forward their events to the session and show the session's views.
class MainWindow : public QWidget {
  Q_OBJECT

 public:
  static constexpr const char* kDesignCaption = "Varendal（0.1）";

  // Runs the start-up sequence: log numbering, address box, caption file, log, address.
  MainWindow(Session& session, QString captionFilePath, QWidget* parent = nullptr);
  ~MainWindow() override;

  // The open device went away outside a tick.
  void showDeviceLost();
  // Puts a sensor that the search found into the port, baud and address boxes and makes
  // its address the device address.
  void useFoundSensor(const QString& portText, const QString& baudText, quint8 address);

 signals:
  // The status line took a failure text; detail holds the system's words.
  void failureShown(const QString& text, const QString& detail);
  // The plot button and the search button were clicked.
  void plotRequested();
  void searchRequested();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void startUp(const QString& captionFilePath);
  void wirePortControls();
  void wireCommands();
  void wireExit();
  void onTimer();
  void showPortControls();
  void showPortFailure();
  void showFailure(const QString& text, const QString& detail);
  void endProgram();
  void pollReconnect();

  template <typename T>
  T* control(const char* name) const {
    return findChild<T*>(QString::fromLatin1(name));
  }

  Session& m_session;
  QTimer* m_timer;  // Timer3
  QTimer* m_reconnectTimer;
  std::unique_ptr<ReadoutLabels> m_readouts;
  quint64 m_shownRevision = 0;
  QLabel* m_status = nullptr;  // Label22
};

}  // namespace varendal
