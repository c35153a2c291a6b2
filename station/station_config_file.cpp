#include "station_config_file.h"

#include <QFile>
#include <QFileInfo>

namespace varendal {

namespace {

// A station file is a few dozen lines; a bigger one is no station file.
constexpr qint64 kMaxFileBytes = qint64(1) << 20;

}  // namespace

const ConfigEntry* ConfigGroup::find(const QString& key) const {
  for (const ConfigEntry& entry : entries)
    if (entry.key == key) return &entry;
  return nullptr;
}

ConfigGroup* ConfigSource::find(const QString& name) {
  for (ConfigGroup& group : groups)
    if (group.name == name) return &group;
  return nullptr;
}

const ConfigGroup* ConfigSource::find(const QString& name) const {
  return const_cast<ConfigSource*>(this)->find(name);
}

void ConfigSource::set(const QString& group, ConfigEntry entry) {
  ConfigGroup* into = find(group);
  if (!into) {
    groups.push_back(ConfigGroup{group, entry.where, {}});
    into = &groups.back();
  }
  for (ConfigEntry& present : into->entries) {
    if (present.key == entry.key) {
      present = std::move(entry);
      return;
    }
  }
  into->entries.push_back(std::move(entry));
}

ConfigSourceRead parseConfigText(const QString& text, const QString& file) {
  ConfigSource source;
  source.origin = file;
  const QString base = QFileInfo(file).absolutePath();
  const QStringList lines = text.split(u'\n');
  bool inGroup = false;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const QString where = QStringLiteral("%1:%2").arg(file).arg(i + 1);
    QString line = lines[i].trimmed();
    if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#')) continue;
    // A comment after a value begins with ; after a blank.
    for (qsizetype at = 1; at < line.size(); ++at) {
      if (line[at] == u';' && line[at - 1].isSpace()) {
        line = line.left(at).trimmed();
        break;
      }
    }
    if (line.startsWith(u'[')) {
      if (!line.endsWith(u']') || line.size() < 3)
        return {std::nullopt,
                QStringLiteral("%1: '%2' is not a group head [NAME]").arg(where, line)};
      const QString name = line.mid(1, line.size() - 2).trimmed();
      if (const ConfigGroup* before = source.find(name)) {
        return {std::nullopt, QStringLiteral("%1: [%2] is given twice (first at %3)")
                                  .arg(where, name, before->where)};
      }
      source.groups.push_back(ConfigGroup{name, where, {}});
      inGroup = true;
      continue;
    }
    const qsizetype equals = line.indexOf(u'=');
    if (equals <= 0)
      return {std::nullopt, QStringLiteral("%1: '%2' is not key = value").arg(where, line)};
    const QString key = line.left(equals).trimmed();
    const QString value = line.mid(equals + 1).trimmed();
    if (!inGroup) {
      return {std::nullopt,
              QStringLiteral("%1: %2: a key outside every group; put it under [station], [mqtt], "
                             "[http] or [line.NAME]")
                  .arg(where, key)};
    }
    ConfigGroup* group = &source.groups.back();
    if (const ConfigEntry* before = group->find(key)) {
      return {std::nullopt, QStringLiteral("%1: [%2] %3: given twice (first at %4); keep one")
                                .arg(where, group->name, key, before->where)};
    }
    group->entries.push_back(ConfigEntry{key, value, where, base});
  }
  return {std::move(source), QString()};
}

ConfigSourceRead readConfigFile(const QString& path) {
  const QFileInfo info(path);
  QFile file(path);
  if (!info.isFile() || info.size() > kMaxFileBytes || !file.open(QIODevice::ReadOnly)) {
    return {
        std::nullopt,
        QStringLiteral("%1: cannot read the station file (a readable file up to 1 MiB)").arg(path)};
  }
  const QByteArray bytes = file.read(kMaxFileBytes + 1);
  if (bytes.size() > kMaxFileBytes)
    return {std::nullopt, QStringLiteral("%1: larger than 1 MiB: no station file").arg(path)};
  return parseConfigText(QString::fromUtf8(bytes), path);
}

}  // namespace varendal
