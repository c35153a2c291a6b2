/*
 * Ties the widgets to the session: clicks and edits go to its port control, command panel and log,
 * and results come back as views that are copied onto the widgets. Two timers drive the rest, a
 * fast one that ticks the receive cycle and a slow one that looks for a lost device. The receive
 * cycle calls back through three hooks, which are installed during wiring and removed in the
 * destructor. The session is held by reference and must outlive the window.
 */
#include "main_window.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>

#include "circle_shape.h"
#include "command_frames.h"
#include "control_layout.h"
#include "control_style.h"
#include "window_controls.h"

namespace varendal {

namespace {

constexpr int kTickMs = 3;
// How often a vanished device is looked for; opening a missing path costs one stat().
constexpr int kReconnectLookMs = 500;

}  // namespace

// The order matters: the controls must exist before anything looks them up by name, and m_status
// must be set before startUp, which may report a log failure on it. Neither timer is started here;
// the receive cycle's start hook and showDeviceLost do that.
MainWindow::MainWindow(Session& session, QString captionFilePath, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::CustomizeWindowHint | Qt::MSWindowsFixedSizeDialogHint),
      m_session(session),
      m_timer(new QTimer(this)),
      m_reconnectTimer(new QTimer(this)) {
  setWindowTitle(QString::fromUtf8(kDesignCaption));
  // 8805 by 6345 twips gives a fixed client area of 587 by 423 pixels.
  setFixedSize(twipsToPixels(kClientWidthTwips), twipsToPixels(kClientHeightTwips));
  // Controls without a face of their own inherit this font.
  setFont(controlFont(FontFace::Song, 9, false));

  buildControls(*this);
  m_status = control<QLabel>("Label22");
  m_readouts = std::make_unique<ReadoutLabels>(*this);

  m_timer->setObjectName(QStringLiteral("Timer3"));
  m_timer->setInterval(kTickMs);
  m_timer->setTimerType(Qt::PreciseTimer);
  connect(m_timer, &QTimer::timeout, this, &MainWindow::onTimer);
  m_reconnectTimer->setInterval(kReconnectLookMs);
  connect(m_reconnectTimer, &QTimer::timeout, this, &MainWindow::pollReconnect);

  startUp(captionFilePath);
  wirePortControls();
  wireCommands();
  wireExit();
}

MainWindow::~MainWindow() {
  // The session may outlive the window; its hooks must not call into a destroyed one.
  ReceiveCycle& cycle = m_session.receiveCycle();
  // These are the hooks wirePortControls installs, and each captures this; a hook added there has
  // to be cleared here too.
  cycle.onStartTimer({});
  cycle.onDeviceLost({});
  cycle.onLogFailure({});
}

// The address box is filled first because its text, "2", is what the session starts up with. If no
// caption can be read, the design caption set in the constructor stays.
void MainWindow::startUp(const QString& captionFilePath) {
  // Step 1, the numbering, is the log's own: it starts at 1.
  auto* addressBox = control<QLineEdit>("Text2");
  addressBox->setText(QStringLiteral("2"));
  if (const auto caption = readCaptionFile(captionFilePath)) setWindowTitle(*caption);
  const LogStatus created = m_session.startUp(addressBox->text());
  // A failure, or the kept log of an earlier run with its path.
  if (!created.shortText.isEmpty()) showFailure(created.shortText, created.detail);
}

void MainWindow::wirePortControls() {
  PortControl& ports = m_session.portControl();
  auto* baud = control<QComboBox>("Combo1");
  // Typing 9600 calls applyBaud with 9, 96, 960 and 9600 in turn. Picking another row can call it
  // twice, since the text changes and the row is also activated.
  connect(baud, &QComboBox::editTextChanged, this,
          [&ports](const QString& t) { ports.applyBaud(t); });
  connect(baud, &QComboBox::textActivated, this,
          [&ports](const QString& t) { ports.applyBaud(t); });

  auto* portBox = control<QLineEdit>("Text1");
  // textChanged also fires when the program sets a different text, so useFoundSensor cancels a
  // pending reconnect in the same way as typing does.
  connect(portBox, &QLineEdit::textChanged, this, [this, &ports] {
    m_session.autoReconnect().cancel();
    ports.onPortNumberEdited();
    showPortControls();
  });
  // The controls are refreshed before the failure is announced, so a listener finds the window
  // already in its new state.
  connect(control<QPushButton>("Command1"), &QPushButton::clicked, this, [this, &ports, portBox] {
    m_session.autoReconnect().cancel();
    ports.openToggle(portBox->text());
    showPortControls();
    showPortFailure();
  });

  ReceiveCycle& cycle = m_session.receiveCycle();
  // Starting a timer that already runs only restarts its interval, so repeated calls are harmless.
  cycle.onStartTimer([this] { m_timer->start(); });
  cycle.onDeviceLost([this] { showDeviceLost(); });
  cycle.onLogFailure([this](const LogStatus& s) { showFailure(s.shortText, s.detail); });
}

void MainWindow::wireCommands() {
  CommandPanel& panel = m_session.commandPanel();
  for (const CommandButton& button : commandButtons()) {
    auto* widget = findChild<QPushButton*>(
        QString::fromUtf8(button.name.data(), qsizetype(button.name.size())));
    if (!widget) continue;
    // The lambda keeps its own copies of the code and the flag.
    const std::uint8_t code = button.code;
    const bool startsPolling = button.startsPolling;
    connect(widget, &QPushButton::clicked, this,
            [&panel, code, startsPolling] { panel.sendCommand(code, startsPolling); });
  }
  auto* addressBox = control<QLineEdit>("Text2");
  // The address is read at the click, not when the button is wired.
  connect(control<QPushButton>("Dizhi"), &QPushButton::clicked, this,
          [&panel, addressBox] { panel.assignAddress(addressBox->text()); });
  connect(control<QPushButton>("QX_tu"), &QPushButton::clicked, this, &MainWindow::plotRequested);
  connect(control<QPushButton>("CZ_chuanganqi"), &QPushButton::clicked, this,
          &MainWindow::searchRequested);
}

void MainWindow::wireExit() {
  connect(control<QPushButton>("WJ_baocun"), &QPushButton::clicked, this,
          [this] { m_session.log().requestSave(); });
  auto* end = control<QPushButton>("jieshu");
  connect(end, &QPushButton::clicked, this, &MainWindow::endProgram);
  // The end button is the window's cancel button.
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  // Going through click() gives Escape the same path as the button, including finishing the log.
  connect(escape, &QShortcut::activated, end, &QPushButton::click);
}

// Runs every 3 ms, about 333 times a second, so the revision check spares the labels most of that
// work.
void MainWindow::onTimer() {
  ReceiveCycle& cycle = m_session.receiveCycle();
  cycle.tick();
  // Most ticks read nothing; only a read block changes what the labels show.
  if (cycle.viewRevision() == m_shownRevision) return;
  m_shownRevision = cycle.viewRevision();
  m_readouts->show(cycle.view());
}

// Both the port control and the reconnect logic must hear of the loss before the view is read for
// display. The slow timer starts only if a reconnect is actually being waited for.
void MainWindow::showDeviceLost() {
  m_session.portControl().onDeviceLost();
  m_session.autoReconnect().onDeviceLost();
  if (m_session.autoReconnect().waiting()) m_reconnectTimer->start();
  showPortControls();
  showPortFailure();
}

// The timer stops itself once nothing is waited for, whether the device came back or the wait was
// cancelled elsewhere.
void MainWindow::pollReconnect() {
  AutoReconnect& reconnect = m_session.autoReconnect();
  if (reconnect.poll()) showPortControls();
  if (!reconnect.waiting()) m_reconnectTimer->stop();
}

// Setting the port text first runs the same handler as an operator's edit. The address needs the
// explicit call at the end, because no handler is connected to changes of Text2.
void MainWindow::useFoundSensor(const QString& portText, const QString& baudText, quint8 address) {
  control<QLineEdit>("Text1")->setText(portText);
  // The baud box's own change event applies the rate, as when the operator types it.
  control<QComboBox>("Combo1")->setEditText(baudText);
  control<QLineEdit>("Text2")->setText(QString::number(address));
  m_session.setDeviceAddress(address);
}

// An empty errorText clears the status label, including a message that showFailure left there.
void MainWindow::showPortControls() {
  const PortControlView& view = m_session.portControl().view();
  control<QPushButton>("Command1")->setText(view.caption);
  showColour(*control<CircleShape>("Shape1"), view.indicator, palette());
  m_status->setText(view.errorText);
  m_status->setToolTip(view.errorDetail);
}

void MainWindow::showPortFailure() {
  const PortControlView& view = m_session.portControl().view();
  if (!view.errorText.isEmpty()) emit failureShown(view.errorText, view.errorDetail);
}

void MainWindow::showFailure(const QString& text, const QString& detail) {
  m_status->setText(text);
  m_status->setToolTip(detail);
  emit failureShown(text, detail);
}

// Reached by the end button and Escape, not by the title bar's close button. After a failure the
// user can press the button again, which tries finishLog anew.
void MainWindow::endProgram() {
  const LogFinish finished = m_session.log().finishLog();
  if (!finished.status.ok) {
    // The log keeps its working name and the window stays, so nothing is lost.
    showFailure(finished.status.shortText, finished.status.detail);
    return;
  }
  close();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // Both ways out end the program at once: the timer stops and the port is released.
  m_timer->stop();
  // Stopped before the port is closed, so no later poll can run a reconnect during shutdown.
  m_reconnectTimer->stop();
  m_session.port().close();
  event->accept();
  // Asks the application to end even if another top-level window is still open.
  QCoreApplication::quit();
}

}  // namespace varendal
