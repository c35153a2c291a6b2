#include "bus_monitor_window.h"

#include "bus_row.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "address_list_text.h"
#include "line_settings.h"

namespace varendal {

namespace {

const QString kCaption = QStringLiteral("多传感器");
const QString kPortLabel = QStringLiteral("串口");
const QString kBaudLabel = QStringLiteral("波特率");
const QString kAddressLabel = QStringLiteral("地址");
const QString kStart = QStringLiteral("开始");
const QString kStop = QStringLiteral("停止");
const QStringList kColumns = {QStringLiteral("地址"),   QStringLiteral("X轴"),
                              QStringLiteral("Y轴"),    QStringLiteral("帧/秒"),
                              QStringLiteral("未应答"), QStringLiteral("状态"),
                              QStringLiteral("响应 ms")};
const QString kDefaultAddresses = QStringLiteral("2");
constexpr int kDefaultBaud = 9600;

// Used as column indices, so the order has to match kColumns.
enum Column { kAddress, kX, kY, kRate, kMisses, kState, kTurnaround };

// Makes the cell on first use. This matters after clearContents, which deletes the items and
// leaves item() returning null.
void setCell(QTableWidget& table, int row, int column, const QString& text) {
  QTableWidgetItem* item = table.item(row, column);
  if (!item) {
    item = new QTableWidgetItem;
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    table.setItem(row, column, item);
  }
  // Untouched cells cost nothing to redraw.
  if (item->text() != text) item->setText(text);
}

}  // namespace

// The monitor keeps a reference to clock through the lambda, so clock must outlive this window.
// m_driver is built on m_monitor, which therefore has to stay declared before it.
BusMonitorWindow::BusMonitorWindow(const QStringList& portTexts, BusMonitor::PortFactory makePort,
                                   const Clock& clock, BusMonitor::DeviceNamer nameDevice,
                                   QWidget* parent)
    : QWidget(parent),
      m_monitor(
          std::move(makePort), [&clock] { return clock.nowMs(); }, std::move(nameDevice)),
      m_driver(m_monitor),
      m_portBox(new QComboBox(this)),
      m_baudBox(new QComboBox(this)),
      m_addressEdit(new QLineEdit(kDefaultAddresses, this)),
      m_startButton(new QPushButton(kStart, this)),
      m_stopButton(new QPushButton(kStop, this)),
      m_table(new QTableWidget(0, int(kColumns.size()), this)),
      m_status(new QLabel(this)) {
  setWindowTitle(kCaption);
  m_portBox->setObjectName(QStringLiteral("portBox"));
  m_portBox->setEditable(true);
  m_portBox->addItems(portTexts);
  m_baudBox->setObjectName(QStringLiteral("baudBox"));
  for (int baud : kBaudRates) m_baudBox->addItem(QString::number(baud));
  m_baudBox->setCurrentText(QString::number(kDefaultBaud));
  m_addressEdit->setObjectName(QStringLiteral("addressEdit"));
  m_addressEdit->setPlaceholderText(QStringLiteral("1,2,5-8"));
  m_startButton->setObjectName(QStringLiteral("startButton"));
  m_stopButton->setObjectName(QStringLiteral("stopButton"));
  m_table->setObjectName(QStringLiteral("rowsTable"));
  m_table->setHorizontalHeaderLabels(kColumns);
  m_table->verticalHeader()->hide();
  m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_table->setSelectionMode(QAbstractItemView::SingleSelection);
  m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  m_status->setObjectName(QStringLiteral("statusLabel"));

  auto* choice = new QGridLayout;
  choice->addWidget(new QLabel(kPortLabel, this), 0, 0);
  choice->addWidget(m_portBox, 0, 1);
  choice->addWidget(new QLabel(kBaudLabel, this), 0, 2);
  choice->addWidget(m_baudBox, 0, 3);
  choice->addWidget(new QLabel(kAddressLabel, this), 1, 0);
  choice->addWidget(m_addressEdit, 1, 1, 1, 3);
  choice->setColumnStretch(1, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(m_startButton);
  buttons->addWidget(m_stopButton);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(choice);
  layout->addLayout(buttons);
  layout->addWidget(m_table);
  layout->addWidget(m_status);
  resize(560, 360);

  m_refreshTimer.setInterval(kRefreshIntervalMs);
  connect(&m_refreshTimer, &QTimer::timeout, this, &BusMonitorWindow::refreshRows);
  connect(m_startButton, &QPushButton::clicked, this, &BusMonitorWindow::start);
  connect(m_addressEdit, &QLineEdit::returnPressed, this, &BusMonitorWindow::start);
  // Goes straight to the monitor; the buttons change only when runningChanged comes back.
  connect(m_stopButton, &QPushButton::clicked, &m_monitor, &BusMonitor::stop);
  // The signal carries the new and the former cell; the lambda takes just the new row.
  connect(m_table, &QTableWidget::currentCellChanged, this,
          [this](int row) { onCurrentRowChanged(row); });
  connect(&m_monitor, &BusMonitor::rowsReset, this, &BusMonitorWindow::rebuildRows);
  connect(&m_monitor, &BusMonitor::runningChanged, this, &BusMonitorWindow::onRunningChanged);
  connect(&m_monitor, &BusMonitor::statusChanged, this,
          [this](const QString& text, const QString& detail) {
            m_status->setText(text);
            m_status->setToolTip(detail);
          });
  // Sets the idle state by hand, since no signal has come yet and both buttons would otherwise be
  // enabled.
  onRunningChanged(false);
}

void BusMonitorWindow::startWith(const QString& portText, const QString& baudText,
                                 const QList<quint8>& addresses) {
  m_portBox->setCurrentText(portText);
  // This box is not editable, so a rate that is not in its list leaves the former choice in place.
  m_baudBox->setCurrentText(baudText);
  m_addressEdit->setText(addressListText(addresses));
  // During a run start returns at once: the boxes then show the new texts, but no new run begins.
  start();
}

void BusMonitorWindow::start() {
  if (m_monitor.isRunning()) return;
  if (m_monitor.start(m_portBox->currentText(), m_baudBox->currentText(), m_addressEdit->text()))
    return;
  // A new run was asked and none began: the last run's rows would read as live.
  const QSignalBlocker quiet(m_table);
  m_table->setRowCount(0);
  m_monitor.selectAddress(std::nullopt);
}

void BusMonitorWindow::rebuildRows() {
  const std::vector<std::uint8_t>& addresses = m_monitor.addresses();
  // Clearing and resizing can move the current cell. Unblocked, that would reach
  // onCurrentRowChanged and change the monitor's selected address before the loop below has
  // compared it.
  const QSignalBlocker quiet(m_table);
  // Drops the old items with their texts and colours, so that nothing of a former address shows in
  // a row now used for another.
  m_table->clearContents();
  m_table->setRowCount(int(addresses.size()));
  int selected = -1;
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    setCell(*m_table, int(i), kAddress, QString::number(addresses[i]));
    // Looks the selection up by address, not by row: if address 5 was in row 0 and the new list is
    // 2, 5, row 1 gets selected.
    if (m_monitor.selectedAddress() == addresses[i]) selected = int(i);
  }
  // The address fed to the plot stays chosen when the new list still holds it.
  if (selected >= 0) {
    m_table->selectRow(selected);
  } else {
    // The table's signals are blocked here, so the monitor has to be told directly that nothing is
    // selected.
    m_table->setCurrentCell(-1, -1);
    m_monitor.selectAddress(std::nullopt);
  }
  refreshRows();
}

void BusMonitorWindow::refreshRows() {
  // Figures are matched to rows by position alone, so a differing count means the table belongs to
  // another list and is left untouched.
  const std::vector<BusRow> rows = busRows(m_monitor.stats());
  if (int(rows.size()) != m_table->rowCount()) return;  // rebuilt on the next reset
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const BusRow& r = rows[i];
    const int row = int(i);
    setCell(*m_table, row, kX, r.x);
    setCell(*m_table, row, kY, r.y);
    setCell(*m_table, row, kRate, r.rate);
    setCell(*m_table, row, kMisses, r.misses);
    setCell(*m_table, row, kState, r.state);
    setCell(*m_table, row, kTurnaround, r.turnaround);
    // The item is there because setCell has just made it if needed. The normal colour is set each
    // time as well, so a row loses its red once the address answers again.
    m_table->item(row, kState)->setForeground(r.answering ? palette().text() : QBrush(Qt::red));
  }
}

// Runs on the monitor's signal and not on the click, so the controls also follow a stop that comes
// from closing the window.
void BusMonitorWindow::onRunningChanged(bool running) {
  m_portBox->setEnabled(!running);
  m_baudBox->setEnabled(!running);
  m_addressEdit->setEnabled(!running);
  m_startButton->setEnabled(!running);
  m_stopButton->setEnabled(running);
  if (running) {
    m_refreshTimer.start();
  } else {
    // Figures may have changed since the last tick, up to 200 ms ago, so they are read once more
    // after the timer stops.
    m_refreshTimer.stop();
    refreshRows();  // the last figures stay
  }
}

void BusMonitorWindow::onCurrentRowChanged(int row) {
  const std::vector<std::uint8_t>& addresses = m_monitor.addresses();
  // The row is -1 when no cell is current; the upper bound guards the index into the address list.
  if (row < 0 || row >= int(addresses.size())) {
    m_monitor.selectAddress(std::nullopt);
    return;
  }
  m_monitor.selectAddress(addresses[std::size_t(row)]);
}

void BusMonitorWindow::closeEvent(QCloseEvent* event) {
  // Closing a widget merely hides it unless it is set to delete itself, so the port cannot wait
  // for the destructor.
  m_monitor.stop();  // the port is free for the main window again
  QWidget::closeEvent(event);
}

}  // namespace varendal
