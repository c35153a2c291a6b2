// The virtual bus on a real pseudo-terminal, polled by the bus poller through the Qt port.
#include "pty_bus.h"

#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <map>

#include "bus_poller.h"
#include "qt_serial_port.h"
#include "wait_for.h"

namespace varendal {
namespace {

// The poller as the program would run it: on the Qt port, from a 1 ms timer.
struct PollerRig {
  PollerRig(const std::string& device, std::vector<std::uint8_t> addresses)
      : poller(port, {.baud = 9600, .addresses = std::move(addresses)}) {
    port.setDevicePath(QString::fromStdString(device));
    opened = port.open().ok();
    clock.start();
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [this] {
      for (BusFrame& f : poller.poll(clock.nsecsElapsed() / 1000))
        frames[f.measurement.address].push_back(std::move(f.bytes));
    });
    timer.start(1);
  }
  const AddressStats& stats(std::uint8_t address) const { return *poller.statsOf(address); }

  QtSerialPort port;
  BusPoller poller;
  bool opened = false;
  QElapsedTimer clock;
  std::map<std::uint8_t, std::vector<ByteBlock>> frames;
  QTimer timer;  // declared last: stops first
};

// Whether every frame of `part` is in `whole`, in the same order.
bool isInOrderWithin(const std::vector<ByteBlock>& part, const std::vector<ByteBlock>& whole) {
  auto at = whole.begin();
  for (const ByteBlock& b : part) {
    at = std::find(at, whole.end(), b);
    if (at == whole.end()) return false;
    ++at;
  }
  return true;
}

TEST(PtyBus, FourSensorsPolledEachCreditedWithWhatItSentAndAMutedOneComesBack) {
  const std::vector<std::uint8_t> addresses = {1, 2, 3, 4};
  PtyBus bus({.addresses = addresses, .baud = 9600, .seed = 3});
  bus.keepSentFrames(true);
  ASSERT_TRUE(bus.start().ok());
  PollerRig rig(bus.devicePath(), addresses);
  ASSERT_TRUE(rig.opened);

  const auto eachHas = [&](std::size_t n) {
    return [&, n] {
      for (const std::uint8_t a : addresses)
        if (rig.frames[a].size() < n) return false;
      return true;
    };
  };
  ASSERT_TRUE(waitFor(eachHas(10)));

  // Power off: marked after three misses, then asked only every 10th round.
  bus.mute(3, true);
  ASSERT_TRUE(waitFor([&] { return rig.stats(3).state == AddressState::NoAnswer; }));
  const std::uint64_t pollsOfOne = rig.stats(1).pollsSent;
  const std::uint64_t pollsOfThree = rig.stats(3).pollsSent;
  const std::size_t framesOfThree = rig.frames[3].size();
  ASSERT_TRUE(waitFor([&] { return rig.stats(1).pollsSent >= pollsOfOne + 40; }));
  EXPECT_LE(rig.stats(3).pollsSent - pollsOfThree, 5u);
  EXPECT_EQ(rig.frames[3].size(), framesOfThree);
  for (const std::uint8_t a : {1, 2, 4}) {
    EXPECT_EQ(rig.stats(a).state, AddressState::Normal);
    EXPECT_GE(rig.frames[a].size(), 40u);
  }

  // Power on: back at its first answer.
  bus.mute(3, false);
  ASSERT_TRUE(waitFor([&] {
    return rig.stats(3).state == AddressState::Normal && rig.frames[3].size() > framesOfThree;
  }));
  rig.timer.stop();

  for (const std::uint8_t a : addresses) {
    SCOPED_TRACE(int(a));
    const std::vector<ByteBlock> sent = bus.sentFrames(a);
    EXPECT_TRUE(isInOrderWithin(rig.frames[a], sent));
    for (const ByteBlock& f : rig.frames[a]) EXPECT_EQ(f[3], a);
  }
}

}  // namespace
}  // namespace varendal
