#pragma once

// Start-up of the windowed program: where the start-up configuration file
// lies, which language the program runs in (command line, else that file,
// else the user's locale), and the folders for the settings file and the
// user's documents.

#include <string>
#include <string_view>
#include <vector>

namespace tessary {

// The executable's file name without folder and extension ("Tessary").
const std::string& PrgName();
// Full name of the start-up configuration file (set by InitProgram).
const std::string& CfgName();
// The folder argument of InitProgram when it was relative, else empty.
const std::string& AppSubDir();

// The options of the command line that the start-up reads: /lang:<code>,
// /ini:<path> and /portable, abbreviated at will, with "/", "-" or "--" as
// sign. A lone "--" ends the options.
struct TStartOptions {
  bool HasLanguage = false;  // a language option was given (even an empty one)
  std::string Language;      // its value
  std::string IniPath;       // the settings path P, environment references expanded
  bool Portable = false;
};
TStartOptions ReadStartOptions(const std::vector<std::string>& args, const std::string& prgPath);

// The start-up configuration file after the /ini: and /portable options:
// beside the chosen settings file, or next to the executable.
std::string MoveCfgName(const std::string& cfgName, const TStartOptions& options,
                        const std::string& prgPath, const std::string& workingFolder);

// The language code of a POSIX locale name ("de_DE.UTF-8" gives "de");
// "C", "POSIX", an empty or malformed name give "en".
std::string LangIdToCode(std::string_view localeName);
// The user's language by the environment: the first set one of LC_ALL,
// LC_MESSAGES and LANG, through LangIdToCode.
std::string UserLanguage();
// The language: the command line's, else "LangID" of section "Language" of
// the configuration file (not read when the command line names one), else
// the user's. Only the first two characters count, lower-cased; anything
// but letters gives "en".
std::string ChooseLanguage(const TStartOptions& options, const std::string& cfgName);

// Replaces every %NAME% by the value of the environment variable NAME
// (empty when unset). A "%" without partner ends the expansion; the rest
// stays as it is.
std::string ExpandEnvVars(std::string_view text);

// The program's own catalogue folder: "locale" next to the executable (a
// build tree), else ../share/tessary/locale from it (an installed tree).
std::string ProgramLocaleFolder(const std::string& prgPath);

// Installs the language: the program's gettext catalogues of localeDir and,
// when a QCoreApplication exists and the program has a catalogue of that
// language, the framework's own texts (standard buttons, input boxes) from
// Qt's translations; "en" shows both as written.
void InstallLanguage(const std::string& localeDir, const std::string& language);

// Settles CfgName and the language and installs the translation (gettext
// catalogues, and the framework's own texts when a QCoreApplication exists).
// folder: relative (or empty) means below the configuration folder;
// cfgFileName: empty means PrgName() + ".cfg". args: the command line
// without the program name.
void InitProgram(const std::string& folder, const std::string& cfgFileName,
                 const std::vector<std::string>& args);

// Names the program to the desktop (its desktop file, so task bars find its
// entry) and gives every window the program's icon: the installed theme's,
// else the one built into the program.
void SetUpDesktopIdentity();
inline constexpr const char* kDesktopFileName = "org.tessary.Tessary";

}  // namespace tessary
