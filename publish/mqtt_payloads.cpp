#include "mqtt_payloads.h"

#include <charconv>
#include <cmath>

#include "measurement_frame.h"
#include "utc_time.h"

namespace varendal {

namespace {

// A JSON number with two decimals; to_chars ignores the locale.
std::string twoDecimals(double value) {
  // JSON has no form for infinity or NaN, so either becomes 0.00 and the payload still parses.
  if (!std::isfinite(value)) return "0.00";
  char text[64];
  const auto done = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 2);
  // to_chars writes no terminating zero, so the length comes from done.ptr.
  return std::string(text, done.ptr);
}

std::string timeField(std::int64_t ms) { return "{\"t\":\"" + formatUtcTime(ms) + "\""; }

}  // namespace

std::string measurementPayload(std::int64_t ms, std::int64_t run, std::uint64_t n,
                               const Measurement& m) {
  // One string, written in place: a message each frame, so no temporaries.
  std::string text;
  text.reserve(128);
  text += "{\"t\":\"";
  appendUtcTime(text, ms);
  text += "\",\"run\":";
  appendDecimal(text, run);
  text += ",\"n\":";
  appendDecimal(text, n);
  text += ",\"x\":";
  appendAngle(text, m.xCenti);
  text += ",\"y\":";
  appendAngle(text, m.yCenti);
  text += ",\"xr\":";
  appendDecimal(text, m.xRaw);
  text += ",\"yr\":";
  appendDecimal(text, m.yRaw);
  text += m.checkOk ? ",\"ok\":true}" : ",\"ok\":false}";
  return text;
}

std::string measurementPayload(std::int64_t ms, std::uint64_t n, const Measurement& m) {
  std::string text = measurementPayload(ms, 0, n, m);
  // The run passed as 0 was written as ,"run":0, which is exactly the 8 characters cut out here.
  text.erase(text.find(",\"run\":0"), 8);
  return text;
}

std::string healthPayload(std::int64_t ms, const HealthFigures& figures, std::uint64_t queued,
                          std::uint64_t dropped) {
  std::string text = timeField(ms);
  text += ",\"frames\":" + std::to_string(figures.frames);
  text += ",\"blocks_dropped\":" + std::to_string(figures.blocksDropped);
  text += ",\"bytes_dropped\":" + std::to_string(figures.bytesDropped);
  text += ",\"rate\":" + twoDecimals(figures.rate);
  text += ",\"reconnects\":" + std::to_string(figures.reconnects);
  text += ",\"queued\":" + std::to_string(queued);
  text += ",\"dropped\":" + std::to_string(dropped) + "}";
  return text;
}

std::string alarmPayload(const AlarmEvent& event) {
  std::string text = timeField(event.ms);
  text += ",\"kind\":\"" + std::string(alarmKindWord(event.kind)) + "\"";
  text += ",\"state\":\"" + std::string(alarmStateWord(event.state)) + "\"";
  // The value is held in hundredths: 51 goes out as 0.51.
  text += ",\"value\":" + formatAngle(event.valueCenti, ".") + "}";
  return text;
}

}  // namespace varendal
