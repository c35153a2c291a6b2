#include "main_window.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>

#include "circle_shape.h"
#include "command_buttons.h"
#include "control_layout.h"
#include "control_style.h"
#include "fitted_text.h"
#include "window_controls.h"

namespace varendal {

MainWindow::MainWindow(Session& session, QString captionFilePath, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::CustomizeWindowHint | Qt::MSWindowsFixedSizeDialogHint),
      m_session(session) {
  setWindowTitle(QString::fromUtf8(kDesignCaption));
  setFixedSize(twipsToPixels(kClientWidthTwips), twipsToPixels(kClientHeightTwips));
  setFont(controlFont(FontFace::Song, 9, false));

  buildControls(*this);
  m_status = control<QLabel>("Label22");
  m_readouts = std::make_unique<ReadoutLabels>(*this);

  // Before the start-up, so that its failure reaches the status line.
  wireSession();
  startUp(captionFilePath);
  wirePortControls();
  wireCommands();
  wireExit();
}

void MainWindow::startUp(const QString& captionFilePath) {
  // The session numbers the log, creates it and sets the address; the address box and the
  // caption are the window's own.
  auto* addressBox = control<QLineEdit>("Text2");
  addressBox->setText(QStringLiteral("2"));
  if (const auto caption = readCaptionFile(captionFilePath)) setWindowTitle(*caption);
  m_session.startUp(addressBox->text());
}

void MainWindow::wireSession() {
  connect(&m_session, &Session::portViewChanged, this, &MainWindow::showPortControls);
  connect(&m_session, &Session::failureShown, this, &MainWindow::showFailure);
  connect(&m_session, &Session::readoutsChanged, this,
          [this](const ReadoutView& view) { m_readouts->show(view); });
}

void MainWindow::wirePortControls() {
  auto* baud = control<QComboBox>("Combo1");
  connect(baud, &QComboBox::editTextChanged, &m_session, &Session::applyBaud);
  connect(baud, &QComboBox::textActivated, &m_session, &Session::applyBaud);

  auto* portBox = control<QLineEdit>("Text1");
  connect(portBox, &QLineEdit::textChanged, &m_session, &Session::onPortNumberEdited);
  connect(control<QPushButton>("Command1"), &QPushButton::clicked, this,
          [this, portBox] { m_session.openToggle(portBox->text()); });
}

void MainWindow::wireCommands() {
  CommandPanel& panel = m_session.commandPanel();
  for (const CommandButton& button : commandButtons()) {
    const std::uint8_t code = button.code;
    const bool startsPolling = button.startsPolling;
    connect(control<QPushButton>(button.name), &QPushButton::clicked, this,
            [&panel, code, startsPolling] { panel.sendCommand(code, startsPolling); });
  }
  auto* addressBox = control<QLineEdit>("Text2");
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

// Setting the port text first runs the same handler as an operator's edit. The address needs the
// explicit call at the end, because no handler is connected to changes of Text2.
void MainWindow::useFoundSensor(const QString& portText, const QString& baudText, quint8 address) {
  control<QLineEdit>("Text1")->setText(portText);
  // The baud box's own change event applies the rate, as when the operator types it.
  control<QComboBox>("Combo1")->setEditText(baudText);
  control<QLineEdit>("Text2")->setText(QString::number(address));
  m_session.setDeviceAddress(address);
}

void MainWindow::showPortControls(const PortControlView& view) {
  control<QPushButton>("Command1")->setText(view.caption);
  showColour(*control<CircleShape>("Shape1"), view.indicator, palette());
  showFitted(*m_status, view.errorText, view.errorDetail);
}

void MainWindow::showFailure(const QString& text, const QString& detail) {
  showFitted(*m_status, text, detail);
}

void MainWindow::endProgram() {
  // A log that cannot be kept keeps its working name and the window stays, so nothing is
  // lost; the session has shown why.
  if (!m_session.finishLog()) return;
  close();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // Both ways out end the program at once: the timers stop and the port is released.
  m_session.end();
  event->accept();
  QCoreApplication::quit();
}

}  // namespace varendal
