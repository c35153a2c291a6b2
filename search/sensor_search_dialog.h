#pragma once

#include <cstdint>

#include <QDialog>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QTimer>

#include "found_sensor.h"
#include "port_candidate.h"
#include "sensor_search.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;

namespace varendal {

// "查找传感器": the operator narrows the search to one port and some line speeds, asks for
// all addresses or the first, starts or cancels it, watches its progress and picks a found
// sensor with "使用", or all found on its port with "全部监测". The search itself runs in
// SensorSearch; this window reads its controls, polls the search on a timer while it runs
// and shows what it reports.
class SensorSearchDialog : public QDialog {
  Q_OBJECT

 public:
  // candidates: the ports to offer and try, in order; makePort makes the search's own ports.
  SensorSearchDialog(QList<PortCandidate> candidates, SensorSearch::PortFactory makePort,
                     SensorSearch::PortInUse isPortInUse, QWidget* parent = nullptr);

  void done(int result) override;

 signals:
  // The port box text (number or device path), the baud box text and the address.
  void useFound(QString portText, QString baudText, quint8 address);
  // The port and baud of the selected find and every address found there, in found order.
  void monitorFound(QString portText, QString baudText, QList<quint8> addresses);

 private:
  void startSearch();
  void onFound(const FoundSensor& sensor);
  void onFinished(bool cancelled);
  void onTrying(const SearchStep& step, int index, int steps);
  void onSkipped(const PortCandidate& port, PortSkip reason, const QString& detail);
  void useSelected();
  void monitorSelected();
  void updateControls();

  QList<PortCandidate> m_candidates;
  QList<FoundSensor> m_found;
  SensorSearch m_search;
  QTimer m_pollTimer;
  QElapsedTimer m_clock;
  QComboBox* m_portChoice;
  QList<QCheckBox*> m_baudBoxes;
  QCheckBox* m_allAddressesBox;
  QPushButton* m_startButton;
  QPushButton* m_cancelButton;
  QProgressBar* m_progressBar;
  QLabel* m_statusLabel;
  QLabel* m_skippedLabel;  // the ports left untried, and why
  QStringList m_skipped;
  QListWidget* m_foundList;
  QPushButton* m_useButton;
  QPushButton* m_monitorButton;
};

}  // namespace varendal
