#pragma once

#include <QString>
#include <QWidget>
#include <memory>

#include "readout_labels.h"
#include "session.h"

class QLabel;

namespace varendal {

// The one window of the program: every control, the start-up sequence and the two ways to
// end. Its widgets forward their events to the session and show what the session tells.
class MainWindow : public QWidget {
  Q_OBJECT

 public:
  static constexpr const char* kDesignCaption = "Varendal（0.1）";

  // Runs the start-up sequence: log numbering, address box, caption file, log, address.
  MainWindow(Session& session, QString captionFilePath, QWidget* parent = nullptr);

  // Puts a sensor that the search found into the port, baud and address boxes and makes
  // its address the device address.
  void useFoundSensor(const QString& portText, const QString& baudText, quint8 address);

 signals:
  // The plot button and the search button were clicked.
  void plotRequested();
  void searchRequested();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void startUp(const QString& captionFilePath);
  void wireSession();
  void wirePortControls();
  void wireCommands();
  void wireExit();
  void showPortControls(const PortControlView& view);
  void showFailure(const QString& text, const QString& detail);
  void endProgram();

  template <typename T>
  T* control(const char* name) const {
    return findChild<T*>(QString::fromLatin1(name));
  }

  Session& m_session;
  std::unique_ptr<ReadoutLabels> m_readouts;
  QLabel* m_status = nullptr;  // Label22
};

}  // namespace varendal
