#include "record_reader.h"

#include <sys/stat.h>
#include <QFile>

#include <array>
#include <charconv>
#include <optional>
#include <string>

#include "record_csv.h"

namespace varendal {

namespace {

constexpr std::size_t kColumns = 9;

template <typename T>
std::optional<T> wholeNumber(std::string_view text, T low, T high) {
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) {
    return std::nullopt;
  }
  return value;
}

// "-327.68" -> -32768: the form formatAngle gives, with "." as mark.
std::optional<std::int32_t> centiOf(std::string_view text) {
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) text.remove_prefix(1);
  const std::size_t dot = text.find('.');
  if (dot == 0 || dot == std::string_view::npos || text.size() - dot != 3) return std::nullopt;
  const auto whole = wholeNumber<std::int32_t>(text.substr(0, dot), 0, 327);
  const auto fraction = wholeNumber<std::int32_t>(text.substr(dot + 1), 0, 99);
  if (!whole || !fraction) return std::nullopt;
  const std::int32_t centi = (*whole * 100 + *fraction) * (negative ? -1 : 1);
  if (centi < -32768 || centi > 32767) return std::nullopt;
  return centi;
}

// Splits rows into fields, unquoting where needed; a row ends at an LF outside quotes.
class RowSplitter {
 public:
  explicit RowSplitter(std::string_view bytes) : m_bytes(bytes) {}

  bool atEnd() const { return m_at >= m_bytes.size(); }
  std::size_t at() const { return m_at; }
  void skipTo(std::size_t at) { m_at = at; }

  // The fields of the next row; false when it holds more than kColumns or a broken quote.
  // count tells how many fields it had.
  bool next(std::array<std::string_view, kColumns>& fields, std::size_t& count) {
    count = 0;
    bool well = true;
    while (true) {
      std::string_view field;
      bool rowEnds = false;
      if (m_at < m_bytes.size() && m_bytes[m_at] == '"') {
        if (!quoted(m_unquoted[count % kColumns], field, rowEnds)) {
          skipLine();
          return false;
        }
      } else {
        const std::size_t start = m_at;
        while (m_at < m_bytes.size() && m_bytes[m_at] != ',' && m_bytes[m_at] != '\n') ++m_at;
        field = m_bytes.substr(start, m_at - start);
        rowEnds = m_at >= m_bytes.size() || m_bytes[m_at] == '\n';
        ++m_at;
        if (rowEnds && field.ends_with('\r')) field.remove_suffix(1);
      }
      if (count < kColumns) {
        fields[count] = field;
      } else {
        well = false;
      }
      ++count;
      if (rowEnds) return well;
    }
  }

 private:
  // A quoted field, unquoted into text; the field views it.
  bool quoted(std::string& text, std::string_view& field, bool& rowEnds) {
    text.clear();
    ++m_at;
    while (true) {
      if (m_at >= m_bytes.size()) return false;
      const char c = m_bytes[m_at++];
      if (c != '"') {
        text += c;
        continue;
      }
      if (m_at < m_bytes.size() && m_bytes[m_at] == '"') {
        text += '"';
        ++m_at;
        continue;
      }
      break;
    }
    std::size_t end = m_at;
    if (end < m_bytes.size() && m_bytes[end] == '\r') ++end;
    if (end < m_bytes.size() && m_bytes[end] != ',' && m_bytes[end] != '\n') return false;
    rowEnds = end >= m_bytes.size() || m_bytes[end] == '\n';
    if (!rowEnds && end != m_at) return false;  // CR before a comma
    m_at = end + 1;
    field = text;
    return true;
  }

  void skipLine() {
    const std::size_t lf = m_bytes.find('\n', m_at);
    m_at = lf == std::string_view::npos ? m_bytes.size() : lf + 1;
  }

  std::string_view m_bytes;
  std::size_t m_at = 0;
  std::array<std::string, kColumns> m_unquoted;  // one per column, so views stay valid
};

// The ports of a file are few; each row shares the text of the one before when it is the same.
class PortTexts {
 public:
  const QString& of(std::string_view bytes) {
    if (bytes != m_bytes) {
      m_bytes.assign(bytes);
      m_text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    }
    return m_text;
  }

 private:
  std::string m_bytes = std::string(1, '\0');
  QString m_text;
};

std::optional<RecordRow> rowOf(const std::array<std::string_view, kColumns>& f, PortTexts& ports) {
  const auto ms = parseUtcTime(f[0]);
  const auto address = wholeNumber<int>(f[2], 0, 255);
  const auto x = centiOf(f[3]);
  const auto y = centiOf(f[4]);
  const auto xRaw = wholeNumber<std::int32_t>(f[5], 0, 65535);
  const auto yRaw = wholeNumber<std::int32_t>(f[6], 0, 65535);
  const auto n = wholeNumber<std::uint64_t>(f[8], 1, UINT64_MAX);
  const bool ok = f[7] == "ok";
  if (!ms || !address || !x || !y || !xRaw || !yRaw || !n || (!ok && f[7] != "bad")) {
    return std::nullopt;
  }
  RecordRow row;
  row.ms = *ms;
  row.port = ports.of(f[1]);
  row.measurement = {static_cast<std::uint8_t>(*address), *xRaw, *yRaw, *x, *y, ok};
  row.n = *n;
  return row;
}

}  // namespace

void RecordReader::onProgress(std::function<void(const RecordProgress&)> progress,
                              qsizetype every) {
  m_progress = std::move(progress);
  m_every = every > 0 ? every : kDefaultProgressEvery;
}

RecordRead RecordReader::read(const QString& path) const {
  RecordRead result;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    result.error = RecordReadError::CannotRead;
    result.detail = QStringLiteral("%1: %2").arg(path, file.errorString());
    return result;
  }
  // A pipe or a device would never end or not map.
  struct stat st {};
  if (::fstat(file.handle(), &st) != 0 || !S_ISREG(st.st_mode)) {
    result.error = RecordReadError::CannotRead;
    result.detail = QStringLiteral("%1: not a regular file").arg(path);
    return result;
  }
  if (file.size() == 0) return parse({});
  if (const uchar* mapped = file.map(0, file.size())) {
    return parse({reinterpret_cast<const char*>(mapped), static_cast<std::size_t>(file.size())});
  }
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) {
    result.error = RecordReadError::CannotRead;
    result.detail = QStringLiteral("%1: %2").arg(path, file.errorString());
    return result;
  }
  return parse({bytes.constData(), static_cast<std::size_t>(bytes.size())});
}

RecordRead RecordReader::parse(std::string_view bytes) const {
  RecordRead result;
  const std::string_view whole = bytes;
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  const std::size_t lf = bytes.find('\n');
  std::string_view header = bytes.substr(0, lf);
  if (header.ends_with('\r')) header.remove_suffix(1);
  if (header != kRecordHeader.substr(0, kRecordHeader.size() - 1)) {
    result.error = RecordReadError::NotARecord;
    result.detail = QStringLiteral("the first line is not the record's header \"%1\"")
                        .arg(QString::fromUtf8(kRecordHeader.data(),
                                               static_cast<qsizetype>(kRecordHeader.size() - 1)));
    return result;
  }
  const std::size_t offset = whole.size() - bytes.size();
  RowSplitter splitter(whole);
  splitter.skipTo(lf == std::string_view::npos ? whole.size() : offset + lf + 1);
  result.rows.reserve(whole.size() / 56);
  PortTexts ports;
  std::array<std::string_view, kColumns> fields;
  std::size_t count = 0;
  qsizetype seen = 0;
  const auto tell = [&] {
    if (m_progress) {
      m_progress({seen,
                  static_cast<qint64>(splitter.at() < whole.size() ? splitter.at() : whole.size()),
                  static_cast<qint64>(whole.size())});
    }
  };
  while (!splitter.atEnd()) {
    std::optional<RecordRow> row;
    if (splitter.next(fields, count) && count == kColumns) row = rowOf(fields, ports);
    if (row) {
      result.rows.push_back(std::move(*row));
    } else {
      ++result.badRows;
    }
    if (++seen % m_every == 0) tell();
  }
  tell();
  return result;
}

}  // namespace varendal
