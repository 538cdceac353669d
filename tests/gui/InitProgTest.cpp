/*
 * Checks program start-up in Qt Test slots, from reading the options and moving the configuration
 * file, through language choice, variable expansion and folder lookup, to a complete InitProgram
 * run. Slots with many inputs loop over a local table and compare each result with the expected
 * value in its row. Environment variables are changed through a scope object, so a slot hands the
 * process environment on as it found it. Where a slot also builds a GuiTestEnv, that object comes
 * first, so the scope is undone before the test environment goes away. InitProgram leaves its
 * results in program-wide state, which the last slot reads back after each start.
 */
#include <QApplication>
#include <QIcon>
#include <QWidget>
#include <QtTest>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>

#include "environment/ProgramPaths.h"
#include "gui/InitProg.h"
#include "gui/MainDialogs.h"
#include "gui/Translate.h"
#include "support/GuiTestEnv.h"

using namespace tessary;

namespace {

// Sets environment variables for one scope and restores them afterwards.
class EnvScope {
 public:
  // The old value is copied into a string before Set runs, because a later setenv or unsetenv may
  // invalidate the pointer from getenv. Each name may be listed only once: a second entry would
  // save the value set by the first.
  EnvScope(std::initializer_list<std::pair<const char*, std::optional<std::string>>> values) {
    for (const auto& [name, value] : values) {
      const char* old = std::getenv(name);
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
      Set(name, value);
    }
  }
  // A variable that did not exist before was saved as nullopt, so it is removed again and not left
  // behind as an empty one.
  ~EnvScope() {
    for (const auto& [name, value] : saved_) Set(name, value);
  }

 private:
  // An empty string and nullopt differ here: "" creates a variable with an empty value, nullopt
  // removes it. The row "empty LC_ALL is unset" depends on this.
  static void Set(const std::string& name, const std::optional<std::string>& value) {
    if (value)
      setenv(name.c_str(), value->c_str(), 1);
    else
      unsetenv(name.c_str());
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

const std::optional<std::string> kUnset;

}  // namespace

// A failing QVERIFY or QCOMPARE returns from its slot, so the scope objects are still destroyed
// and the next slot starts with the restored environment.
class InitProgTest : public QObject {
  Q_OBJECT

 private slots:
  // The start-up options and where they put the configuration file.
  void commandLine() {
    EnvScope env({{"TESSARY_TEST_DIR", "/srv/data"}});
    // Folder with a closing slash, unlike cwd below. A relative ini path is resolved against this
    // one in portable mode and against cwd otherwise.
    const std::string prg = "/opt/t/bin/";
    const std::string cfg = "/home/u/.config/Tessary.cfg";
    const std::string cwd = "/work/cur";
    struct Case {
      std::vector<std::string> args;
      const char* language;  // nullptr: no language option
      bool portable;
      const char* expectedCfg;
    };
    // Option words match as beginnings, ignoring case: "-l" and "--LA" stand for lang, while
    // "/language" is longer than the word and sets nothing. Without portable, an ini path gives
    // only the folder, so /data/tasks.ini leads to /data/Tessary.cfg; with portable it also gives
    // the name, /data/tasks.cfg, in either order of the two options. An ini value with no folder
    // part, as in "/I:my", moves nothing. After "--" nothing counts as an option.
    const Case cases[] = {
        {{}, nullptr, false, "/home/u/.config/Tessary.cfg"},
        {{"Daily task", "file.txt"}, nullptr, false, "/home/u/.config/Tessary.cfg"},
        {{"/lang:de"}, "de", false, "/home/u/.config/Tessary.cfg"},
        {{"-l:de"}, "de", false, "/home/u/.config/Tessary.cfg"},
        {{"--LA:de"}, "de", false, "/home/u/.config/Tessary.cfg"},
        {{"/lang:de-DE"}, "de-DE", false, "/home/u/.config/Tessary.cfg"},
        {{"/lang:fr", "/lang:de"}, "de", false, "/home/u/.config/Tessary.cfg"},
        {{"/language:de"}, nullptr, false, "/home/u/.config/Tessary.cfg"},
        {{"/"}, nullptr, true, "/opt/t/bin/Tessary.cfg"},
        {{"-"}, nullptr, true, "/opt/t/bin/Tessary.cfg"},
        {{"/portable"}, nullptr, true, "/opt/t/bin/Tessary.cfg"},
        {{"-Port"}, nullptr, true, "/opt/t/bin/Tessary.cfg"},
        {{"/portables"}, nullptr, false, "/home/u/.config/Tessary.cfg"},
        {{"/ini:/data/tasks.ini"}, nullptr, false, "/data/Tessary.cfg"},
        {{"/ini:/data/tasks.ini", "/portable"}, nullptr, true, "/data/tasks.cfg"},
        {{"/portable", "/ini:/data/tasks.ini"}, nullptr, true, "/data/tasks.cfg"},
        {{"/portable", "/ini:sub/tasks.ini"}, nullptr, true, "/opt/t/bin/sub/tasks.cfg"},
        {{"/I:my"}, nullptr, false, "/home/u/.config/Tessary.cfg"},
        {{"-in:sub/my.ini"}, nullptr, false, "/work/cur/sub/Tessary.cfg"},
        {{"/ini:../up/my.ini"}, nullptr, false, "/work/up/Tessary.cfg"},
        {{"/ini:/data/"}, nullptr, false, "/data/Tessary.cfg"},
        {{"/ini:%TESSARY_TEST_DIR%/x/tasks.ini"}, nullptr, false, "/srv/data/x/Tessary.cfg"},
        {{"/home/me/report.pdf"}, nullptr, false, "/home/u/.config/Tessary.cfg"},
        {{"--", "/lang:de", "/portable"}, nullptr, false, "/home/u/.config/Tessary.cfg"},
    };
    for (const Case& c : cases) {
      // Only the first argument labels a failure, so rows that start alike, such as the two
      // beginning with "/portable" and an ini option, share a label.
      const QString name = QString::fromStdString(c.args.empty() ? "(none)" : c.args[0]);
      const TStartOptions options = ReadStartOptions(c.args, prg);
      QVERIFY2(options.HasLanguage == (c.language != nullptr), qPrintable(name));
      if (c.language) QCOMPARE(options.Language, std::string(c.language));
      QVERIFY2(options.Portable == c.portable, qPrintable(name));
      // For "-in:sub/my.ini" the folder becomes /work/cur/sub and the file name of cfg is kept,
      // giving /work/cur/sub/Tessary.cfg.
      QCOMPARE(QString::fromStdString(MoveCfgName(cfg, options, prg, cwd)), QString(c.expectedCfg));
    }
  }

  // The sources are tried in the order option, file, LC_ALL, LC_MESSAGES, LANG, with "en" when
  // none gives a language.
  void languageChoice() {
    test::GuiTestEnv guiEnv;
    const std::string cfgFr = guiEnv.Root() + "/fr.cfg";
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // ChooseLanguage opens the file.
    std::ofstream(cfgFr) << "[Language]\nLangID=French\n";
    const std::string cfgUpper = guiEnv.Root() + "/upper.cfg";
    // Section and key are in lower case here to show that their lookup ignores case.
    std::ofstream(cfgUpper) << "[language]\nlangid=DE\n";
    const std::string cfgEmpty = guiEnv.Root() + "/empty.cfg";
    std::ofstream(cfgEmpty) << "[Language]\nLangID=\n";
    const std::string missing = guiEnv.Root() + "/missing.cfg";
    const std::string unreadable = guiEnv.Root();  // a folder
    struct Case {
      const char* name;
      std::vector<std::string> args;
      std::string cfg;
      std::optional<std::string> lcAll, lcMessages, lang;
      const char* expected;
    };
    // "/lang:" counts as a given option, so French in the file is passed over, but its empty value
    // still lets LANG decide: "de". "/lang:1x" is not empty, so LANG is not asked and the result
    // is "en". A C or POSIX locale also ends the search: with LC_ALL=C.UTF-8, de_DE in LANG has no
    // effect.
    const Case cases[] = {
        {"command line wins over the file", {"/lang:de"}, cfgFr, kUnset, kUnset, "es_ES", "de"},
        {"only two letters of the option", {"-l:pt-BR"}, cfgFr, kUnset, kUnset, kUnset, "pt"},
        {"the file when no option", {}, cfgFr, kUnset, kUnset, "de_DE.UTF-8", "fr"},
        {"the file's code lower-cased", {}, cfgUpper, kUnset, kUnset, kUnset, "de"},
        {"empty option: the file is not read", {"/lang:"}, cfgFr, kUnset, kUnset, "de_DE", "de"},
        {"empty key: the environment", {}, cfgEmpty, kUnset, kUnset, "de_DE.UTF-8", "de"},
        {"missing file: the environment", {}, missing, kUnset, kUnset, "nl_NL", "nl"},
        {"unreadable file: the environment", {}, unreadable, kUnset, kUnset, "it_IT", "it"},
        {"LC_ALL first", {}, missing, "fr_FR.UTF-8", "es_ES", "de_DE", "fr"},
        {"empty LC_ALL is unset", {}, missing, "", "es_ES", "de_DE", "es"},
        {"LANG last", {}, missing, kUnset, kUnset, "sv_SE", "sv"},
        {"C locale", {}, missing, kUnset, kUnset, "C", "en"},
        {"C.UTF-8 locale", {}, missing, "C.UTF-8", kUnset, "de_DE", "en"},
        {"POSIX locale", {}, missing, kUnset, "POSIX", kUnset, "en"},
        {"nothing set", {}, missing, kUnset, kUnset, kUnset, "en"},
        {"no letters", {"/lang:1x"}, missing, kUnset, kUnset, "de_DE", "en"},
    };
    for (const Case& c : cases) {
      // All three variables are set or removed for each row, so the locale of the machine running
      // the test cannot change a result.
      EnvScope env({{"LC_ALL", c.lcAll}, {"LC_MESSAGES", c.lcMessages}, {"LANG", c.lang}});
      const TStartOptions options = ReadStartOptions(c.args, "/opt/t/bin/");
      QVERIFY2(ChooseLanguage(options, c.cfg) == c.expected, c.name);
    }
  }

  // Task bars find the program by its desktop file; every window carries
  // the program's icon, drawn (the SVG plugins are there) without an
  // installed theme.
  void desktopIdentity() {
    SetUpDesktopIdentity();
    QCOMPARE(QGuiApplication::desktopFileName(), QString("org.tessary.Tessary"));
    const QIcon icon = QApplication::windowIcon();
    QVERIFY(!icon.isNull());
    // An icon can be non-null and still yield no picture, so it is drawn at a real size.
    QVERIFY(!icon.pixmap(32, 32).isNull());
    QWidget window;
    // The widget has no icon of its own and therefore falls back to the application's.
    QVERIFY(!window.windowIcon().pixmap(32, 32).isNull());
  }

  void localeNames() {
    // The code is the part before "_", "." or "@". POSIX must be recognised as a whole, since its
    // first two letters would give "po". Input that yields no two-letter code, such as "x" or a
    // path, becomes "en".
    const std::pair<const char*, const char*> cases[] = {
        {"de_DE.UTF-8", "de"}, {"pt_BR", "pt"}, {"fr", "fr"},     {"sr@latin", "sr"},
        {"C", "en"},           {"POSIX", "en"}, {"", "en"},       {"C.UTF-8", "en"},
        {"en_US@euro", "en"},  {"x", "en"},     {"../../x", "en"}};
    for (const auto& [locale, code] : cases) QCOMPARE(LangIdToCode(locale), std::string(code));
  }

  void expandEnvVars() {
    EnvScope env({{"TESSARY_A", "alpha"}, {"TESSARY_B", "%TESSARY_A%"}, {"TESSARY_UNSET", kUnset}});
    // In the third row the first reference looks up TESSARY_A, and its value replaces both
    // spellings at once; alone, %tessary_a% names a variable that is not set and gives nothing. In
    // "%TESSARY_A% and 5% more" one percent sign is left after the first replacement, so it stays.
    const std::pair<const char*, const char*> cases[] = {
        {"%TESSARY_A%/x", "alpha/x"},
        {"%tessary_a%", ""},                         // the variable's name is used as written
        {"%TESSARY_A%-%tessary_a%", "alpha-alpha"},  // references match ignoring case
        {"a%TESSARY_UNSET%b", "ab"},
        {"100% sure", "100% sure"},  // no partner: the expansion ends
        {"%TESSARY_A% and 5% more", "alpha and 5% more"},
        {"%TESSARY_A%%TESSARY_A%", "alphaalpha"},
        {"no references", "no references"},
        {"", ""},
    };
    for (const auto& [text, expected] : cases) QCOMPARE(ExpandEnvVars(text), std::string(expected));
  }

  void folders() {
    test::GuiTestEnv guiEnv;
    QCOMPARE(GetAppDataPath("", false), guiEnv.ConfigHome() + "/");
    const std::string sub = GetAppDataPath("sub/deeper", true);
    QCOMPARE(sub, guiEnv.ConfigHome() + "/sub/deeper/");
    QVERIFY(QFileInfo(QString::fromStdString(sub)).isDir());
    {
      // A configuration folder that cannot be made: the executable's folder.
      std::ofstream(guiEnv.Root() + "/file") << "x";
      EnvScope env({{"XDG_CONFIG_HOME", guiEnv.Root() + "/file"}});
      // The fallback is the bare program folder; "sub" is not appended to it.
      QCOMPARE(GetAppDataPath("sub", true), GetProgramFolder());
    }
    {
      EnvScope env({{"XDG_CONFIG_HOME", kUnset}, {"HOME", kUnset}});
      QCOMPARE(GetAppDataPath("", true), GetProgramFolder());
    }
    QCOMPARE(DocumentsPath(), guiEnv.Documents() + "/");
  }

  void programNames() {
    QVERIFY(GetProgramFolder().ends_with("/"));
    QCOMPARE(GetProgramFolder() + PrgName(), QCoreApplication::applicationFilePath().toStdString());
    test::TempDir dir("tessary-locale");
    // The test has not made bin/locale yet, so the answer is the share folder beside bin. This
    // check must come before the mkpath below, which switches the result to bin/locale.
    QCOMPARE(ProgramLocaleFolder(dir.Path() + "/bin/"), dir.Path() + "/share/tessary/locale");
    QVERIFY(QDir().mkpath(QString::fromStdString(dir.Path() + "/bin/locale")));
    QCOMPARE(ProgramLocaleFolder(dir.Path() + "/bin/"), dir.Path() + "/bin/locale");
  }

  // The whole start: configuration file in the configuration folder, its
  // language installed.
  void initProgram() {
    test::GuiTestEnv guiEnv;
    // LANG=C would give "en", so the "de" expected below can only come from the configuration
    // file.
    EnvScope env({{"LC_ALL", kUnset}, {"LC_MESSAGES", kUnset}, {"LANG", "C"}});
    const std::string cfg = guiEnv.ConfigHome() + "/" + PrgName() + ".cfg";
    std::ofstream(cfg) << "[Language]\nLangID=de\n";
    InitProgram("", "", {});
    QCOMPARE(CfgName(), cfg);
    QCOMPARE(AppSubDir(), std::string());
    QCOMPARE(TranslationLanguage(), std::string("de"));
    InitProgram("", "", {"-lang:en"});
    QCOMPARE(TranslationLanguage(), std::string("en"));
    // No other.cfg was written, so the language falls back to the environment: "en".
    InitProgram("Sub", "other.cfg", {});
    QCOMPARE(CfgName(), guiEnv.ConfigHome() + "/Sub/other.cfg");
    QCOMPARE(AppSubDir(), std::string("Sub"));
    QCOMPARE(TranslationLanguage(), std::string("en"));
    InitProgram("/etc/x", "", {"/portable"});
    QCOMPARE(CfgName(), GetProgramFolder() + PrgName() + ".cfg");
    QCOMPARE(AppSubDir(), std::string());
  }
};

// QTEST_MAIN supplies main() with the application object that the icon and widget checks need. The
// .moc include is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(InitProgTest)
#include "InitProgTest.moc"
