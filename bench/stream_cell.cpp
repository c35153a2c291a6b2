/*
 * Streams frames from a virtual sensor on a pty through the real port and receive cycle, then
 * compares what went out with what was accepted. The sensor keeps the bytes it sent, and the
 * session's signal collects accepted frames with their times; from these two come the count of
 * passing frames and the latencies. The event loop has to run meanwhile, as the waits here do.
 * Counting starts once the line is quiet, so that frames still under way are not taken for lost.
 */
#include "stream_cell.h"

#include <algorithm>

#include "acquisition_rig.h"
#include "command_frames.h"
#include "event_wait.h"
#include "frame_latency.h"
#include "line_rates.h"
#include "measurement_frame.h"
#include "process_meter.h"
#include "pty_sensor.h"
#include "qt_serial_port.h"
#include "send_watch.h"

namespace varendal {

namespace {

// Longer than any pause inside a frame or between back-to-back frames at 1200 baud.
constexpr int kQuietMs = 300;
// Leaves up to a minute for what is still queued to drain after the stream was stopped.
constexpr int kDrainDeadlineMs = 60000;

QString failed(const char* what, const QString& why) {
  return QStringLiteral("%1: %2").arg(QString::fromUtf8(what), why);
}

// The sensor sends nothing but frames, so the line is cut into them where it starts.
std::uint64_t passingFrames(const ByteBlock& line) {
  // A frame passes when the XOR over all its bytes, check byte included, is 0, as with 01, 02 and
  // 03. An incomplete frame at the end is ignored.
  std::uint64_t passing = 0;
  for (std::size_t at = 0; at + kMeasurementFrameSize <= line.size(); at += kMeasurementFrameSize)
    passing += xorOf(std::span(line).subspan(at, kMeasurementFrameSize)) == 0 ? 1 : 0;
  return passing;
}

}  // namespace

CellResult runStreamCell(std::uint32_t baud, std::uint8_t speed, const CellLimits& limits,
                         FaultKind delivery) {
  CellResult result;
  result.baud = baud;
  result.speed = speed;
  result.delivery = delivery;
  // The seed follows from the cell, 9605 for 9600 baud and speed 5, so a repeated cell gets the
  // same one.
  PtySensor sensor(SensorSettings{
      .address = kBenchAddress, .baud = baud, .seed = baud + speed, .fault = delivery});
  if (const PtyStatus s = sensor.start(); !s.ok()) {
    result.failure = failed("sensor", QString::fromStdString(s.message));
    return result;
  }
  // Has to be on before the stream starts, because frames are cut from the first byte of the line.
  sensor.keepSentBytes(true);
  SendWatch watch(sensor);

  AcquisitionRig rig(kBenchAddress);
  QtSerialPort& port = rig.port;
  ReceiveCycle& cycle = rig.cycle;
  std::vector<ReadFrame> read;
  const int streamMs =
      isCapped(baud, speed) ? std::max(limits.streamMs, limits.fullLineMs) : limits.streamMs;
  // The spare room covers frames sent while the stream is being stopped, so the vector seldom has
  // to grow while arrival times are being taken.
  read.reserve(limits.frames + 16);
  QObject::connect(&rig.session, &Session::frameAccepted, &rig.session,
                   [&](const AcceptedFrame& f) {
                     read.push_back({f.bytes, monotonicNs()});
                   });

  if (const auto failure = rig.open(QString::fromStdString(sensor.devicePath()), int(baud))) {
    result.failure = failed("port or log", *failure);
    return result;
  }
  // The speed goes first, so that continuous output starts at it.
  port.write(buildCommandFrame(kBenchAddress, speed));
  port.write(buildCommandFrame(kBenchAddress, code::kContinuousOutput));
  cycle.startPolling();
  runEventLoopUntil([&] { return sensor.framesSent() >= limits.frames; }, streamMs);

  // A single output stops the stream; its frame is the last one. The line is quiet once
  // that command was taken and no byte has gone out for a while.
  const std::uint64_t commandsBefore = sensor.commandsAccepted();
  port.write(buildCommandFrame(kBenchAddress, code::kSingleOutput));
  std::uint64_t lastBytes = sensor.bytesSent();
  std::int64_t lastChangeNs = monotonicNs();
  const bool quiet = runEventLoopUntil(
      [&] {
        const std::uint64_t bytes = sensor.bytesSent();
        if (bytes != lastBytes) {
          lastBytes = bytes;
          lastChangeNs = monotonicNs();
          return false;
        }
        // 300 ms of silence alone could be a pause before the command is taken, and bytes still
        // waiting in the port would be missing from the accepted count.
        return sensor.commandsAccepted() > commandsBefore &&
               monotonicNs() - lastChangeNs >= std::int64_t(kQuietMs) * 1'000'000 &&
               port.bytesWaiting() == 0;
      },
      kDrainDeadlineMs);
  // The counts below are still filled in, so a cell with this failure carries them too.
  if (!quiet) result.failure = QStringLiteral("the line did not go quiet");

  // The timer stops before the port closes, so no receive tick meets a closed port. The sensor
  // stops last, after its counts and bytes have been read.
  rig.timer.stop();
  port.close();
  watch.stop();
  result.sent = sensor.framesSent();
  result.accepted = cycle.counters().framesAccepted;
  result.counters = cycle.counters();
  const ByteBlock line = sensor.sentBytes();
  result.passingSent = passingFrames(line);
  result.latencyTicks = latenciesInTicks(line, read, watch);
  sensor.stop();
  return result;
}

}  // namespace varendal
