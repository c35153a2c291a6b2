#pragma once

#include <QString>
#include <optional>
#include <vector>

namespace varendal {

// One "key = value" of a station description, with where it was given: "FILE:LINE" for a
// station file, "--option" for the command line. Paths are taken from baseDirectory.
struct ConfigEntry {
  QString key;
  QString value;
  QString where;
  QString baseDirectory;
};

// One [group] and its keys in the order given.
struct ConfigGroup {
  QString name;
  QString where;
  std::vector<ConfigEntry> entries;

  const ConfigEntry* find(const QString& key) const;
};

// The groups of a station description in the order given, before any meaning is read.
struct ConfigSource {
  QString origin;  // the file, or "the command line"
  std::vector<ConfigGroup> groups;

  ConfigGroup* find(const QString& name);
  const ConfigGroup* find(const QString& name) const;
  // Sets group/key, replacing what was there: the command line over the file.
  void set(const QString& group, ConfigEntry entry);
};

struct ConfigSourceRead {
  std::optional<ConfigSource> source;
  QString error;  // "FILE:LINE: ..." naming the key or the group
};

// The INI text of a station file: [group] heads, "key = value" lines, comments after ; or #
// at the start of a line. A group or a key given twice, a key outside every group and a line
// that is neither are refused, naming the file, the line number and the key.
ConfigSourceRead parseConfigText(const QString& text, const QString& file);
// The file read whole (at most 1 MiB) and parsed.
ConfigSourceRead readConfigFile(const QString& path);

}  // namespace varendal
