#include "record_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QFile>

#include <cerrno>
#include <optional>
#include <string>

#include "record_csv.h"
#include "record_line_parser.h"
#include "system_text.h"

namespace varendal {

namespace {

// Big enough that the calls cost nothing beside the parsing, small beside any record.
constexpr std::size_t kChunkBytes = std::size_t(256) << 10;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Cuts the bytes fed to it into lines, whatever the chunks, and hands each line on: the first
// to the header check, the rest to the line parser. A line is held across chunks only up to
// the longest a good line can be; a longer one is counted bad without being held.
class LineScan {
 public:
  LineScan(RecordRead& result, const RecordReader::RowSink& sink,
           const std::function<void(const RecordProgress&)>& progress, qsizetype every,
           qint64 total)
      : m_result(result), m_sink(sink), m_progress(progress), m_every(every), m_total(total) {}

  bool refused() const { return !m_result.ok(); }

  void feed(std::string_view chunk) {
    std::size_t at = 0;
    while (at < chunk.size() && !refused()) {
      const std::size_t lf = chunk.find('\n', at);
      if (lf == std::string_view::npos) {
        hold(chunk.substr(at));
        break;
      }
      const std::string_view piece = chunk.substr(at, lf - at);
      const qint64 end = m_fed + static_cast<qint64>(lf + 1);
      if (m_held.empty() && !m_overlong) {
        line(piece, end);
      } else {
        hold(piece);
        heldLine(end);
      }
      at = lf + 1;
    }
    m_fed += static_cast<qint64>(chunk.size());
  }

  // The last line, which has no line end; whole is false when the read stopped early, so the
  // line is only the first part of a row.
  void finish(bool whole) {
    if (!refused() && (m_overlong || !m_held.empty() || m_first)) {
      if (whole || m_first) {
        heldLine(m_fed);
      } else {
        m_held.clear();
        ++m_result.badRows;
        ++m_seen;
      }
    }
    if (!refused()) tell(m_fed);
  }

 private:
  void hold(std::string_view piece) {
    if (m_overlong) return;
    if (m_held.size() + piece.size() > RecordLineParser::kMaxLineBytes + kByteOrderMark.size()) {
      m_overlong = true;
      std::string().swap(m_held);
      return;
    }
    m_held.append(piece);
  }

  void heldLine(qint64 end) {
    if (m_overlong) {
      m_overlong = false;
      if (m_first)
        refuse();
      else
        badLine(end);
    } else {
      line(m_held, end);
    }
    m_held.clear();
  }

  void line(std::string_view text, qint64 end) {
    if (m_first) {
      m_first = false;
      if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
      if (text.ends_with('\r')) text.remove_suffix(1);
      if (text != kRecordHeader.substr(0, kRecordHeader.size() - 1)) refuse();
      return;
    }
    if (std::optional<RecordRow> row = m_parser.parse(text)) {
      m_sink(std::move(*row));
      if (++m_seen % m_every == 0) tell(end);
    } else {
      badLine(end);
    }
  }

  void badLine(qint64 end) {
    ++m_result.badRows;
    if (++m_seen % m_every == 0) tell(end);
  }

  void refuse() {
    m_first = false;
    m_result.error = RecordReadError::NotARecord;
    m_result.detail = QStringLiteral("the first line is not the record's header \"%1\"")
                          .arg(QString::fromUtf8(kRecordHeader.data(),
                                                 static_cast<qsizetype>(kRecordHeader.size() - 1)));
  }

  void tell(qint64 end) const {
    if (m_progress) m_progress({m_seen, end, m_total});
  }

  RecordRead& m_result;
  const RecordReader::RowSink& m_sink;
  const std::function<void(const RecordProgress&)>& m_progress;
  const qsizetype m_every;
  const qint64 m_total;
  RecordLineParser m_parser;
  std::string m_held;  // the start of a line the chunk ended in
  bool m_overlong = false;
  bool m_first = true;
  qint64 m_fed = 0;
  qsizetype m_seen = 0;
};

RecordRead cannotRead(const QString& path, const QString& why) {
  RecordRead result;
  result.error = RecordReadError::CannotRead;
  result.detail = QStringLiteral("%1: %2").arg(path, why);
  return result;
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : m_fd(fd) {}
  ~Descriptor() {
    if (m_fd >= 0) ::close(m_fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int fd() const { return m_fd; }

 private:
  int m_fd;
};

}  // namespace

void RecordReader::onProgress(std::function<void(const RecordProgress&)> progress,
                              qsizetype every) {
  m_progress = std::move(progress);
  m_every = every > 0 ? every : kDefaultProgressEvery;
}

RecordRead RecordReader::read(const QString& path) const {
  std::vector<RecordRow> rows;
  RecordRead result = scan(path, [&rows](RecordRow&& row) { rows.push_back(std::move(row)); });
  result.rows = std::move(rows);
  return result;
}

RecordRead RecordReader::scan(const QString& path, const RowSink& sink) const {
  // Not blocking, so that a pipe without a writer is refused instead of waited for in open.
  const Descriptor file(
      ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (file.fd() < 0) return cannotRead(path, systemMessage(errno));
  struct stat st {};
  if (::fstat(file.fd(), &st) != 0) return cannotRead(path, systemMessage(errno));
  // A pipe or a device might never end.
  if (!S_ISREG(st.st_mode)) return cannotRead(path, QStringLiteral("not a regular file"));
  const int flags = ::fcntl(file.fd(), F_GETFL);
  if (flags >= 0) (void)::fcntl(file.fd(), F_SETFL, flags & ~O_NONBLOCK);

  RecordRead result;
  const qint64 total = st.st_size;
  LineScan lines(result, sink, m_progress, m_every, total);
  std::string buffer(kChunkBytes, '\0');
  qint64 done = 0;
  // Up to the size it had when opened: a record still being written is shown as it was then.
  while (done < total && !lines.refused()) {
    const auto want = static_cast<std::size_t>(std::min<qint64>(total - done, kChunkBytes));
    const ssize_t n = ::read(file.fd(), buffer.data(), want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result.endedEarly = QStringLiteral("%1: %2, at byte %3 of %4")
                              .arg(path, systemMessage(errno))
                              .arg(done)
                              .arg(total);
      break;
    }
    if (n == 0) {
      result.endedEarly = QStringLiteral("%1: cut short while being read, at byte %2 of %3")
                              .arg(path)
                              .arg(done)
                              .arg(total);
      break;
    }
    lines.feed({buffer.data(), static_cast<std::size_t>(n)});
    done += n;
  }
  lines.finish(result.endedEarly.isEmpty());
  return result;
}

RecordRead RecordReader::parse(std::string_view bytes) const {
  RecordRead result;
  std::vector<RecordRow> rows;
  const RowSink sink = [&rows](RecordRow&& row) { rows.push_back(std::move(row)); };
  LineScan lines(result, sink, m_progress, m_every, static_cast<qint64>(bytes.size()));
  lines.feed(bytes);
  lines.finish(true);
  result.rows = std::move(rows);
  return result;
}

}  // namespace varendal
