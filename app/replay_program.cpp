#include "replay_program.h"

#include <QApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QLabel>
#include <QProgressDialog>
#include <QThread>
#include <cstdio>

#include "plot_window.h"
#include "stop_signals.h"
#include "system_text.h"

namespace varendal {

// What the worker hands back: the reader's verdict and, for a record, its models.
struct ReplayProgram::Loaded {
  RecordReadError error = RecordReadError::None;
  QString detail;
  QString endedEarly;
  ReplayRecord record;
};

namespace {

constexpr int kProgressSteps = 1000;

QString failureLine(const QString& path, RecordReadError error, const QString& detail) {
  if (error == RecordReadError::NotARecord) {
    return QStringLiteral(
               "varendal: %1 is not a measurement record: %2. Give a file that --record "
               "wrote.\n")
        .arg(path, detail);
  }
  return QStringLiteral("varendal: cannot read the record %1\n").arg(detail);
}

QString statusText(const ReplayRecord& record, bool endedEarly) {
  QString text = record.rows == 0 ? QStringLiteral("记录中没有数据")
                                  : QStringLiteral("已读取 %1 行").arg(record.rows);
  if (record.badRows > 0) text += QStringLiteral("，已跳过 %1 行无效数据").arg(record.badRows);
  if (record.thinned()) text += QStringLiteral("，曲线抽稀为 %1 点").arg(record.shownPoints());
  if (endedEarly) text += QStringLiteral("，文件未读完");
  return text;
}

}  // namespace

ReplayProgram::ReplayProgram(QString recordPath, QString configFile, QObject* parent)
    : QObject(parent), m_path(std::move(recordPath)), m_configFile(std::move(configFile)) {}

ReplayProgram::~ReplayProgram() {
  if (m_worker) {
    // Its last posts to this object are dropped with it.
    m_worker->wait();
    delete m_worker;
  }
}

void ReplayProgram::start() {
  if (m_worker) return;
  m_progress = std::make_unique<QProgressDialog>(
      QStringLiteral("正在读取记录：%1").arg(QFileInfo(m_path).fileName()), QString(), 0,
      kProgressSteps);
  m_progress->setWindowTitle(QStringLiteral("曲线图"));
  // Without a cancel button: the reader cannot be stopped half-way.
  m_progress->setCancelButton(nullptr);
  m_progress->setMinimumDuration(kProgressShownAfterMs);
  m_progress->setValue(0);
  const QString path = m_path;
  const std::size_t budget = m_pointBudget;
  m_worker = QThread::create([this, path, budget] {
    RecordReader reader;
    reader.onProgress(
        [this](const RecordProgress& p) {
          QMetaObject::invokeMethod(
              this, [this, p] { tellProgress(p.bytesRead, p.bytesTotal); }, Qt::QueuedConnection);
        },
        kProgressEveryRows);
    // The rows go into the models as they come; the window's thread gets only the models.
    ReplayRecordBuilder builder(budget);
    const RecordRead read = reader.scan(path, [&builder](RecordRow&& row) { builder.add(row); });
    auto loaded = std::make_shared<Loaded>();
    loaded->error = read.error;
    loaded->detail = read.detail;
    loaded->endedEarly = read.endedEarly;
    if (read.ok()) loaded->record = builder.finish(read.badRows);
    QMetaObject::invokeMethod(
        this, [this, loaded] { finish(*loaded); }, Qt::QueuedConnection);
  });
  m_worker->start();
}

void ReplayProgram::tellProgress(qint64 bytesRead, qint64 bytesTotal) {
  if (m_progress && bytesTotal > 0) {
    m_progress->setValue(static_cast<int>(bytesRead * kProgressSteps / bytesTotal));
  }
  emit progressed(bytesRead, bytesTotal);
}

void ReplayProgram::finish(Loaded& loaded) {
  m_worker->wait();
  if (loaded.error != RecordReadError::None) {
    m_progress.reset();
    emit failed(failureLine(m_path, loaded.error, loaded.detail));
    return;
  }
  m_record = std::move(loaded.record);
  m_endedEarly = loaded.endedEarly;
  showWindow();
  // Gone only once the window is up, so the program never stands without a window.
  m_progress.reset();
  if (!m_endedEarly.isEmpty()) {
    emit warned(QStringLiteral("varendal: the record was not read to its end: %1; the rows "
                               "read before are shown.\n")
                    .arg(m_endedEarly));
  }
  emit shown();
}

void ReplayProgram::showWindow() {
  const bool empty = m_record.tracks.empty();
  PlotModel& first = empty ? m_empty : *m_record.tracks.front().model;
  m_window = std::make_unique<PlotWindow>(first, m_configFile);
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  m_window->showRecord(m_record.extent.value_or(TimeRange{now, now}));
  m_window->setAddresses(m_record.addresses());
  if (!empty) m_window->setZeroKey(m_record.zeroKey(m_path, m_record.tracks.front().address));
  m_window->setWindowTitle(QStringLiteral("曲线图 - %1").arg(QFileInfo(m_path).fileName()));
  m_window->statusLabel()->setText(statusText(m_record, !m_endedEarly.isEmpty()));
  connect(m_window.get(), &PlotWindow::addressChosen, this, &ReplayProgram::showAddress);
  m_window->show();
}

void ReplayProgram::showAddress(quint8 address) {
  const ReplayTrack* track = m_record.track(address);
  if (!track || !m_window) return;
  m_window->setModel(*track->model);
  m_window->setZeroKey(m_record.zeroKey(m_path, address));
}

int runReplay(const QString& recordPath, StopSignals& stop) {
  ReplayProgram program(recordPath);
  QObject::connect(&program, &ReplayProgram::failed, &program, [](const QString& message) {
    printText(stderr, message);
    QCoreApplication::exit(ReplayProgram::kExitNotShown);
  });
  QObject::connect(&program, &ReplayProgram::warned, &program,
                   [](const QString& message) { printText(stderr, message); });
  // Nothing to save: the relative zero is kept as it is set.
  QObject::connect(&stop, &StopSignals::stopRequested, &program, [] { QCoreApplication::quit(); });
  program.start();
  return QApplication::exec();
}

}  // namespace varendal
