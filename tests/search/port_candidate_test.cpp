#include "port_candidate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varendal {
namespace {

// One call and its outcome: the first two data fields are the inputs, and candidates lists the
// expected result in order.
struct CandidateCase {
  const char* name;
  QStringList systemPorts;
  QMap<int, QString> portMap;
  std::vector<std::pair<const char*, const char*>> candidates;  // port text, device
};

const QStringList kSystem = {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyUSB0"};

// By default number n stands for /dev/ttyS(n-1), so ttyS10 gets 11 and sorts after ttyS2 with 3,
// where sorting as text would put 11 first. A map entry overrides the default: with 1 mapped to
// /dev/pts/4, ttyS0 has no number left and goes by its path. Candidates with a number come before
// those that go by path.
const CandidateCase kCases[] = {
    {"system ports by their default numbers, others by path",
     kSystem,
     {},
     {{"1", "/dev/ttyS0"}, {"2", "/dev/ttyS1"}, {"/dev/ttyUSB0", "/dev/ttyUSB0"}}},
    {"a mapped number names a listed device once",
     kSystem,
     {{3, "/dev/ttyUSB0"}},
     {{"1", "/dev/ttyS0"}, {"2", "/dev/ttyS1"}, {"3", "/dev/ttyUSB0"}}},
    {"a number mapped elsewhere no longer reaches its default device",
     kSystem,
     {{1, "/dev/pts/4"}},
     {{"1", "/dev/pts/4"},
      {"2", "/dev/ttyS1"},
      {"/dev/ttyS0", "/dev/ttyS0"},
      {"/dev/ttyUSB0", "/dev/ttyUSB0"}}},
    {"a default device mapped to another number",
     {"/dev/ttyS0", "/dev/ttyS1"},
     {{2, "/dev/ttyS0"}},
     {{"2", "/dev/ttyS0"}, {"/dev/ttyS1", "/dev/ttyS1"}}},
    {"a bare mapped name lives under /dev", {}, {{5, "ttyACM0"}}, {{"5", "/dev/ttyACM0"}}},
    {"port 0 selects no device, so its entry goes by path",
     {},
     {{0, "/dev/pts/9"}},
     {{"/dev/pts/9", "/dev/pts/9"}}},
    {"numbers sort as numbers",
     {"/dev/ttyS10", "/dev/ttyS2"},
     {},
     {{"3", "/dev/ttyS2"}, {"11", "/dev/ttyS10"}}},
    {"one device mapped twice keeps the lower number",
     {},
     {{4, "/dev/pts/2"}, {7, "/dev/pts/2"}},
     {{"4", "/dev/pts/2"}}},
};

TEST(PortCandidate, EachDeviceOnceWithTheTextThatSelectsIt) {
  for (const CandidateCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // Both sides become std::string pairs, which GoogleTest prints readably when they differ.
    // Comparing whole vectors also catches a wrong order, a missing candidate or an extra one.
    std::vector<std::pair<std::string, std::string>> got;
    for (const PortCandidate& p : portCandidates(c.systemPorts, c.portMap)) {
      got.emplace_back(p.portText.toStdString(), p.devicePath.toStdString());
    }
    std::vector<std::pair<std::string, std::string>> expected;
    for (const auto& [text, path] : c.candidates) expected.emplace_back(text, path);
    EXPECT_EQ(got, expected);
  }
}

// Two names of one device, as the binding tells them by the device's identity.
bool sameAdapter(const QString& a, const QString& b) {
  // Resolves the known aliases to one path each. A path without an alias stands for itself, so two
  // such names match only when they are equal as text.
  const auto device = [](const QString& path) {
    if (path == "/dev/serial/by-id/usb-adapter" || path == "/dev/adapter-link") {
      return QStringLiteral("/dev/ttyUSB0");
    }
    if (path == "/dev/serial0") return QStringLiteral("/dev/ttyS0");
    return path;
  };
  return device(a) == device(b);
}

// The paths differ as text here, so merging them depends on the sameAdapter argument. With
// /dev/serial0 mapped to 4, ttyS0 is the same device and loses its default number 1, leaving "4"
// as its only entry.
TEST(PortCandidate, OneDeviceUnderTwoNamesIsOneCandidate) {
  // A mapped name wins over the listed one, and between two mapped names the lower number wins: 5
  // and 6 both reach ttyUSB0, so 5 stays. Where the map is silent, the name listed first is kept.
  const CandidateCase cases[] = {
      {"a mapped link to a listed device keeps the mapped name and number",
       kSystem,
       {{3, "/dev/serial/by-id/usb-adapter"}},
       {{"1", "/dev/ttyS0"}, {"2", "/dev/ttyS1"}, {"3", "/dev/serial/by-id/usb-adapter"}}},
      {"a link to the first port mapped to another number",
       kSystem,
       {{4, "/dev/serial0"}},
       {{"2", "/dev/ttyS1"}, {"4", "/dev/serial0"}, {"/dev/ttyUSB0", "/dev/ttyUSB0"}}},
      {"two names mapped to one device keep the lower number",
       {},
       {{5, "/dev/adapter-link"}, {6, "/dev/serial/by-id/usb-adapter"}},
       {{"5", "/dev/adapter-link"}}},
      {"one device listed under two names",
       {"/dev/ttyUSB0", "/dev/adapter-link"},
       {},
       {{"/dev/ttyUSB0", "/dev/ttyUSB0"}}},
  };
  for (const CandidateCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<std::string, std::string>> got;
    for (const PortCandidate& p : portCandidates(c.systemPorts, c.portMap, sameAdapter)) {
      got.emplace_back(p.portText.toStdString(), p.devicePath.toStdString());
    }
    std::vector<std::pair<std::string, std::string>> expected;
    for (const auto& [text, path] : c.candidates) expected.emplace_back(text, path);
    EXPECT_EQ(got, expected);
  }
}

// The name that survives a replug, as the binding finds it under /dev/serial/by-id.
QString stableName(const QString& path) {
  // Three outcomes are covered: a different lasting name, an empty string for a device that has
  // none, and the unchanged path for the rest.
  if (path == "/dev/ttyUSB0") return QStringLiteral("/dev/serial/by-id/usb-adapter");
  if (path == "/dev/ttyACM0") return QString();  // none: the path stays
  return path;
}

// The lasting name replaces the path in both fields of a listed device without a number, so the
// text that selects it also survives a replug. A device with a number, such as ttyS0 with 1, keeps
// that number as its text.
TEST(PortCandidate, ListedDeviceGoesByItsStableName) {
  // In the second row ttyUSB0 has a lasting name too, but the map's own /dev/adapter-link is the
  // same device and takes precedence. In the third row both listed names come down to the by-id
  // name and must not give two candidates.
  const CandidateCase cases[] = {
      {"an adapter in the system's list takes its by-id name",
       {"/dev/ttyS0", "/dev/ttyUSB0", "/dev/ttyACM0"},
       {},
       {{"1", "/dev/ttyS0"},
        {"/dev/serial/by-id/usb-adapter", "/dev/serial/by-id/usb-adapter"},
        {"/dev/ttyACM0", "/dev/ttyACM0"}}},
      {"a name the map gives stays as given",
       {"/dev/ttyUSB0"},
       {{3, "/dev/adapter-link"}},
       {{"3", "/dev/adapter-link"}}},
      {"an adapter listed twice, and under its by-id name, is one candidate",
       {"/dev/ttyUSB0", "/dev/serial/by-id/usb-adapter"},
       {},
       {{"/dev/serial/by-id/usb-adapter", "/dev/serial/by-id/usb-adapter"}}},
  };
  for (const CandidateCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<std::string, std::string>> got;
    for (const PortCandidate& p :
         portCandidates(c.systemPorts, c.portMap, sameAdapter, stableName)) {
      got.emplace_back(p.portText.toStdString(), p.devicePath.toStdString());
    }
    std::vector<std::pair<std::string, std::string>> expected;
    for (const auto& [text, path] : c.candidates) expected.emplace_back(text, path);
    EXPECT_EQ(got, expected);
  }
}

}  // namespace
}  // namespace varendal
