#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "measurement_frame.h"
#include "utc_time.h"  // formatUtcTime, parseUtcTime: the record's time form

namespace varendal {

// The header rows of the record and of its events file.
inline constexpr std::string_view kRecordHeader =
    "time_utc,port,address,x_deg,y_deg,x_raw,y_raw,check,n\n";
inline constexpr std::string_view kEventsHeader = "time_utc,event,detail\n";

// What the events file tells, each with its word in the event column.
enum class RecordEvent {
  Start,          // program start
  End,            // program end
  Opened,         // port opened, detail the device
  Closed,         // port closed by the operator
  Lost,           // device vanished while open
  Reconnected,    // the same device opened again by itself
  Command,        // command sent, detail its code in hex
  LogFailed,      // a line of the measurement log could not be written
  RecordFailed,   // a row or event of the record could not be written
  RowsLost,       // detail how many rows could not be written
  Alarm,          // an alarm raised or cleared, detail its address, kind, state and value
  Reference,      // the plot's relative zero set or cleared, detail "set x=… y=…" or "cleared"
  QueueFailed,    // the broker's disk queue failed (a write or a sync), detail what and the way on
  BrokerRefused,  // another live run of the station holds the broker, detail which
  Reload,         // the station file read again, detail what changed or why nothing did
  Removed,        // an old record file removed by the retention, detail its name, size and why
};

std::string_view eventWord(RecordEvent kind);

// A field as it stands, or in double quotes with inner quotes doubled when it holds a comma,
// a quote, CR or LF.
std::string csvField(std::string_view text);

// One row of the record (UTF-8, "." as decimal mark, LF at the end).
std::string formatRecordRow(std::int64_t ms, std::string_view port, const Measurement& m,
                            std::uint64_t n);
// The same row appended to out, so that a writer can keep one buffer for all its rows.
void appendRecordRow(std::string& out, std::int64_t ms, std::string_view port, const Measurement& m,
                     std::uint64_t n);
std::string formatEventRow(std::int64_t ms, RecordEvent kind, std::string_view detail);

// The detail of a command event: the code as two upper-case hex digits, "A1".
std::string commandDetail(std::uint8_t code);

}  // namespace varendal
