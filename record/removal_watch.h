#pragma once

#include <QtGlobal>

#include <memory>

namespace varendal {

class RemovalReports;

// Tells whether an open file may have lost its last name, without a system call per row: the
// kernel reports a change of the file's link count (inotify IN_ATTRIB) to this thread's event
// loop. It also keeps the size up to which the file surely still had a name: its size at a
// wake of the event loop after which the loop waited again without that report, since a
// removal is reported the moment it happens.
class RemovalWatch {
 public:
  RemovalWatch();
  ~RemovalWatch();
  RemovalWatch(const RemovalWatch&) = delete;
  RemovalWatch& operator=(const RemovalWatch&) = delete;

  // Watches the open fd, whose size the caller keeps in *size (it must outlive the watch).
  // False when this thread has no event loop or the system gives no watch: the caller then
  // looks before each row itself.
  bool watch(int fd, const qint64* size);
  void stop();
  bool watching() const { return m_watch >= 0; }
  // A report came since the last confirm(), or nothing watches: the caller looks with fstat.
  bool mayBeGone() const { return m_mayBeGone || m_watch < 0; }
  // The caller's look found the file still named at its current size.
  void confirm();
  // The size up to which the file surely still had a name.
  qint64 safeSize() const { return m_safe; }

 private:
  friend class RemovalReports;
  void reported();
  void awake();

  std::shared_ptr<RemovalReports> m_reports;
  int m_watch = -1;
  const qint64* m_size = nullptr;
  bool m_mayBeGone = true;
  bool m_reported = false;  // since the last wake
  qint64 m_atWake = 0;
  qint64 m_safe = 0;
};

}  // namespace varendal
