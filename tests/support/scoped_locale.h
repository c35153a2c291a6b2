#pragma once

#include <clocale>
#include <string>

namespace varendal {

// Switches the whole process to a locale for one test and back afterwards.
class ScopedLocale {
 public:
  explicit ScopedLocale(const char* name) : m_previous(std::setlocale(LC_ALL, nullptr)) {
    m_ok = std::setlocale(LC_ALL, name) != nullptr;
  }
  ~ScopedLocale() { std::setlocale(LC_ALL, m_previous.c_str()); }
  ScopedLocale(const ScopedLocale&) = delete;
  ScopedLocale& operator=(const ScopedLocale&) = delete;

  bool ok() const { return m_ok; }

 private:
  std::string m_previous;
  bool m_ok = false;
};

inline constexpr const char* kGbkLocale = "zh_CN.GBK";
inline constexpr const char* kGbkMissing =
    "locale zh_CN.GBK is not available (see `locale -a`); it can be made with "
    "`localedef -i zh_CN -f GBK zh_CN.GBK`";

}  // namespace varendal
