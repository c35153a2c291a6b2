#pragma once

#include <sys/types.h>
#include <QString>

#include <optional>
#include <string>
#include <string_view>

#include "file_syncer.h"
#include "removal_watch.h"

namespace varendal {

// One file of the record, open for appending. It is always made new, so a file that this
// object did not make is never written; each row goes to the system in one write, and a row
// written only in part is cut off again. Syncs are handed to the syncer, which also makes a
// new file's name durable in its folder. Its removal is watched through the event loop of the
// thread that opened it. Failures are the system's error numbers.
class RecordFile {
 public:
  // The syncer must outlive the file.
  explicit RecordFile(FileSyncer& syncer) : m_syncer(syncer) {}
  ~RecordFile();
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  // Makes path as a new file holding header; EEXIST when the name is taken. A file that
  // cannot take its header is removed again; one that can is followed by a sync of its folder.
  std::optional<int> create(const QString& path, std::string_view header);
  // Opens the file again when its path still names the file this object made.
  std::optional<int> reopen();
  // False when the open file was removed from its directory. Looks with fstat only when the
  // watch reported a change (or cannot watch), or when look is set.
  bool stillThere(bool look = false);
  // What the file took since it surely still had a name: whole rows, read back from the open
  // descriptor, for a file that is gone.
  std::string rowsSinceNamed();
  std::optional<int> append(std::string_view bytes);
  // Asks the syncer to hand what was written since the last sync to the disk; nothing to do
  // is no request. Fails only when the request cannot be made; the sync's own failure comes
  // from the syncer.
  std::optional<int> sync();
  // Asks for a sync, then closes; the file stays known for reopen.
  std::optional<int> close();
  // Closes and forgets the file: the next one is made new.
  void forget();

  bool isOpen() const { return m_fd >= 0; }
  bool hasFile() const { return !m_path.isEmpty(); }
  bool dirty() const { return m_dirty; }
  qint64 size() const { return m_size; }
  const QString& path() const { return m_path; }
  // Syncs asked for so far.
  quint64 syncCount() const { return m_syncCount; }

 private:
  void syncFolder();

  FileSyncer& m_syncer;
  int m_fd = -1;
  QString m_path;
  dev_t m_device = 0;
  ino_t m_inode = 0;
  qint64 m_size = 0;
  qint64 m_headerBytes = 0;  // of a file this object made
  RemovalWatch m_watch;
  bool m_dirty = false;
  quint64 m_syncCount = 0;
};

// "<path>: <the system's message>".
QString fileFailureText(const QString& path, int error);

}  // namespace varendal
