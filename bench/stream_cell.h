#pragma once

#include <QString>
#include <cstdint>
#include <vector>

#include "fault_kind.h"
#include "receive_cycle.h"

namespace varendal {

// How long one cell streams: until this many frames were sent or this much time passed
// (on a full line at least fullLineMs, so that its count passes the read bound more than
// once even at 1200 baud).
struct CellLimits {
  int streamMs = 20000;
  std::uint64_t frames = 1000;
  int fullLineMs = 0;
};

// One baud x speed cell: the virtual sensor streams into the real port and receive cycle.
struct CellResult {
  std::uint32_t baud = 0;
  std::uint8_t speed = 0;
  FaultKind delivery = FaultKind::None;  // UsbBurst: handed on as a USB adapter does
  std::uint64_t sent = 0;         // frames the sensor put on the line, the closing single one too
  std::uint64_t accepted = 0;     // frames the receive cycle handed on
  std::uint64_t passingSent = 0;  // of the frames sent, those whose check passes
  bool beforeBound = false;       // a full line stopped before its count reached the bound
  LinkCounters counters;
  std::vector<double> latencyTicks;  // one per accepted frame found on the line
  QString failure;                   // why the cell could not run; empty when it ran
};

// Streams at the speed until the limits, stops the stream with a single output, waits for
// the line to go quiet and counts.
CellResult runStreamCell(std::uint32_t baud, std::uint8_t speed, const CellLimits& limits,
                         FaultKind delivery = FaultKind::None);

}  // namespace varendal
