#include "gui/Translate.h"

#include <libintl.h>

#include <QLocale>
#include <clocale>
#include <cstdlib>
#include <mutex>

#include "environment/Translation.h"

namespace tessary {

namespace {

std::mutex gLanguageMutex;
std::string gLanguage = "en";
bool gActive = false;

QString Lookup(const char* domain, const char* text) {
  if (!gActive || text == nullptr || *text == '\0') return QString::fromUtf8(text ? text : "");
  return QString::fromUtf8(dgettext(domain, text));
}

// Texts built by the core (error words, runner lines) use the default domain.
std::string CoreTranslator(const char* text) {
  return _(text).toStdString();
}

}  // namespace

QString _(const char* text) {
  return Lookup(kDefaultDomain, text);
}

QString _d(const char* text) {
  return Lookup(kDialogsDomain, text);
}

void InstallTranslation(const std::string& localeDir, const std::string& language) {
  std::lock_guard lock(gLanguageMutex);
  gLanguage = language.empty() ? "en" : language;
  gActive = gLanguage != "en";
  if (!gActive) return;
  // gettext ignores LANGUAGE under the "C" locale; C.UTF-8 exists on every
  // glibc system, so a machine without the chosen locale still translates.
  const char* current = std::setlocale(LC_MESSAGES, nullptr);
  if (current == nullptr || std::string(current) == "C" || std::string(current) == "POSIX") {
    if (std::setlocale(LC_MESSAGES, "C.UTF-8") == nullptr) std::setlocale(LC_MESSAGES, "C.utf8");
  }
  setenv("LANGUAGE", gLanguage.c_str(), 1);
  for (const char* domain : {kDefaultDomain, kDialogsDomain}) {
    bindtextdomain(domain, localeDir.c_str());
    bind_textdomain_codeset(domain, "UTF-8");
  }
  textdomain(kDefaultDomain);
  SetTextTranslator(&CoreTranslator);
}

std::string TranslationLanguage() {
  std::lock_guard lock(gLanguageMutex);
  return gLanguage;
}

char32_t ShownDecimalSeparator() {
  const QList<uint> separator = QLocale().decimalPoint().toUcs4();
  return separator.isEmpty() ? U'.' : static_cast<char32_t>(separator.front());
}

}  // namespace tessary
