#include "record_csv.h"

#include <cstdio>

namespace varendal {

std::string_view eventWord(RecordEvent kind) {
  switch (kind) {
    case RecordEvent::Start:
      return "start";
    case RecordEvent::End:
      return "end";
    case RecordEvent::Opened:
      return "opened";
    case RecordEvent::Closed:
      return "closed";
    case RecordEvent::Lost:
      return "lost";
    case RecordEvent::Reconnected:
      return "reconnected";
    case RecordEvent::Command:
      return "command";
    case RecordEvent::LogFailed:
      return "log_failed";
    case RecordEvent::RecordFailed:
      return "record_failed";
    case RecordEvent::RowsLost:
      return "rows_lost";
    case RecordEvent::Alarm:
      return "alarm";
    case RecordEvent::Reference:
      return "reference";
    case RecordEvent::Reload:
      return "reload";
    case RecordEvent::QueueFailed:
      return "queue_failed";
    case RecordEvent::BrokerRefused:
      return "broker_refused";
    case RecordEvent::Removed:
      return "removed";
  }
  return "unknown";
}

std::string csvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string quoted = "\"";
  for (const char c : text) {
    // The extra quote goes in before the one copied below: a"b becomes "a""b".
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

std::string formatRecordRow(std::int64_t ms, std::string_view port, const Measurement& m,
                            std::uint64_t n) {
  std::string row;
  row.reserve(96 + port.size());
  appendRecordRow(row, ms, port, m, n);
  return row;
}

void appendRecordRow(std::string& row, std::int64_t ms, std::string_view port, const Measurement& m,
                     std::uint64_t n) {
  // The numbers are written in place: a row is made for every frame.
  appendUtcTime(row, ms);
  row += ',';
  if (port.find_first_of(",\"\r\n") == std::string_view::npos) {
    row += port;
  } else {
    row += csvField(port);
  }
  row += ',';
  appendDecimal(row, unsigned(m.address));
  row += ',';
  appendAngle(row, m.xCenti);
  row += ',';
  appendAngle(row, m.yCenti);
  row += ',';
  appendDecimal(row, m.xRaw);
  row += ',';
  appendDecimal(row, m.yRaw);
  row += m.checkOk ? ",ok," : ",bad,";
  appendDecimal(row, n);
  row += '\n';
}

std::string formatEventRow(std::int64_t ms, RecordEvent kind, std::string_view detail) {
  std::string row;
  appendUtcTime(row, ms);
  row += ',';
  row += eventWord(kind);
  row += ',';
  row += csvField(detail);
  row += '\n';
  return row;
}

std::string commandDetail(std::uint8_t code) {
  // Two digits and the terminating zero: a byte ends at FF, so nothing is cut.
  char text[3];
  std::snprintf(text, sizeof text, "%02X", unsigned(code));
  return text;
}

}  // namespace varendal
