#include "sensor_search_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "line_settings.h"

namespace varendal {

namespace {

const QString kCaption = QStringLiteral("查找传感器");
const QString kAllPorts = QStringLiteral("全部串口");
const QString kPortLabel = QStringLiteral("串口");
const QString kBaudLabel = QStringLiteral("波特率");
const QString kStart = QStringLiteral("开始");
const QString kCancel = QStringLiteral("取消");
const QString kUse = QStringLiteral("使用");
const QString kAllAddresses = QStringLiteral("查找全部地址");
const QString kMonitorAll = QStringLiteral("全部监测");
const QString kSearching = QStringLiteral("正在查找…");
const QString kCancelled = QStringLiteral("已取消");
const QString kNoneFound = QStringLiteral("未找到传感器");
const QString kFoundCount = QStringLiteral("找到 %1 个传感器");
const QString kTrying = QStringLiteral("正在查找：%1，%2 波特（第 %3/%4 步）");
const QString kSkippedInUse =
    QStringLiteral("已跳过 %1：主窗口正在使用。要查找它，先在主窗口关闭串口，再开始查找。");
const QString kSkippedCannotOpen = QStringLiteral("已跳过 %1：无法打开（%2）");
const QString kSkippedLost = QStringLiteral("已跳过 %1：设备已断开");

// Text and path are shown together only when they differ: "3" for /dev/ttyUSB0 becomes "3
// (/dev/ttyUSB0)", while a port listed by its path shows it once.
QString candidateText(const PortCandidate& port) {
  if (port.portText == port.devicePath) return port.devicePath;
  return QStringLiteral("%1 (%2)").arg(port.portText, port.devicePath);
}

}  // namespace

SensorSearchDialog::SensorSearchDialog(QList<PortCandidate> candidates,
                                       SensorSearch::PortFactory makePort,
                                       SensorSearch::PortInUse isPortInUse, QWidget* parent)
    : QDialog(parent),
      m_candidates(std::move(candidates)),
      m_search(std::move(makePort), std::move(isPortInUse)),
      m_portChoice(new QComboBox(this)),
      m_allAddressesBox(new QCheckBox(kAllAddresses, this)),
      m_startButton(new QPushButton(kStart, this)),
      m_cancelButton(new QPushButton(kCancel, this)),
      m_progressBar(new QProgressBar(this)),
      m_statusLabel(new QLabel(this)),
      m_skippedLabel(new QLabel(this)),
      m_foundList(new QListWidget(this)),
      m_useButton(new QPushButton(kUse, this)),
      m_monitorButton(new QPushButton(kMonitorAll, this)) {
  setWindowTitle(kCaption);
  m_pollTimer.setInterval(SensorSearch::kPollIntervalMs);
  m_pollTimer.setTimerType(Qt::PreciseTimer);
  connect(&m_pollTimer, &QTimer::timeout, this, [this] { m_search.poll(m_clock.elapsed()); });
  m_clock.start();

  m_portChoice->setObjectName(QStringLiteral("portChoice"));
  m_portChoice->addItem(kAllPorts, QString());
  for (const PortCandidate& port : m_candidates) {
    m_portChoice->addItem(candidateText(port), port.devicePath);
  }

  auto* bauds = new QHBoxLayout;
  for (int baud : kBaudRates) {
    auto* box = new QCheckBox(QString::number(baud), this);
    box->setObjectName(QStringLiteral("baud%1").arg(baud));
    box->setChecked(true);
    connect(box, &QCheckBox::toggled, this, &SensorSearchDialog::updateControls);
    m_baudBoxes.append(box);
    bauds->addWidget(box);
  }

  m_startButton->setObjectName(QStringLiteral("startButton"));
  m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
  m_progressBar->setObjectName(QStringLiteral("progressBar"));
  m_progressBar->setRange(0, 1);
  m_progressBar->setValue(0);
  m_statusLabel->setObjectName(QStringLiteral("statusLabel"));
  m_statusLabel->setWordWrap(true);
  m_skippedLabel->setObjectName(QStringLiteral("skippedLabel"));
  m_skippedLabel->setWordWrap(true);
  m_skippedLabel->setVisible(false);
  m_progressBar->setTextVisible(true);
  m_foundList->setObjectName(QStringLiteral("foundList"));
  m_useButton->setObjectName(QStringLiteral("useButton"));
  m_monitorButton->setObjectName(QStringLiteral("monitorButton"));
  m_allAddressesBox->setObjectName(QStringLiteral("allAddressesBox"));

  auto* choice = new QGridLayout;
  choice->addWidget(new QLabel(kPortLabel, this), 0, 0);
  choice->addWidget(m_portChoice, 0, 1);
  choice->addWidget(new QLabel(kBaudLabel, this), 1, 0);
  choice->addLayout(bauds, 1, 1);
  choice->addWidget(m_allAddressesBox, 2, 1);

  auto* runButtons = new QHBoxLayout;
  runButtons->addStretch();
  runButtons->addWidget(m_startButton);
  runButtons->addWidget(m_cancelButton);

  auto* useRow = new QHBoxLayout;
  useRow->addStretch();
  useRow->addWidget(m_monitorButton);
  useRow->addWidget(m_useButton);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(choice);
  layout->addLayout(runButtons);
  layout->addWidget(m_progressBar);
  layout->addWidget(m_statusLabel);
  layout->addWidget(m_skippedLabel);
  layout->addWidget(m_foundList);
  layout->addLayout(useRow);

  connect(m_startButton, &QPushButton::clicked, this, &SensorSearchDialog::startSearch);
  connect(m_cancelButton, &QPushButton::clicked, &m_search, &SensorSearch::cancel);
  connect(m_useButton, &QPushButton::clicked, this, &SensorSearchDialog::useSelected);
  connect(m_monitorButton, &QPushButton::clicked, this, &SensorSearchDialog::monitorSelected);
  connect(m_foundList, &QListWidget::itemDoubleClicked, this, &SensorSearchDialog::useSelected);
  connect(m_foundList, &QListWidget::currentRowChanged, this, &SensorSearchDialog::updateControls);
  connect(&m_search, &SensorSearch::progress, this, [this](int done, int total) {
    m_progressBar->setRange(0, total > 0 ? total : 1);
    m_progressBar->setValue(done);
  });
  connect(&m_search, &SensorSearch::sensorFound, this, &SensorSearchDialog::onFound);
  connect(&m_search, &SensorSearch::finished, this, &SensorSearchDialog::onFinished);
  connect(&m_search, &SensorSearch::trying, this, &SensorSearchDialog::onTrying);
  connect(&m_search, &SensorSearch::portSkipped, this, &SensorSearchDialog::onSkipped);
  updateControls();
}

// Accepting, rejecting and closing the window all end here, so one override covers them. The
// cancel also reaches a search that has already ended, and comes a second time after
// monitorSelected.
void SensorSearchDialog::done(int result) {
  m_search.cancel();  // closing the window releases the port being tried
  QDialog::done(result);
}

void SensorSearchDialog::startSearch() {
  SearchChoice choice;
  choice.devicePath = m_portChoice->currentData().toString();
  for (QCheckBox* box : m_baudBoxes) {
    if (box->isChecked()) choice.bauds.append(box->text().toInt());
  }
  choice.allAddresses = m_allAddressesBox->isChecked();
  m_found.clear();
  m_foundList->clear();
  m_skipped.clear();
  m_skippedLabel->clear();
  m_skippedLabel->setVisible(false);
  if (!m_search.start(SearchPlan(m_candidates, choice))) return;
  m_pollTimer.start();
  m_statusLabel->setText(kSearching);
  updateControls();
}

void SensorSearchDialog::onFound(const FoundSensor& sensor) {
  m_found.append(sensor);
  m_foundList->addItem(foundSensorText(sensor));
  // The first find becomes current so that the use buttons work without a click; later finds leave
  // the operator's choice alone.
  if (m_foundList->currentRow() < 0) m_foundList->setCurrentRow(0);
  updateControls();
}

void SensorSearchDialog::onTrying(const SearchStep& step, int index, int steps) {
  m_statusLabel->setText(
      kTrying.arg(candidateText(step.port)).arg(step.baud).arg(index + 1).arg(steps));
}

void SensorSearchDialog::onSkipped(const PortCandidate& port, PortSkip reason,
                                   const QString& detail) {
  const QString name = candidateText(port);
  switch (reason) {
    case PortSkip::InUse:
      m_skipped << kSkippedInUse.arg(name);
      break;
    case PortSkip::CannotOpen:
      m_skipped << kSkippedCannotOpen.arg(name, detail.isEmpty() ? QStringLiteral("—") : detail);
      break;
    case PortSkip::Lost:
      m_skipped << kSkippedLost.arg(name);
      break;
  }
  m_skippedLabel->setText(m_skipped.join(u'\n'));
  m_skippedLabel->setVisible(true);
}

void SensorSearchDialog::onFinished(bool cancelled) {
  m_pollTimer.stop();
  // Cancelling outranks the count: a run stopped after two finds reads as cancelled, yet both stay
  // listed and usable.
  if (cancelled) {
    m_statusLabel->setText(kCancelled);
  } else if (m_found.isEmpty()) {
    m_statusLabel->setText(kNoneFound);
  } else {
    m_statusLabel->setText(kFoundCount.arg(m_found.size()));
  }
  updateControls();
}

void SensorSearchDialog::useSelected() {
  const int row = m_foundList->currentRow();
  // Guards the index itself, since a double click arrives here without passing the button's
  // enabled state.
  if (row < 0 || row >= m_found.size()) return;
  const FoundSensor sensor = m_found.at(row);
  emit useFound(sensor.portText, QString::number(sensor.baud), sensor.address);
  accept();
}

// Gathers the addresses that share the chosen find's device path and baud. With addresses 1 and 2
// found at 9600 and 3 at 19200 on one port, choosing 1 gives {1, 2}; 3 is left out because it
// answered at another speed.
void SensorSearchDialog::monitorSelected() {
  const int row = m_foundList->currentRow();
  if (row < 0 || row >= m_found.size()) return;
  const FoundSensor chosen = m_found.at(row);
  QList<quint8> addresses;
  for (const FoundSensor& sensor : m_found) {
    if (sensor.devicePath == chosen.devicePath && sensor.baud == chosen.baud)
      addresses.append(sensor.address);
  }
  // The bus window opens the port next, so the search lets go of it first.
  m_search.cancel();
  emit monitorFound(chosen.portText, QString::number(chosen.baud), addresses);
  accept();
}

// Works everything out afresh from the search, the boxes and the current row, so it may be called
// after any change and in any order.
void SensorSearchDialog::updateControls() {
  const bool running = m_search.isRunning();
  bool anyBaud = false;
  for (QCheckBox* box : m_baudBoxes) {
    box->setEnabled(!running);
    anyBaud = anyBaud || box->isChecked();
  }
  m_portChoice->setEnabled(!running);
  m_allAddressesBox->setEnabled(!running);
  // Starting needs at least one ticked speed.
  m_startButton->setEnabled(!running && anyBaud);
  m_cancelButton->setEnabled(running);
  const int row = m_foundList->currentRow();
  // Does not depend on running, so a find can be used while the search still goes on.
  m_useButton->setEnabled(row >= 0 && row < m_found.size());
  m_monitorButton->setEnabled(m_useButton->isEnabled());
}

}  // namespace varendal
