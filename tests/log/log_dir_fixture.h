#pragma once

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "clock_texts.h"
#include "scoped_locale.h"

// Readable texts in failure messages.
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

namespace varendal {

// The whole content of a file, "<missing>" when it cannot be read.
inline QByteArray bytesOf(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return "<missing>";
  return file.readAll();
}

// A fresh log directory with a fixed clock, under the C.UTF-8 locale.
class LogDirTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

  QString path(const QString& name) const { return m_dir.filePath(name); }
  // What a user sees in the folder (hidden files are not listed).
  QStringList entries() const {
    return QDir(m_dir.path())
        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
  }
  void writeFile(const QString& name, const QByteArray& bytes) {
    QFile file(path(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
  }

  QTemporaryDir m_dir;
  ClockTexts m_clock{QStringLiteral("2026/12/22"), QStringLiteral("14:05")};
  ScopedLocale m_locale{"C.UTF-8"};
  const QString m_working = QStringLiteral("倾角数据记录.txt");
  const QString m_kept = QStringLiteral("倾角数据记录 2026-12-22 14.05.txt");
};

}  // namespace varendal
