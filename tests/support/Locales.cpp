#include "support/Locales.h"

#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <fstream>

#include "support/Process.h"

namespace tessary::test {

bool BuildCtypeLocale(const std::string& folder, const std::string& source) {
  struct stat st {};
  if (stat(("/usr/share/i18n/locales/" + source).c_str(), &st) != 0) return false;
  const std::string definition = folder + "/" + source + ".ctype";
  {
    std::ofstream out(definition);
    out << "LC_CTYPE\ncopy \"" << source << "\"\nEND LC_CTYPE\n";
    if (!out) return false;
  }
  ProcessOptions o;
  // The other categories are left out on purpose; -c writes the locale
  // despite the warnings about them (and then exits with 1).
  o.args = {"-c", "-i", definition, "-f", "UTF-8", folder + "/" + source + ".UTF-8"};
  try {
    const ProcessResult r = RunProcess("localedef", o);
    if (r.exitCode != 0 && r.exitCode != 1) return false;
  } catch (const std::exception&) {
    return false;
  }
  return stat((folder + "/" + source + ".UTF-8/LC_CTYPE").c_str(), &st) == 0;
}

TimeZoneScope::TimeZoneScope(const char* tz) {
  if (const char* old = std::getenv("TZ")) saved_ = std::make_unique<std::string>(old);
  setenv("TZ", tz, 1);
  tzset();
}

TimeZoneScope::~TimeZoneScope() {
  if (saved_)
    setenv("TZ", saved_->c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

}  // namespace tessary::test
