#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <optional>

namespace varendal {

// varendal-sim in a child process, so that its thread is in no measured process's CPU time.
class SimChild {
 public:
  SimChild() = default;
  ~SimChild();
  SimChild(const SimChild&) = delete;
  SimChild& operator=(const SimChild&) = delete;

  // The device path, or nullopt with the reason in `error`.
  std::optional<QString> start(const QString& program, const QStringList& args, QString& error);

 private:
  QProcess m_process;
};

}  // namespace varendal
