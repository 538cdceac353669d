#pragma once

#include <memory>
#include <string>

namespace tessary::test {

// Builds the character-class part (LC_CTYPE) of the glibc locale `source`
// (for example "tr_TR") in UTF-8 under `folder`, named "<source>.UTF-8", so
// that a child process with LOCPATH=folder and LC_ALL=<source>.UTF-8 runs in
// it without the locale being installed. False when the locale sources
// (Debian package "locales") or localedef are missing.
bool BuildCtypeLocale(const std::string& folder, const std::string& source);

// Sets TZ (a zone name or a POSIX rule) for as long as it lives, then
// restores what was there. Servers started meanwhile inherit it.
class TimeZoneScope {
 public:
  explicit TimeZoneScope(const char* tz);
  ~TimeZoneScope();
  TimeZoneScope(const TimeZoneScope&) = delete;
  TimeZoneScope& operator=(const TimeZoneScope&) = delete;

 private:
  std::unique_ptr<std::string> saved_;
};

}  // namespace tessary::test
