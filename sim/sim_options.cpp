/*
 * Turns the command line into SimOptions, or into one complaint meant for the user.
 * parseSimOptions() walks the arguments, settles the name and value of each option and passes them
 * to apply(), which checks the value and stores it. An empty string stands for success throughout.
 * Rules that involve two options are checked after the walk, so the order of the options does not
 * matter to them.
 */
#include "sim_options.h"

#include <charconv>
#include <optional>

#include "fault_kind.h"
#include "pty_device.h"

namespace varendal {

namespace {

// Accepts only text that is a number from end to end: "12x" stops early, "" and "+5" do not parse,
// and a value too large for T is an error. For an unsigned T a minus sign is refused too, so those
// callers need to check only the upper limit.
template <typename T>
std::optional<T> number(std::string_view text) {
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Each name here takes a value and needs a branch in apply(); without one, apply() would report
// success and the option would do nothing.
constexpr const char* kValueOptions[] = {"--address", "--baud", "--link",         "--seed",
                                         "--fault",   "--bus",  "--turnaround-ms"};

bool isKnown(std::string_view name) {
  for (const std::string_view known : kValueOptions)
    if (known == name) return true;
  return false;
}

// "1,2,5-8": addresses and ranges, each address once, in the given order.
std::optional<std::vector<std::uint8_t>> busList(std::string_view text) {
  std::vector<std::uint8_t> addresses;
  // Indexed by address. "5-7,6,2" gives 5, 6, 7, 2: the second 6 is dropped and the order is kept,
  // which matters because a sensor's seed follows its place in the list.
  bool seen[256] = {};
  while (true) {
    const std::string_view piece = text.substr(0, text.find(','));
    const auto dash = piece.find('-');
    // Without a dash, substr(0, npos) keeps the whole piece, and the single address becomes a
    // range of one.
    const auto low = number<unsigned>(piece.substr(0, dash));
    const auto high =
        dash == std::string_view::npos ? low : number<unsigned>(piece.substr(dash + 1));
    // This must come before the loop, since it keeps the index into seen within 255. Empty pieces
    // fail as numbers, so "", "1,,2" and "1," are all refused, and a list that is returned holds
    // at least one address.
    if (!low || !high || *low > *high || *high > 255) return std::nullopt;
    for (unsigned a = *low; a <= *high; ++a) {
      if (!seen[a]) addresses.push_back(static_cast<std::uint8_t>(a));
      seen[a] = true;
    }
    // Equal sizes mean that no comma was found, so this was the last piece. Otherwise the piece
    // and its comma are cut off: "1,2,5-8" becomes "2,5-8".
    if (piece.size() == text.size()) return addresses;
    text.remove_prefix(piece.size() + 1);
  }
}

// Applies one option with its value; gives the complaint when the value is not usable.
std::string apply(std::string_view name, std::string_view value, SimOptions& o) {
  // Each branch stores the value only after accepting it, so a refused value leaves the earlier
  // setting in place.
  if (name == "--address") {
    const auto v = number<unsigned>(value);
    if (!v || *v > 255)
      return "--address wants a number from 0 to 255, not '" + std::string(value) + "'";
    o.sensor.address = static_cast<std::uint8_t>(*v);
  } else if (name == "--baud") {
    const auto v = number<std::uint32_t>(value);
    if (!v || !isStandardBaud(*v))
      return "--baud wants a standard rate such as 9600, not '" + std::string(value) + "'";
    o.sensor.baud = *v;
  } else if (name == "--seed") {
    const auto v = number<std::uint32_t>(value);
    if (!v) return "--seed wants a number from 0 to 4294967295, not '" + std::string(value) + "'";
    o.sensor.seed = *v;
  } else if (name == "--fault") {
    const auto v = parseFaultKind(value);
    if (!v)
      return "--fault wants none, split, merged, corrupt, noise or usb-burst, not '" +
             std::string(value) + "'";
    o.sensor.fault = *v;
  } else if (name == "--bus") {
    const auto v = busList(value);
    if (!v)
      return "--bus wants addresses from 0 to 255 such as 1,2,5-8, not '" + std::string(value) +
             "'";
    o.busAddresses = *v;
  } else if (name == "--turnaround-ms") {
    const auto v = number<int>(value);
    if (!v || *v < 0 || *v > 1000)
      return "--turnaround-ms wants a number from 0 to 1000, not '" + std::string(value) + "'";
    o.turnaroundMs = *v;
  } else if (name == "--link") {
    // Reached by "--link=" or by an empty argument after --link.
    if (value.empty()) return "--link wants a path";
    o.linkPath = value;
  }
  return {};
}

}  // namespace

// Stops at the first complaint and returns the options read up to there, so they count as a whole
// only when ok() holds. Help and version merely set flags; the arguments after them must still be
// understood. When an option is repeated, the last value stands.
ParsedSimOptions parseSimOptions(std::span<const std::string_view> args) {
  ParsedSimOptions parsed;
  bool addressGiven = false;
  bool turnaroundGiven = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (arg == "--help" || arg == "-h") {
      parsed.options.help = true;
      continue;
    }
    if (arg == "--version" || arg == "-v") {
      parsed.options.version = true;
      continue;
    }
    // Values given as separate arguments are consumed along with their option further down, so
    // what arrives here is a stray word or a short option other than -h and -v.
    if (!arg.starts_with("--")) {
      parsed.error = "unexpected argument '" + std::string(arg) + "'";
      return parsed;
    }
    // The name is checked before a value is looked for, so a misspelled option at the end is
    // called unknown rather than short of a value.
    const std::string_view name = arg.substr(0, arg.find('='));
    if (!isKnown(name)) {
      parsed.error = "unknown option '" + std::string(name) + "'";
      return parsed;
    }
    std::string_view value;
    // Splits at the first '=' only, so "--link=a=b" gives the path "a=b".
    if (const auto eq = arg.find('='); eq != std::string_view::npos) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
    } else if (i + 1 < args.size()) {
      // The next argument is taken whatever it looks like, so "--turnaround-ms -1" gets as far as
      // the range check. Advancing i keeps it from being read again as an option.
      value = args[++i];
    } else {
      parsed.error = "option '" + std::string(arg) + "' wants a value";
      return parsed;
    }
    // In both forms arg is by now the bare name, which apply() and the comparisons below rely on.
    parsed.error = apply(arg, value, parsed.options);
    if (!parsed.ok()) return parsed;
    // The stored value cannot tell this: "--address 2" leaves the same settings as no --address at
    // all.
    if (arg == "--address") addressGiven = true;
    if (arg == "--turnaround-ms") turnaroundGiven = true;
  }
  // busList() never yields an empty list, so a filled one means that --bus was given. The two
  // complaints below exclude each other, and neither can overwrite the other.
  const bool bus = !parsed.options.busAddresses.empty();
  if (bus && addressGiven) parsed.error = "--address does not go with --bus, whose list names them";
  if (!bus && turnaroundGiven) parsed.error = "--turnaround-ms goes with --bus";
  return parsed;
}

// Defaults, limits and fault names are written out by hand here, so a change to SimOptions,
// apply() or the fault kinds needs one here too.
std::string simUsage() {
  return R"(Usage: varendal-sim [--address N] [--baud B] [--link PATH] [--seed S] [--fault KIND]
  or:  varendal-sim --bus LIST [--turnaround-ms T] [--baud B] [--link PATH] [--seed S] [--fault KIND]

A virtual two-axis tilt sensor (with --bus, several on one line) on a fresh
pseudo-terminal. Prints the device to open on one line, then serves until interrupted
(Ctrl+C, SIGTERM).

Options:
  --address N   the sensor's address, 0 to 255 (default 2)
  --baud B      the sensor's own line rate (default 9600); a program that sets another
                rate on the device reads garbage and its commands are not understood
  --link PATH   also make PATH a symbolic link to the device, removed on exit
  --seed S      seed for the motion, the noise and the faults (default 1)
  --fault KIND  spoil the output on purpose (default none):
                  none       every output is sent as it should be
                  split      one output in five in two pieces, with a pause of
                             at least 5 ms between
                  merged     one in five: another output follows at once, in the
                             same burst
                  corrupt    one in five: one byte changed, so a frame fails its
                             check
                  noise      one in five: 1 to 7 garbage bytes follow, after a pause
                  usb-burst  every output handed on in bursts every 16 ms, as a
                             USB adapter's latency timer does: frames arrive cut
                             anywhere, or with the start of the next
  --bus LIST    several sensors on one line instead of one, at the addresses of LIST
                (such as 1,2,5-8); each answers only commands for its own address, after
                the turnaround; when two talk at once their bytes collide into garbage.
                Sensor n of the list (from 0) uses the seed S + n
  --turnaround-ms T
                with --bus: the pause from a command's end to the answer (default 1)
  --help        show this text
  --version     show the version

The sensor starts silent. Command codes: 01..05 set the speed of continuous output to
1, 5, 10, 25 or 50 frames per second (03, 10 frames per second, at start); A0 sends one
frame; A1 sends continuously; D0 and D1 zero the x and y angle; BE zeroes both; D2
restores the factory zero; B0..BD are taken silently; F0 switches to text lines, F1 back
to 15-byte frames. An address frame gives the sensor a new address.
)";
}

}  // namespace varendal
