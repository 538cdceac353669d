/*
 * Settles at start-up where the configuration file lies and which language the program shows, then
 * installs that language. InitProgram drives the sequence: it builds the default path, reads the
 * command line, lets MoveCfgName relocate the file, and then asks ChooseLanguage, which may read
 * LangID from the relocated file. The path therefore has to be final before the language is
 * chosen. The results stay in two file-level strings, which are empty until InitProgram has run
 * and are handed out by reference.
 */
#include "gui/InitProg.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QStandardPaths>
#include <QTranslator>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "environment/CommandLine.h"
#include "environment/FileUtils.h"
#include "environment/ProgramPaths.h"
#include "environment/StrUtils.h"
#include "gui/Translate.h"
#include "settings/UnicodeIniFile.h"

// Resources of a static library are registered by hand.
static void InitIconResource() {
  // The macro declares the resource's registration function, so it must be expanded outside any
  // namespace; within tessary the linker would look for a function of that namespace.
  Q_INIT_RESOURCE(tessary_icon);
}

namespace tessary {

namespace {

struct TProgramNames {
  std::string name;
  TProgramNames() {
    std::error_code ec;
    // The link names the running executable whatever argv[0] says. Renaming the program therefore
    // also renames its default configuration file. stem() drops just the last extension, so
    // "tool.v2.bin" gives "tool.v2".
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    name = ec ? std::string("Tessary") : exe.stem().string();
  }
};

const TProgramNames& Names() {
  // Read on first use and then kept until the program ends, so the reference PrgName returns stays
  // valid.
  static const TProgramNames names;
  return names;
}

std::string gCfgName;
std::string gAppSubDir;

// "/a/b/c.ini" -> "/a/b/", "c.ini" -> "".
std::string FolderPart(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string FilePart(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Replaces the last extension or adds one: "my.ini" and "my" both give "my.cfg".
std::string WithCfgExtension(const std::string& fileName) {
  const size_t dot = fileName.rfind('.');
  return (dot == std::string::npos ? fileName : fileName.substr(0, dot)) + ".cfg";
}

// An empty result means that no language was given, which lets ChooseLanguage fall back to the
// user's locale. Unusable input gives "en" instead: "DEU" becomes "de", while "d" and "d1" become
// "en".
std::string FirstTwoLetters(std::string_view code) {
  std::string result;
  for (char c : code) {
    if (result.size() == 2) break;
    result += c;
  }
  if (result.size() != 2) return result.empty() ? std::string() : "en";
  for (char& c : result) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return "en";
    // Setting this bit lower-cases an ASCII letter; it works just because the test above has let
    // nothing else through.
    c = static_cast<char>(c | 0x20);
  }
  return result;
}

// Keeps at most one Qt translator installed. The former one is removed and deleted first, so a
// change to "en" or to a language without a Qt translation does not leave the old texts in place.
void InstallFrameworkTranslation(const std::string& language) {
  static QTranslator* installed = nullptr;
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) return;
  if (installed != nullptr) {
    QCoreApplication::removeTranslator(installed);
    delete installed;
    installed = nullptr;
  }
  if (language == "en") return;
  auto translator = std::make_unique<QTranslator>();
  if (translator->load(QStringLiteral("qtbase_") + QString::fromStdString(language),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    // Ownership passes to the static pointer after a successful load; a translator that failed to
    // load is destroyed on return.
    installed = translator.release();
    QCoreApplication::installTranslator(installed);
  }
}

}  // namespace

const std::string& PrgName() {
  return Names().name;
}

const std::string& CfgName() {
  return gCfgName;
}

const std::string& AppSubDir() {
  return gAppSubDir;
}

TStartOptions ReadStartOptions(const std::vector<std::string>& args, const std::string& prgPath) {
  TStartOptions options;
  for (const std::string& arg : args) {
    if (arg == "--") break;
    if (!IsOptionArgument(arg)) continue;
    // Strips the sign, so "--lang:de", "-lang:de" and "/lang:de" are all matched as "lang:de".
    std::string option = arg.substr(arg.starts_with("--") ? 2 : 1);
    if (ReadOptionValue(option, "lang")) {
      options.HasLanguage = true;
      options.Language = option;
    } else if (ReadOptionValue(option, "ini")) {
      options.IniPath = ExpandEnvVars(option);
    } else if (MatchesOption(option, "portable")) {
      options.Portable = true;
      // A path given by the ini option wins in either order: an earlier one is kept here, and a
      // later one overwrites the program folder.
      if (options.IniPath.empty()) options.IniPath = prgPath;
    }
  }
  return options;
}

// With cfgName "/home/u/.config/Tessary.cfg" and the path "/data/my.ini", the result is
// "/data/Tessary.cfg", or "/data/my.cfg" when portable. A path ending in "/" is taken as a folder
// and keeps the file name of cfgName.
std::string MoveCfgName(const std::string& cfgName, const TStartOptions& options,
                        const std::string& prgPath, const std::string& workingFolder) {
  const std::string& p = options.IniPath;
  if (p.empty()) return cfgName;
  if (p.back() == '/') return p + FilePart(cfgName);
  const std::string fileName = options.Portable ? WithCfgExtension(FilePart(p)) : FilePart(cfgName);
  std::string folder;
  if (IsFullPath(p)) {
    folder = FolderPart(p);
  } else if (options.Portable) {
    // A portable relative path counts from the executable's folder, so the result does not depend
    // on where the program was started.
    folder = AddPathDelimiter(prgPath) + FolderPart(p);
  } else if (p.find('/') == std::string::npos) {
    // A bare file name says nothing about a folder, so the configuration file stays in its default
    // one.
    folder = FolderPart(cfgName);
  } else {
    // With the working folder "/w", "sub/my.ini" leads to "/w/sub/".
    folder = AddPathDelimiter(workingFolder) + FolderPart(p);
  }
  // Only the folder's own spelling is tidied ("a/./b/../c"); links stay.
  folder = std::filesystem::path(folder).lexically_normal().string();
  return AddPathDelimiter(folder) + fileName;
}

std::string LangIdToCode(std::string_view localeName) {
  const size_t end = localeName.find_first_of("_.@");
  const std::string_view language = localeName.substr(0, end);
  if (language.empty() || language == "C" || language == "POSIX") return "en";
  // Language codes have two or three letters; a three-letter one is cut, so "deu" gives "de".
  if (language.size() < 2 || language.size() > 3) return "en";
  const std::string code = FirstTwoLetters(language);
  return code.empty() ? "en" : code;
}

std::string UserLanguage() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    // A variable set to an empty string is passed over like an unset one. A value of "C" does end
    // the search and gives "en".
    if (value != nullptr && *value != '\0') return LangIdToCode(value);
  }
  return "en";
}

std::string ChooseLanguage(const TStartOptions& options, const std::string& cfgName) {
  std::string code;
  if (options.HasLanguage) {
    // An empty language option leaves code empty, so the user's locale decides and the
    // configuration file is not consulted.
    code = FirstTwoLetters(options.Language);
  } else {
    try {
      const TUnicodeIniFile cfg = TUnicodeIniFile::CreateForRead(cfgName);
      code = FirstTwoLetters(cfg.ReadString("Language", "LangID", ""));
    } catch (const TIniFileError&) {
      // An unreadable configuration file reads as empty.
    }
  }
  return code.empty() ? UserLanguage() : code;
}

// References are looked up in the unchanged input and replaced in a copy, so the scan positions
// stay right while the copy changes length. "%%" is a reference with an empty name and disappears.
std::string ExpandEnvVars(std::string_view text) {
  const QString input = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  QString result = input;
  qsizetype pos = 0;
  while (true) {
    const qsizetype open = input.indexOf(QLatin1Char('%'), pos);
    if (open < 0) break;
    const qsizetype close = input.indexOf(QLatin1Char('%'), open + 1);
    if (close < 0) break;
    const QString name = input.mid(open + 1, close - open - 1);
    const QString value = name.isEmpty() ? QString() : qEnvironmentVariable(name.toLocal8Bit());
    const QString reference = QLatin1Char('%') + name + QLatin1Char('%');
    // Every occurrence, matched without regard to case.
    for (qsizetype at = result.indexOf(reference, 0, Qt::CaseInsensitive); at >= 0;
         at = result.indexOf(reference, at + value.size(), Qt::CaseInsensitive)) {
      // The search resumes behind the inserted value; otherwise a variable whose value contains
      // its own reference would be replaced endlessly.
      result.replace(at, reference.size(), value);
    }
    // A closing "%" does not open the next reference: in "%A%B%" just "%A%" is replaced and "B%"
    // remains.
    pos = close + 1;
  }
  return result.toStdString();
}

std::string ProgramLocaleFolder(const std::string& prgPath) {
  std::error_code ec;
  const std::string buildTree = AddPathDelimiter(prgPath) + "locale";
  if (std::filesystem::is_directory(buildTree, ec)) return buildTree;
  // From "/usr/bin/" this gives "/usr/share/tessary/locale". The folder is returned without a
  // check that it exists.
  const std::filesystem::path installed =
      std::filesystem::path(AddPathDelimiter(prgPath) + "../share/tessary/locale")
          .lexically_normal();
  return installed.string();
}

void InitProgram(const std::string& folder, const std::string& cfgFileName,
                 const std::vector<std::string>& args) {
  std::string cfg = cfgFileName.empty() ? PrgName() + ".cfg" : cfgFileName;
  std::string base;
  if (!IsFullPath(folder)) {
    base = AddPathDelimiter(GetConfigFolder()) + folder;
    gAppSubDir = folder;
  } else {
    base = folder;
    gAppSubDir.clear();
  }
  cfg = AddPathDelimiter(base) + cfg;

  const TStartOptions options = ReadStartOptions(args, GetProgramFolder());
  std::error_code ec;
  // On failure cwd is empty instead of an exception being thrown; it matters just for a relative,
  // non-portable path that contains a "/".
  const std::string cwd = std::filesystem::current_path(ec).string();
  gCfgName = MoveCfgName(cfg, options, GetProgramFolder(), cwd);

  InstallLanguage(ProgramLocaleFolder(GetProgramFolder()), ChooseLanguage(options, gCfgName));
}

void InstallLanguage(const std::string& localeDir, const std::string& language) {
  // This call comes first because TranslationLanguage is asked for the resulting language below.
  InstallTranslation(localeDir, language);
  // Qt's own texts follow only a language the program has a catalogue of:
  // French buttons under English texts would be a mix in one window.
  std::error_code ec;
  const bool catalogue = std::filesystem::is_regular_file(
      AddPathDelimiter(localeDir) + TranslationLanguage() + "/LC_MESSAGES/default.mo", ec);
  const std::string shown = catalogue ? TranslationLanguage() : "en";
  InstallFrameworkTranslation(shown);
  // Dates shown in the windows follow the language of their texts, also when
  // it was chosen on the command line against the locale.
  const QLocale system = QLocale::system();
  const QLocale chosen(QString::fromStdString(shown));
  // The system locale is preferred for the same language because it keeps the user's region: an
  // Austrian user with German texts keeps Austrian date formats, where plain "de" would bring
  // those of Germany.
  QLocale::setDefault(chosen.language() == system.language() ? system : chosen);
}

void SetUpDesktopIdentity() {
  // The built-in icon must be registered before the fallback QIcon below is created from its
  // resource path.
  InitIconResource();
  QGuiApplication::setDesktopFileName(QString::fromLatin1(kDesktopFileName));
  QApplication::setWindowIcon(QIcon::fromTheme("tessary", QIcon(":/tessary.svg")));
}

}  // namespace tessary
