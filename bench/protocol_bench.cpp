// Decoding and building frames, against what the fastest line can carry: at 38400 baud
// 10 bits a byte give 3840 bytes, 256 frames of 15 bytes a second.
#include <benchmark/benchmark.h>

#include <array>

#include "command_frames.h"
#include "measurement_frame.h"

namespace varendal {
namespace {

constexpr double kFastestLineFramesPerSecond = 38400.0 / 10.0 / kMeasurementFrameSize;

// Both counters are rates, so the library divides them by the measured time. The second divides by
// the line's 256 frames a second first: 2,560,000 iterations in one second show as 10000, and 1
// would mean the code just keeps pace with the line.
void reportAgainstLine(benchmark::State& state) {
  state.counters["frames_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["x_fastest_line"] =
      benchmark::Counter(static_cast<double>(state.iterations()) / kFastestLineFramesPerSecond,
                         benchmark::Counter::kIsRate);
}

void DecodeAndFormatFrame(benchmark::State& state) {
  std::array<std::uint8_t, kMeasurementFrameSize> frame{0xAA, 0xAA, 0x0F, 0x02, 0xA1, 0x80, 0x10,
                                                        0x7F, 0xF0, 0x04, 0xD2, 0xFB, 0x2E, 0x00};
  // The literal fills the first 14 bytes; the last one is their XOR, set before the loop so that
  // building the frame is not timed.
  frame[14] = xorOf(std::span(frame).first(14));
  for (auto _ : state) {
    const Measurement m = decodeMeasurement(frame);
    std::string hex = hexDump(frame);
    std::string x = formatAngle(m.xCenti, ".");
    std::string y = formatAngle(m.yCenti, ".");
    // Keeps the compiler from dropping work whose result nobody reads.
    benchmark::DoNotOptimize(hex);
    benchmark::DoNotOptimize(x);
    benchmark::DoNotOptimize(y);
    benchmark::DoNotOptimize(verdictText(m.checkOk));
  }
  reportAgainstLine(state);
}
BENCHMARK(DecodeAndFormatFrame);

void BuildCommandFrame(benchmark::State& state) {
  std::uint8_t address = 0;
  for (auto _ : state) {
    // The 8-bit address wraps from 255 to 0, so the input changes with each pass.
    ByteBlock frame = buildCommandFrame(address++, code::kContinuousOutput);
    benchmark::DoNotOptimize(frame);
  }
  reportAgainstLine(state);
}
BENCHMARK(BuildCommandFrame);

}  // namespace
}  // namespace varendal

BENCHMARK_MAIN();
