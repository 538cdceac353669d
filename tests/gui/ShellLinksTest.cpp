/*
 * Checks the desktop entries that serve as shortcuts, and beside them the splitting and escaping
 * of Exec lines, the lookup of known folders and the deletion of folders. A link written by
 * CreateShellLink is read twice, by a Python script that leaves the word splitting to sh and by
 * ReadShellLink, so a mistake shared by the program's writer and reader still shows. Tests that
 * touch files first make a GuiTestEnv and take their paths from it. The round trip needs python3,
 * sh and desktop-file-validate on the machine.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <QtTest>
#include <fstream>

#include "environment/ProgramPaths.h"
#include "gui/InitProg.h"
#include "gui/MainCommandLine.h"
#include "gui/ShellLinks.h"
#include "support/GuiTestEnv.h"

using namespace tessary;

namespace {

// Splits the Exec line of a desktop file independently of the program: the
// string escapes of the format, then the word splitting of the POSIX shell
// (its rules inside double quotes are those of the format), then "%%" as "%".
const char* kSplitExec = R"PY(
import json, subprocess, sys
for line in open(sys.argv[1], encoding="utf-8"):
    if line.startswith("Exec="):
        value, out, i = line[5:].rstrip("\n"), "", 0
        while i < len(value):
            c = value[i]
            if c == "\\" and i + 1 < len(value):
                i += 1
                c = {"s": " ", "n": "\n", "t": "\t", "r": "\r", "\\": "\\"}.get(value[i], "\\" + value[i])
            out += c
            i += 1
        words = subprocess.run(["sh", "-c", "printf '%s\\0' " + out], capture_output=True,
                               check=True).stdout.decode("utf-8").split("\0")[:-1]
        print(json.dumps([w.replace("%%", "%") for w in words]))
)PY";

// Returns the words the script prints as one JSON array. A script that cannot start, fails or
// takes over 30 seconds gives a marker word that matches no expected command line. A file with no
// Exec line, or with two of them, does not print one valid JSON document and gives an empty list,
// which fails the comparison as well.
QStringList SplitExecWithPython(const QString& file) {
  QProcess process;
  process.start("python3", {"-c", kSplitExec, file});
  if (!process.waitForFinished(30000) || process.exitCode() != 0) return {"<python failed>"};
  const QJsonArray array = QJsonDocument::fromJson(process.readAllStandardOutput()).array();
  QStringList result;
  for (const QJsonValue& v : array) result << v.toString();
  return result;
}

// A file that cannot be opened gives an empty string, so a search in the result fails.
std::string ReadAll(const std::string& file) {
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

QStringList ToQt(const std::vector<std::string>& list) {
  QStringList result;
  for (const std::string& s : list) result << QString::fromStdString(s);
  return result;
}

}  // namespace

class ShellLinksTest : public QObject {
  Q_OBJECT

 private slots:
  // A task shortcut runs the program with exactly the arguments of the task,
  // whatever characters its name holds, and it is a valid desktop entry.
  void shortcutRoundTrip() {
    test::GuiTestEnv env;
    const std::string target = GetProgramFolder() + PrgName();
    struct Case {
      const char* task;
      const char* altIni;
    };
    // The names hold what is special to one of the layers they pass: quotes, "$", backticks and
    // backslashes for the shell, "%" for field codes, tabs and double blanks for word splitting,
    // and "--" or "/force", which look like options themselves.
    const Case cases[] = {
        {"Daily \"Reports\" 2026", ""},
        {"Daily \"Reports\" 2026", "my tasks.ini"},
        {"cost $HOME 100% `date` back\\slash", ""},
        {"it's a 'quoted' name; (really) & more?", "/srv/a b/c.ini"},
        {"tab\there  two  blanks ", ""},
        {"%f and %%", ""},
        {"--", ""},
        {"/force", ""},
        {"Plain", ""},
    };
    for (const Case& c : cases) {
      const QString label = QString::fromUtf8(c.task);
      const std::vector<std::string> args = ShortcutArguments(c.task, c.altIni);
      std::string fileName = c.task;
      // A file name cannot hold "/", so "/force" is written as "_force.desktop". The first two
      // cases share a name, so the second one replaces the link of the first.
      std::replace(fileName.begin(), fileName.end(), '/', '_');
      const std::string link = env.Desktop() + "/" + fileName + ".desktop";
      const std::string description = std::string("Copy files for ") + c.task;
      QCOMPARE(
          CreateShellLink(link, target, args, GetProgramFolder(), description, false, target, 0),
          0);

      struct stat st {};
      QCOMPARE(stat(link.c_str(), &st), 0);
      QCOMPARE(st.st_mode & 07777, mode_t(0755));

      QProcess validate;
      validate.start("desktop-file-validate", {QString::fromStdString(link)});
      QVERIFY(validate.waitForFinished(30000));
      const QString report = validate.readAllStandardOutput() + validate.readAllStandardError();
      // The output is searched as well as the exit code; remarks that do not contain "error" are
      // let through.
      QVERIFY2(validate.exitCode() == 0 && !report.contains("error"),
               qPrintable(label + ": " + report));

      QStringList expected = ToQt(args);
      expected.prepend(QString::fromStdString(target));
      QCOMPARE(SplitExecWithPython(QString::fromStdString(link)), expected);

      std::string readTarget, folder, readDescription;
      std::vector<std::string> readArgs;
      // Starts as true so that the check below proves the call has set it.
      bool admin = true;
      QCOMPARE(ReadShellLink(link, readTarget, readArgs, folder, readDescription, admin), 0);
      QCOMPARE(readTarget, target);
      QCOMPARE(ToQt(readArgs), ToQt(args));
      QCOMPARE(folder + "/", GetProgramFolder());
      QCOMPARE(QString::fromStdString(readDescription), QString::fromStdString(description));
      QVERIFY(!admin);
    }
  }

  void replaceAndFailures() {
    test::GuiTestEnv env;
    const std::string link = env.Desktop() + "/Task.desktop";
    QCOMPARE(CreateShellLink(link, "/bin/first", {"a"}, "", "", false, "", 0), 0);
    QCOMPARE(CreateShellLink(link, "/bin/second", {"b"}, "", "", false, "", 0), 0);
    std::string target, folder, description;
    std::vector<std::string> args;
    bool admin = false;
    QCOMPARE(ReadShellLink(link, target, args, folder, description, admin), 0);
    QCOMPARE(target, std::string("/bin/second"));
    QCOMPARE(ToQt(args), QStringList{"b"});
    // Icons: a name or file as given, the program itself as its theme icon.
    QCOMPARE(
        CreateShellLink(link, "/opt/x/bin/Tessary", {}, "", "", false, "/opt/x/bin/Tessary", 0), 0);
    QVERIFY(QString::fromStdString(ReadAll(link)).contains("\nIcon=tessary\n"));
    QCOMPARE(CreateShellLink(link, "/opt/x/bin/Tessary", {}, "", "", false, "/a/b.png", 0), 0);
    QVERIFY(QString::fromStdString(ReadAll(link)).contains("\nIcon=/a/b.png\n"));

    // The variables still hold "/bin/second" and "b" from the read above, so the check after this
    // call shows that a failed read empties them. The 2 is ENOENT.
    QCOMPARE(
        ReadShellLink(env.Desktop() + "/missing.desktop", target, args, folder, description, admin),
        2);
    QVERIFY(target.empty() && args.empty());
    // The unnamed stream is closed at the end of the statement, so the whole file is there before
    // it is read. The entry has no Exec line and thus no command to return.
    std::ofstream(env.Desktop() + "/noexec.desktop") << "[Desktop Entry]\nType=Link\nURL=x\n";
    QCOMPARE(
        ReadShellLink(env.Desktop() + "/noexec.desktop", target, args, folder, description, admin),
        EINVAL);
    // Control characters beyond line breaks and tabs (which are escaped) make
    // an entry no desktop accepts: none is written.
    const struct {
      // Each row has one bad character, in the link name, the argument or the description. The
      // length 6 is needed for the NUL: built from the literal alone, the string would end at
      // "nul" and be a valid argument.
      std::string link, arg, description;
    } refused[] = {
        {env.Desktop() + "/bell\x07.desktop", "a", ""},
        {env.Desktop() + "/Task2.desktop", std::string("nul\0in", 6), ""},
        {env.Desktop() + "/Task3.desktop", "esc\x1b[2J", ""},
        {env.Desktop() + "/Task4.desktop", "a", "del\x7f"},
    };
    for (const auto& r : refused) {
      QCOMPARE(CreateShellLink(r.link, "/bin/x", {r.arg}, "", r.description, false, "", 0), EINVAL);
      QVERIFY(!QFileInfo::exists(QString::fromStdString(r.link)));
    }
    QCOMPARE(CreateShellLink(env.Desktop() + "/Tab\tLine\n.desktop", "/bin/x", {"a\tb\nc"}, "", "",
                             false, "", 0),
             0);
    QCOMPARE(ReadShellLink(env.Desktop() + "/Tab\tLine\n.desktop", target, args, folder,
                           description, admin),
             0);
    QCOMPARE(ToQt(args), QStringList{"a\tb\nc"});
    // A folder that cannot be written keeps nothing half-made.
    QVERIFY(CreateShellLink(env.Root() + "/no/such/dir/x.desktop", "/bin/x", {}, "", "", false, "",
                            0) != 0);
  }

  void splitExecLines() {
    struct Case {
      const char* exec;
      bool ok;
      QStringList argv;
    };
    // Field codes such as %f and %U vanish without leaving an empty word, while a quoted "" stays
    // as an empty argument. "%%" gives one "%", so %%x becomes "%x" and is not taken for a code.
    // An empty line is valid and has no words; an open quote fails, and then the words are not
    // compared.
    const Case cases[] = {
        {"prog a  b", true, {"prog", "a", "b"}},
        {"prog %f \"a%%b\" %%x %U", true, {"prog", "a%b", "%x"}},
        {"prog \"\\\"q\\\" \\$ \\\\ \\`\"", true, {"prog", "\"q\" $ \\ `"}},
        {"prog \"\"", true, {"prog", ""}},
        {"prog \"open", false, {}},
        {"", true, {}},
    };
    for (const Case& c : cases) {
      std::vector<std::string> argv;
      QCOMPARE(SplitExecCommandLine(c.exec, argv), c.ok);
      if (c.ok) QCOMPARE(ToQt(argv), c.argv);
    }
    // Each pair is checked in both directions. The leading blank becomes "\s" because blanks after
    // the "=" of an entry do not count as part of the value.
    const std::pair<const char*, const char*> values[] = {
        {" lead", "\\slead"}, {"a\\b", "a\\\\b"}, {"l1\nl2\tx\r", "l1\\nl2\\tx\\r"}};
    for (const auto& [plain, escaped] : values) {
      QCOMPARE(EscapeDesktopValue(plain), std::string(escaped));
      QCOMPARE(UnescapeDesktopValue(escaped), std::string(plain));
    }
  }

  void folders() {
    test::GuiTestEnv env;
    QCOMPARE(GetShellFolder(CSIDL_DESKTOPDIRECTORY), env.Desktop());
    QCOMPARE(GetShellFolder(CSIDL_DESKTOP), env.Desktop());
    QCOMPARE(GetShellFolder(CSIDL_PERSONAL), env.Documents());
    QCOMPARE(GetShellFolder(CSIDL_APPDATA), env.ConfigHome());
    QCOMPARE(GetShellFolder(CSIDL_PROGRAM_FILES), std::string());

    // Sets the folder's times back to 2001, so that the new time set by RefreshDesktop differs
    // clearly, however soon it follows.
    const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    QCOMPARE(utimensat(AT_FDCWD, env.Desktop().c_str(), old, 0), 0);
    RefreshDesktop();
    struct stat st {};
    QCOMPARE(stat(env.Desktop().c_str(), &st), 0);
    QVERIFY(st.st_mtim.tv_sec > 1000000000);
  }

  void deleteFolder() {
    test::GuiTestEnv env;
    const QString folder = QString::fromStdString(env.Root() + "/old reports");
    QVERIFY(QDir().mkpath(folder + "/inner"));
    std::ofstream((folder + "/inner/file.txt").toStdString()) << "data";
    // The trailing slash must not cost the folder its name in the trash. The freedesktop trash
    // keeps two parts for each item, the data in "files" and a record of its origin in "info";
    // both are checked.
    QCOMPARE(ShellDeleteFolder(nullptr, folder.toStdString() + "/", true, false), 0);
    QVERIFY(!QFileInfo::exists(folder));
    const QString trash = QString::fromStdString(env.DataHome()) + "/Trash";
    QVERIFY(QFileInfo::exists(trash + "/files/old reports/inner/file.txt"));
    QVERIFY(QFileInfo::exists(trash + "/info/old reports.trashinfo"));

    QVERIFY(QDir().mkpath(folder + "/x/y"));
    QCOMPARE(ShellDeleteFolder(nullptr, folder.toStdString(), false, true), 0);
    QVERIFY(!QFileInfo::exists(folder));

    // The folder is gone since the call above, which makes this the case of a missing folder.
    QCOMPARE(ShellDeleteFolder(nullptr, folder.toStdString(), true, false), ENOENT);
    // This call really runs, with the flags that removed the folder above, so the test relies on
    // "/" being refused before any deletion starts.
    QCOMPARE(ShellDeleteFolder(nullptr, "/", false, true), EINVAL);
  }
};

QTEST_MAIN(ShellLinksTest)
#include "ShellLinksTest.moc"
