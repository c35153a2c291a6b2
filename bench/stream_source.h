#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

namespace varendal {

// Where one measured program's frames come from: the device it opens, how many frames went
// onto the line so far, and a way to end the stream so that the count stands still.
class StreamSource {
 public:
  virtual ~StreamSource() = default;
  virtual QString devicePath() const = 0;
  virtual std::optional<std::uint64_t> framesSent() = 0;
  // No frame after the next few milliseconds.
  virtual void stopStream() = 0;
};

// A virtual sensor at kBenchAddress in a child process (this program's --serve-sensor BAUD).
// The bench holds the device open itself, so that it can end the stream with a single output
// as the program would, whoever else has the device open.
std::unique_ptr<StreamSource> startSensorSource(const QString& selfProgram, std::uint32_t baud,
                                                QString& error);

// A FrameFeeder on a pty of this process: more frames than one sensor sends.
std::unique_ptr<StreamSource> startFeederSource(std::uint32_t baud, int framesPerSecond,
                                                int addresses, QString& error);

}  // namespace varendal
