// varendal-sim: serves a virtual tilt sensor on a pseudo-terminal until told to stop.

#include <signal.h>

#include <iostream>
#include <optional>
#include <string_view>
#include <vector>

#include "pty_bus.h"
#include "pty_sensor.h"
#include "sim_options.h"

int main(int argc, char** argv) {
  using namespace varendal;
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  const ParsedSimOptions parsed = parseSimOptions(args);
  if (!parsed.ok()) {
    std::cerr << "varendal-sim: " << parsed.error << "\nTry 'varendal-sim --help'.\n";
    // Exit status 2 means bad arguments, 1 that serving could not start, and 0 a normal end.
    return 2;
  }
  if (parsed.options.help) {
    std::cout << simUsage();
    return 0;
  }
  if (parsed.options.version) {
    std::cout << "varendal-sim " VARENDAL_VERSION "\n";
    return 0;
  }

  // Blocked before the serving thread starts, so only sigwait below sees them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  for (const int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stopSignals, s);
  // Threads inherit the mask of the thread that creates them, so this has to come before either
  // start() below.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  const SimOptions& o = parsed.options;
  std::optional<PtySensor> sensor;
  std::optional<PtyBus> bus;
  PtyStatus status;
  // Exactly one of the two optionals is filled here; the code below tells by sensor being empty
  // that bus holds the server.
  if (o.busAddresses.empty()) {
    status = sensor.emplace(o.sensor, o.linkPath).start();
  } else {
    const BusSettings settings{o.busAddresses, o.sensor.baud, o.sensor.seed, o.sensor.fault,
                               std::int64_t(o.turnaroundMs) * 1000};
    status = bus.emplace(settings, o.linkPath).start();
  }
  if (!status.ok()) {
    std::cerr << "varendal-sim: " << status.message
              << "\nCheck that /dev/ptmx is usable and the --link path is writable.\n";
    return 1;
  }
  // The flush matters: a script reading the path through a pipe gets it now, while this process
  // goes on waiting.
  std::cout << (sensor ? sensor->devicePath() : bus->devicePath()) << std::endl;

  int received = 0;
  sigwait(&stopSignals, &received);
  // Stopped explicitly, which joins the serving thread and removes the link before the process
  // ends.
  if (sensor) sensor->stop();
  if (bus) bus->stop();
  return 0;
}
