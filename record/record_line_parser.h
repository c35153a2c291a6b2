#pragma once

#include <QtGlobal>

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "record_reader.h"

namespace varendal {

// Turns one line of a record file (without its line end) into a row. A record is written a
// line at a time and no field holds a line end, so whatever is wrong with a line spoils that
// line only: a quote left open, a field past kMaxFieldBytes, the wrong number of columns or a
// value that does not parse all give nullopt.
class RecordLineParser {
 public:
  static constexpr std::size_t kColumns = 9;
  // As the field stands in the file, quotes included.
  static constexpr std::size_t kMaxFieldBytes = 4096;
  // No good line is longer, so a reader need not hold more of one.
  static constexpr std::size_t kMaxLineBytes = kColumns * (kMaxFieldBytes + 1) + 1;

  std::optional<RecordRow> parse(std::string_view line);

 private:
  std::optional<qint64> timeOf(std::string_view text);
  bool split(std::string_view line);
  void unquote(std::string_view raw, std::size_t column);
  const QString& portText(std::string_view bytes);

  std::array<std::string_view, kColumns> m_fields;
  std::array<std::string, kColumns> m_unquoted;  // one per column, so the views stay valid
  std::string m_minute;  // the first 17 bytes of the last time, and that minute's ms
  qint64 m_minuteMs = 0;
  // The ports of a file are few: a row shares the text of the one before when it is the same.
  std::string m_portBytes = std::string(1, '\0');
  QString m_portText;
};

}  // namespace varendal
