#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>

namespace varendal {

// One serial port the search may try: the device, and the text the main window's port box
// needs to select that same device.
struct PortCandidate {
  QString portText;  // a port number, or the device path when no number names the device
  QString devicePath;

  friend bool operator==(const PortCandidate&, const PortCandidate&) = default;
};

// Whether two device paths name one device; the binding knows, by the device's identity.
using SameDevice = std::function<bool(const QString& a, const QString& b)>;

// The name to show and select a listed device by, such as its /dev/serial/by-id link, which
// stays when the adapter comes back under another node; the binding knows.
using DisplayName = std::function<QString(const QString& devicePath)>;

// The ports the system lists (their device paths) and the ones the port map adds
// (number -> device, as the command line's --port gives them), each device once, under the
// first name it came by. A device that a number selects gets that number: mapped numbers
// first, then /dev/ttyS{n-1} as n unless the map gives n to another device. Numbered ports
// come first by number, then the rest by path. Without sameDevice, paths compare as text.
// A listed device goes by its displayName (the map's names stay as given); without one, by
// its path.
QList<PortCandidate> portCandidates(const QStringList& systemPorts,
                                    const QMap<int, QString>& portMap,
                                    const SameDevice& sameDevice = {},
                                    const DisplayName& displayName = {});

}  // namespace varendal
