#include "terminal_anchor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>

namespace varendal {

namespace {
constexpr int kStartMs = 15000;
constexpr int kOpenMs = 5000;
constexpr int kLookMs = 20;
const QString kTerminal = QStringLiteral("cutecom");
const QString kXdotool = QStringLiteral("xdotool");
}  // namespace

TerminalAnchor::~TerminalAnchor() {
  if (m_process.state() == QProcess::NotRunning) return;
  m_process.kill();
  m_process.waitForFinished(kOpenMs);
}

QString TerminalAnchor::missingTools() {
  QStringList missing;
  for (const QString& tool : {kTerminal, kXdotool}) {
    if (QStandardPaths::findExecutable(tool).isEmpty()) missing << tool;
  }
  if (missing.isEmpty()) return {};
  return QStringLiteral("%1 not installed (scripts/setup installs it)").arg(missing.join(u' '));
}

bool TerminalAnchor::writeSettings(const QString& devicePath, std::uint32_t baud, QString& error) {
  // The terminal's own settings file, as it writes it for its default session, naming the
  // device and the line speed; 8N1, no flow control, read and write.
  const QString directory = QDir(m_home.path()).filePath(QStringLiteral(".config/CuteCom"));
  QFile file(QDir(directory).filePath(QStringLiteral("CuteCom5.conf")));
  if (!QDir().mkpath(directory) || !file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    error = QStringLiteral("%1: %2").arg(file.fileName(), file.errorString());
    return false;
  }
  const QString text = QStringLiteral(
                           "[sessions]\n1\\BaudRate=%1\n1\\DataBits=8\n1\\Device=%2\n"
                           "1\\FlowControl=0\n1\\OpenMode=3\n1\\Parity=0\n1\\StopBits=1\n"
                           "1\\autoReconnect=true\n1\\name=Default\n1\\showCtrlCharacters=false\n"
                           "1\\showTimestamp=false\nsize=1\n")
                           .arg(baud)
                           .arg(devicePath);
  file.write(text.toUtf8());
  return file.error() == QFileDevice::NoError;
}

bool TerminalAnchor::runXdotool(const QStringList& arguments, QString* output, QString& error) {
  QProcess tool;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DISPLAY"), m_display);
  tool.setProcessEnvironment(env);
  tool.start(kXdotool, arguments);
  if (!tool.waitForFinished(kStartMs) || tool.exitCode() != 0) {
    error = QStringLiteral("xdotool %1 failed: %2")
                .arg(arguments.join(u' '), QString::fromLocal8Bit(tool.readAllStandardError()));
    return false;
  }
  if (output) *output = QString::fromLocal8Bit(tool.readAllStandardOutput()).trimmed();
  return true;
}

bool TerminalAnchor::holdsDevice() const {
  const qint64 id = m_process.processId();
  if (id <= 0 || m_process.state() != QProcess::Running) return false;
  const QDir fds(QStringLiteral("/proc/%1/fd").arg(id));
  for (const QFileInfo& fd : fds.entryInfoList(QDir::AllEntries | QDir::System)) {
    if (fd.symLinkTarget() == m_devicePath) return true;
  }
  return false;
}

bool TerminalAnchor::start(const QString& display, const QString& devicePath, std::uint32_t baud,
                           const QString& modemShim, QString& error) {
  m_display = display;
  m_devicePath = QFileInfo(devicePath).canonicalFilePath();
  if (!m_home.isValid() || !writeSettings(devicePath, baud, error)) return false;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("HOME"), m_home.path());
  env.insert(QStringLiteral("XDG_CONFIG_HOME"),
             QDir(m_home.path()).filePath(QStringLiteral(".config")));
  env.insert(QStringLiteral("DISPLAY"), display);
  env.insert(QStringLiteral("LD_PRELOAD"), modemShim);
  env.remove(QStringLiteral("QT_QPA_PLATFORM"));
  m_process.setProcessEnvironment(env);
  m_process.setStandardOutputFile(QProcess::nullDevice());
  m_process.setStandardErrorFile(QProcess::nullDevice());
  m_process.start(kTerminal, {});
  if (!m_process.waitForStarted(kStartMs)) {
    error = QStringLiteral("cutecom did not start: %1").arg(m_process.errorString());
    return false;
  }
  // Its window, then its own keys: Alt+O opens the device, Alt+X switches to hex output.
  QString window;
  if (!runXdotool(
          {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
           QStringLiteral("--pid"), QString::number(m_process.processId())},
          &window, error)) {
    return false;
  }
  window = window.section(u'\n', 0, 0);
  if (!runXdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}, nullptr,
                  error) ||
      !runXdotool({QStringLiteral("key"), QStringLiteral("alt+o")}, nullptr, error)) {
    return false;
  }
  for (int waited = 0; !holdsDevice(); waited += kLookMs) {
    if (waited >= kOpenMs) {
      error = QStringLiteral("cutecom did not open %1").arg(devicePath);
      return false;
    }
    QThread::msleep(kLookMs);
  }
  return runXdotool({QStringLiteral("key"), QStringLiteral("alt+x")}, nullptr, error);
}

}  // namespace varendal
