#pragma once

#include <QObject>
#include <QString>

class QSocketNotifier;

namespace varendal {

// Turns SIGTERM, SIGINT and SIGHUP into a Qt signal on the event loop's thread, so that the
// program ends as by its close box (the port released, the log left whole) instead of
// dying between two writes. The handler only writes one byte into a socket pair. A signal
// that was ignored when the program started (nohup) stays ignored. One at a time.
class StopSignals : public QObject {
  Q_OBJECT

 public:
  explicit StopSignals(QObject* parent = nullptr);
  // Gives the three signals back to their default action.
  ~StopSignals() override;

  // Empty when the handlers are in place, else why not.
  QString error() const { return m_error; }

 signals:
  void stopRequested(int signalNumber);

 private:
  void readSignals();

  QSocketNotifier* m_notifier = nullptr;
  QString m_error;
};

}  // namespace varendal
