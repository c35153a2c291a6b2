/*
 * Merges mapped and system ports into one list without repeats, then sorts it and picks the text
 * that selects each port. The map goes in first, so its number and path win when the system lists
 * the same device.
 */
#include "port_candidate.h"

#include <QRegularExpression>

#include <algorithm>

#include "device_location.h"

namespace varendal {

namespace {

// n for /dev/ttyS{n-1}, the number the port box maps to that device by default.
int defaultNumber(const QString& path) {
  static const QRegularExpression kTtyS(QStringLiteral("^/dev/ttyS(\\d+)$"));
  const QRegularExpressionMatch match = kTtyS.match(path);
  if (!match.hasMatch()) return 0;
  bool ok = false;
  const int index = match.captured(1).toInt(&ok);
  // Digits too many for an int leave ok false and give 0, as does an index from 32767 up; ttyS0
  // gives 1.
  return ok && index < 32767 ? index + 1 : 0;
}

struct Entry {
  int number;  // 0: selected by its path
  QString path;
};

}  // namespace

QList<PortCandidate> portCandidates(const QStringList& systemPorts,
                                    const QMap<int, QString>& portMap, const SameDevice& sameDevice,
                                    const DisplayName& displayName) {
  std::vector<Entry> entries;
  auto known = [&](const QString& path) {
    return std::any_of(entries.begin(), entries.end(), [&](const Entry& e) {
      return sameDevice ? sameDevice(e.path, path) : e.path == path;
    });
  };
  for (auto it = portMap.cbegin(); it != portMap.cend(); ++it) {
    if (it.value().isEmpty()) continue;
    const QString path = systemLocation(it.value());
    if (known(path)) continue;
    entries.push_back({it.key() > 0 ? it.key() : 0, path});
  }
  for (const QString& path : systemPorts) {
    if (path.isEmpty() || known(path)) continue;
    const int number = defaultNumber(path);
    const QString name = displayName ? displayName(path) : QString();
    // A number the map already uses stays with the map: if 1 is mapped to another device,
    // /dev/ttyS0 gets 0 here and is selected by name or path.
    entries.push_back(
        {number > 0 && !portMap.contains(number) ? number : 0, name.isEmpty() ? path : name});
  }
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    // Unnumbered entries hold 0 and would sort first by value, so the groups are separated before
    // numbers are compared.
    if ((a.number > 0) != (b.number > 0)) return a.number > 0;
    if (a.number > 0) return a.number < b.number;
    return a.path < b.path;
  });

  QList<PortCandidate> candidates;
  for (const Entry& e : entries) {
    candidates.append({e.number > 0 ? QString::number(e.number) : e.path, e.path});
  }
  return candidates;
}

}  // namespace varendal
