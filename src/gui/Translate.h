#pragma once

// Translation lookup of the windowed program. Every text it shows passes
// through one of these: the main window's and the file dialog's texts in the
// text domain "default", the other dialogs' in the domain "dialogs". The
// catalogues are GNU gettext .mo files in the program's own locale folder.

#include <QString>
#include <string>

#include "environment/Translation.h"  // N_

namespace tessary {

inline constexpr const char* kDefaultDomain = "default";
inline constexpr const char* kDialogsDomain = "dialogs";

// A text of the domain "default".
QString _(const char* text);
// A text of the domain "dialogs".
QString _d(const char* text);
// Mark texts for extraction where they are translated later (tables): N_ for
// the domain "default", ND_ for the domain "dialogs".
#define ND_(text) text

// Binds both domains to localeDir (".../locale", holding
// <lang>/LC_MESSAGES/<domain>.mo) and selects the language by its two-letter
// code; "en" (or an empty code) shows the texts as written.
void InstallTranslation(const std::string& localeDir, const std::string& language);
// The language selected last ("en" until one is installed).
std::string TranslationLanguage();

// The decimal separator of the language the windows show (QLocale's
// default, see InstallLanguage): sizes read "1,50 KiB" in German also where
// no German locale is installed.
char32_t ShownDecimalSeparator();

}  // namespace tessary
