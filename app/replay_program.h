#pragma once

#include <QObject>
#include <QString>
#include <memory>

#include "plot_model.h"
#include "reference_store.h"
#include "replay_record.h"

class QProgressDialog;
class QThread;

namespace varendal {

class PlotWindow;
class StopSignals;

// `varendal --replay FILE`: the plot window on a record instead of a port, with no main
// window, no port and no log. The file is read and the models filled on a worker thread, so
// a big record never freezes the event loop; a dialog shows how far it got when that takes
// long. The rows go into the models as they are read, never all held, so a record of any
// size replays in bounded memory (thinned past ReplayRecordBuilder's budget). Needs a
// QApplication.
class ReplayProgram : public QObject {
  Q_OBJECT

 public:
  // A record that loads quicker shows no progress at all.
  static constexpr int kProgressShownAfterMs = 400;
  static constexpr qsizetype kProgressEveryRows = 50000;
  static constexpr int kExitNotShown = 2;

  // configFile keeps the relative zero of each record across runs.
  explicit ReplayProgram(QString recordPath, QString configFile = ReferenceStore::defaultFile(),
                         QObject* parent = nullptr);
  // Waits for a reading still under way.
  ~ReplayProgram() override;

  // The most points the models hold together (ReplayRecordBuilder::kPointBudget); before start.
  void setPointBudget(std::size_t points) { m_pointBudget = points; }
  // Begins reading; shown() or failed() tells how it ended.
  void start();

  // Null until the record is shown.
  PlotWindow* window() const { return m_window.get(); }
  const ReplayRecord& record() const { return m_record; }
  // Shows the rows of another address of the record; an address it lacks is ignored.
  void showAddress(quint8 address);

 signals:
  void progressed(qint64 bytesRead, qint64 bytesTotal);
  // The window is up with the record.
  void shown();
  // The file is no record or could not be read; message is the line for stderr.
  void failed(const QString& message);
  // The read stopped before the file's end (cut short while read); what was read is shown.
  // message is the line for stderr.
  void warned(const QString& message);

 private:
  struct Loaded;
  void tellProgress(qint64 bytesRead, qint64 bytesTotal);
  void finish(Loaded& loaded);
  void showWindow();

  QString m_path;
  QString m_configFile;
  std::size_t m_pointBudget = ReplayRecordBuilder::kPointBudget;
  QThread* m_worker = nullptr;
  std::unique_ptr<QProgressDialog> m_progress;
  ReplayRecord m_record;
  QString m_endedEarly;
  // Shown for a record without rows, so the window always has a model.
  PlotModel m_empty{1};
  std::unique_ptr<PlotWindow> m_window;
};

// Runs the replay until its window is closed or a stop signal comes: 0, or kExitNotShown
// with a line on stderr when the file cannot be shown.
int runReplay(const QString& recordPath, StopSignals& stop);

}  // namespace varendal
