/*
 * Checks how the main program's arguments become a task name, extra files and options, how the
 * settings file path is built, and whether shortcut arguments survive being parsed again. Each
 * test slot has a partner ending in _data that fills a table, and Qt Test runs the slot once for
 * each row. The round trip feeds the output of ShortcutArguments straight into
 * ParseMainCommandLine, so a change to the option syntax on one side alone shows up here.
 */
#include <QtTest>
#include <string>
#include <vector>

#include "gui/MainCommandLine.h"

using namespace tessary;

// Tessary's own options: force, continue and ini after "/", "-" or "--",
// abbreviated, in any case; every other argument is the task name or an
// extra file, and an absolute path is a name, not an option.
class MainCommandLineTest : public QObject {
  Q_OBJECT

 private slots:
  // Rows are streamed in the order of these columns, and names and types must match the QFETCH
  // lines in table(). The wait column is true by default and becomes false through continue.
  void table_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("task");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("altIni");
    QTest::addColumn<bool>("force");
    QTest::addColumn<bool>("wait");
    // The files column needs a real QStringList, so the empty list gets a typed name.
    const QStringList none;
    QTest::newRow("nothing") << QStringList{} << "" << none << "" << false << true;
    QTest::newRow("task only") << QStringList{"Daily"} << "Daily" << none << "" << false << true;
    QTest::newRow("/f /c") << QStringList{"Daily", "/f", "/c"} << "Daily" << none << "" << true
                           << false;
    QTest::newRow("full words, upper case")
        << QStringList{"/FORCE", "/Continue", "Daily"} << "Daily" << none << "" << true << false;
    QTest::newRow("/fo") << QStringList{"/fo"} << "" << none << "" << true << true;
    // A word longer than the option does not match it, yet it is still treated as an option and
    // does not become the task name.
    QTest::newRow("/forcex sets nothing")
        << QStringList{"/forcex", "/continuex"} << "" << none << "" << false << true;
    // Nothing after the sign is a beginning of both words, so both are switched on. An ini file
    // needs a value after a colon and stays empty.
    QTest::newRow("lone / is force and continue")
        << QStringList{"/"} << "" << none << "" << true << false;
    QTest::newRow("/I:other") << QStringList{"/I:other"} << "" << none << "other" << false << true;
    QTest::newRow("/in:other") << QStringList{"/in:other"} << "" << none << "other" << false
                               << true;
    // Slashes after the colon belong to the value and do not turn the argument into a path.
    QTest::newRow("/ini: absolute path value")
        << QStringList{"/ini:/data/my.set"} << "" << none << "/data/my.set" << false << true;
    QTest::newRow("/inx:other is no ini option")
        << QStringList{"/inx:other"} << "" << none << "" << false << true;
    QTest::newRow("dash signs") << QStringList{"-f", "--continue", "-i:x"} << "" << none << "x"
                                << true << false;
    // ReadStartOptions reads these two. They must be skipped here, or "/lang:de" would take the
    // place of the task name.
    QTest::newRow("unknown options ignored")
        << QStringList{"/lang:de", "/portable", "Daily"} << "Daily" << none << "" << false << true;
    // The first name is the task and the rest keep their order, with options between them taken
    // out. A comma is part of a file name, not a separator.
    QTest::newRow("extra files") << QStringList{"Daily", "a.txt", "/f", "sub/b.txt",
                                                "/home/me/c,d.txt"}
                                 << "Daily" << QStringList{"a.txt", "sub/b.txt", "/home/me/c,d.txt"}
                                 << "" << true << true;
    QTest::newRow("absolute path as task name")
        << QStringList{"/home/me/report.pdf"} << "/home/me/report.pdf" << none << "" << false
        << true;
    QTest::newRow("empty first name skipped") << QStringList{"", "Daily", "a.txt"} << "Daily"
                                              << QStringList{"a.txt"} << "" << false << true;
    // "/f" comes before "--" and still counts. After it "/c" is the task name, so wait stays true,
    // and "-x" is an extra file.
    QTest::newRow("-- makes names")
        << QStringList{"/f", "--", "/c", "-x"} << "/c" << QStringList{"-x"} << "" << true << true;
    QTest::newRow("task name with blanks and quote")
        << QStringList{"My \"big\" task", "/f"} << "My \"big\" task" << none << "" << true << true;
  }

  void table() {
    QFETCH(QStringList, args);
    QFETCH(QString, task);
    QFETCH(QStringList, files);
    QFETCH(QString, altIni);
    QFETCH(bool, force);
    QFETCH(bool, wait);
    std::vector<std::string> argv;
    for (const QString& a : args) argv.push_back(a.toStdString());
    const TMainCommandLine cmd = ParseMainCommandLine(argv);
    QCOMPARE(QString::fromStdString(cmd.TaskName), task);
    QStringList gotFiles;
    for (const std::string& f : cmd.FileList) gotFiles << QString::fromStdString(f);
    QCOMPARE(gotFiles, files);
    QCOMPARE(QString::fromStdString(cmd.AltIni), altIni);
    QCOMPARE(cmd.Force, force);
    QCOMPARE(cmd.WaitPrompt, wait);
  }

  // ".ini" is added only when the name has no dot: "my" becomes my.ini, while sub/my.set is kept.
  // An absolute path is not joined to the configuration folder.
  void settingsFile_data() {
    QTest::addColumn<QString>("altIni");
    QTest::addColumn<QString>("expected");
    QTest::newRow("default") << ""
                             << "/home/u/.config/Tessary.ini";
    QTest::newRow("relative: configuration folder, .ini added") << "my"
                                                                << "/home/u/.config/my.ini";
    QTest::newRow("relative with dot") << "sub/my.set"
                                       << "/home/u/.config/sub/my.set";
    QTest::newRow("absolute unchanged") << "/data/my.set"
                                        << "/data/my.set";
    QTest::newRow("absolute without dot") << "/data/tasks"
                                          << "/data/tasks.ini";
  }

  void settingsFile() {
    QFETCH(QString, altIni);
    QFETCH(QString, expected);
    // The second argument gives the file name when altIni is empty.
    QCOMPARE(QString::fromStdString(MainSettingsFileName("/home/u/.config/", "Tessary",
                                                         altIni.toStdString())),
             expected);
  }

  // The shortcut's arguments read back as the same task, force and ini.
  void shortcutArgumentsRoundTrip_data() {
    // "/force" and "-c" would be read as options if they were passed on bare, so they show that
    // the task name is protected from that.
    QTest::addColumn<QString>("task");
    QTest::addColumn<QString>("altIni");
    QTest::newRow("plain") << "Daily"
                           << "";
    QTest::newRow("blanks, quote, dollar") << "My \"big\" $task 100%"
                                           << "other";
    QTest::newRow("looks like an option") << "/force"
                                          << "";
    QTest::newRow("dash name") << "-c"
                               << "/data/x.ini";
  }

  void shortcutArgumentsRoundTrip() {
    QFETCH(QString, task);
    QFETCH(QString, altIni);
    // The arguments are passed on as a list with no shell in between, so blanks, quotes and the
    // dollar sign must come back exactly as they went in.
    const TMainCommandLine cmd =
        ParseMainCommandLine(ShortcutArguments(task.toStdString(), altIni.toStdString()));
    QCOMPARE(QString::fromStdString(cmd.TaskName), task);
    QCOMPARE(QString::fromStdString(cmd.AltIni), altIni);
    // A shortcut sets force for every task, whatever its name.
    QVERIFY(cmd.Force);
    // Had the task "-c" been taken for continue, this would be false.
    QVERIFY(cmd.WaitPrompt);
    QVERIFY(cmd.FileList.empty());
  }
};

QTEST_MAIN(MainCommandLineTest)
#include "MainCommandLineTest.moc"
