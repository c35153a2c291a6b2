#include "handover_spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <charconv>

#include "segment_reader.h"
#include "system_text.h"

namespace varendal {

namespace {

template <typename T>
std::optional<T> numberAfter(std::string_view text, std::string_view label) {
  const std::size_t at = text.find(label);
  if (at == std::string_view::npos) return std::nullopt;
  const char* begin = text.data() + at + label.size();
  T value{};
  const auto [end, ec] = std::from_chars(begin, text.data() + text.size(), value);
  if (ec != std::errc() || end == begin) return std::nullopt;
  return value;
}

}  // namespace

std::optional<MeasurementKey> measurementKeyOf(std::string_view payload) {
  const auto run = numberAfter<std::int64_t>(payload, "\"run\":");
  const auto n = numberAfter<std::uint64_t>(payload, "\"n\":");
  if (!run || !n) return std::nullopt;
  return MeasurementKey{*run, *n};
}

HandoverSpool::~HandoverSpool() {
  for (const int fd : m_fds)
    if (fd >= 0) ::close(fd);
}

QString HandoverSpool::open(const QString& directory) {
  for (int i = 0; i < 2; ++i) {
    m_paths[i] = QDir(directory).filePath(QStringLiteral("handover-%1").arg(i + 1));
    m_fds[i] = ::open(QFile::encodeName(m_paths[i]).constData(),
                      O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (m_fds[i] < 0) {
      return QStringLiteral("queue file \"%1\": %2").arg(m_paths[i], systemMessage(errno));
    }
    const off_t size = ::lseek(m_fds[i], 0, SEEK_END);
    m_bytes[i] = size > 0 ? size : 0;
    m_emptied[i] = m_bytes[i] == 0;
  }
  return {};
}

std::vector<QueuedMessage> HandoverSpool::leftovers() const {
  std::vector<std::pair<MeasurementKey, QueuedMessage>> found;
  for (const QString& path : m_paths) {
    SegmentReader reader;
    if (!reader.open(path)) continue;
    while (std::optional<QueuedMessage> message = reader.next()) {
      if (const auto key = measurementKeyOf(message->payload))
        found.emplace_back(*key, std::move(*message));
    }
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<QueuedMessage> messages;
  for (auto& [key, message] : found) messages.push_back(std::move(message));
  return messages;
}

void HandoverSpool::clear() {
  for (int i = 0; i < 2; ++i) empty(i);
  m_active = 0;
}

bool HandoverSpool::write(std::string_view topic, std::string_view payload, std::uint64_t n) {
  const int fd = m_fds[m_active];
  if (fd < 0) return false;
  encodeQueueRecordInto(m_record, n, topic, payload, 1, false);
  // One write: a record cut by the kill is passed over by the reader.
  const ssize_t written = ::write(fd, m_record.data(), m_record.size());
  if (written > 0) {
    m_bytes[m_active] += written;
    m_emptied[m_active] = false;
  }
  return written == ssize_t(m_record.size());
}

int HandoverSpool::switchIfLarge() {
  const int other = 1 - m_active;
  if (m_bytes[m_active] < kSwitchBytes || !m_emptied[other]) return -1;
  const int retired = m_active;
  m_active = other;
  return retired;
}

void HandoverSpool::empty(int file) {
  if (file < 0 || m_fds[file] < 0) return;
  if (::ftruncate(m_fds[file], 0) == 0) {
    m_bytes[file] = 0;
    m_emptied[file] = true;
  }
}

}  // namespace varendal
