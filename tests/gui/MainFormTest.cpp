#include <sys/stat.h>

#include <QtTest>
#include <QtWidgets>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/FtpDialog.h"
#include "gui/MainForm.h"
#include "gui/MsgDialogs.h"
#include "gui/ShellLinks.h"
#include "settings/TaskSection.h"
#include "settings/UnicodeIniFile.h"
#include "support/GuiTestEnv.h"
#include "support/ModalDriver.h"
#include "support/TempDir.h"
#include "support/Widgets.h"

using namespace tessary;
using tessary::test::ChooseItem;
using tessary::test::Find;
using tessary::test::GuiTestEnv;
using tessary::test::ModalDriver;

namespace {

// A settings file as a user's Tessary.ini would hold it.
void WriteSettings(const std::string& path, const std::string& text) {
  TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(path, true);
  ini.SetText(text);
  ini.UpdateFile();
}

QStringList Items(QComboBox* combo) {
  QStringList items;
  for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
  return items;
}

QStringList Items(QListWidget* list) {
  QStringList items;
  for (int i = 0; i < list->count(); ++i) items << list->item(i)->text();
  return items;
}

QStringList Files(const TCopySettings& task) {
  QStringList files;
  for (const std::string& f : task.SFiles) files << QString::fromStdString(f);
  return files;
}

// One task per section: name, files separated by "|", host, rename flag and
// new name.
std::string Section(int index, const std::string& name, const std::string& files,
                    const std::string& host = "", bool rename = false,
                    const std::string& newName = "") {
  std::string text = "[" + TaskSectionName(index) + "]\nTaskName=" + name +
                     "\nSourceDir=/src/\nHost=" + host + "\nUsername=u\nDirectory=up\n";
  int count = 0;
  std::string list = files;
  std::string entries;
  while (!list.empty()) {
    const size_t bar = list.find('|');
    char key[16];
    std::snprintf(key, sizeof key, "File%03d", count++);
    entries += std::string(key) + "=" + list.substr(0, bar) + "\n";
    list = bar == std::string::npos ? "" : list.substr(bar + 1);
  }
  text += "FileCount=" + std::to_string(count) + "\n" + entries;
  text += std::string("Rename=") + (rename ? "1" : "0") + "\nDestFile=" + newName + "\n";
  return text;
}

std::string Config(int count, int last) {
  return "[Config]\nTaskCount=" + std::to_string(count) + "\nLastTask=" + std::to_string(last) +
         "\n";
}

// How a question or an error box is seen by the modal driver.
QString Confirm(const char* text) {
  return MessageTypeCaption(TMsgDlgType::mtConfirmation) + "|" + text;
}

QString Error(const char* text) {
  return MessageTypeCaption(TMsgDlgType::mtError) + "|" + text;
}

}  // namespace

class MainFormTest : public QObject {
  Q_OBJECT

 private slots:
  // Tasks with an empty name are left out and the rest renumbered when the
  // window closes; the selection, the source history and every task key
  // survive the round trip.
  void loadAndWrite() {
    GuiTestEnv env;
    const std::string ini = env.ConfigHome() + "/Tessary.ini";
    WriteSettings(ini, Config(4, 2) + Section(0, "Alpha", "a.txt|docs\\*.pdf", "h1") +
                           Section(1, "", "x.txt") + Section(2, "Gamma", "*.*", "h3") +
                           "[Task03]\nSourceDir=/none/\n" +
                           "[Source]\nHistory0=/src/\nHistory1=/older/\n");
    {
      TMainForm form({});
      QCOMPARE(Items(Find<QComboBox>(form, "cbxTask")), QStringList({"Alpha", "Gamma"}));
      // LastTask 2 counts in the saved list, which now holds two entries.
      QCOMPARE(Find<QComboBox>(form, "cbxTask")->currentIndex(), -1);
      ChooseItem(Find<QComboBox>(form, "cbxTask"), 1);
      form.show();
      QCOMPARE(Find<QLineEdit>(form, "edDest")->text(), QString("ftp://h3:21/up"));
      QCOMPARE(Items(Find<QComboBox>(form, "cbxSource")), QStringList({"/src/", "/older/"}));
      QVERIFY(form.close());
    }
    TUnicodeIniFile saved = TUnicodeIniFile::CreateForRead(ini);
    QCOMPARE(saved.ReadInteger("Config", "TaskCount", -9), 2);
    QCOMPARE(saved.ReadInteger("Config", "LastTask", -9), 1);
    QCOMPARE(saved.ReadString("Task00", "TaskName", ""), std::string("Alpha"));
    QCOMPARE(saved.ReadString("Task00", "File001", ""), std::string("docs\\*.pdf"));
    QCOMPARE(saved.ReadString("Task01", "TaskName", ""), std::string("Gamma"));
    QCOMPARE(saved.ReadString("Task01", "Host", ""), std::string("h3"));
    QVERIFY(!saved.SectionExists("Task02"));
    QVERIFY(!saved.SectionExists("Task03"));
    QCOMPARE(saved.ReadString("Source", "History0", ""), std::string("/src/"));
    QCOMPARE(saved.ReadString("Source", "History1", ""), std::string("/older/"));
    // The file is the one Tessary writes: UTF-16LE with its byte-order mark.
    std::ifstream in(ini, std::ios::binary);
    char bom[2] = {};
    in.read(bom, 2);
    QCOMPARE(static_cast<unsigned char>(bom[0]), 0xFFu);
    QCOMPARE(static_cast<unsigned char>(bom[1]), 0xFEu);
  }

  // A damaged task count near the integer limit: the window comes up at
  // once with the tasks the file holds.
  void damagedTaskCount() {
    GuiTestEnv env;
    WriteSettings(env.ConfigHome() + "/Tessary.ini", Config(2000000000, 1) +
                                                         Section(0, "Alpha", "a.txt", "h1") +
                                                         Section(1, "Beta", "b.txt", "h2"));
    TMainForm form({});
    QCOMPARE(Items(Find<QComboBox>(form, "cbxTask")), QStringList({"Alpha", "Beta"}));
    QCOMPARE(Find<QComboBox>(form, "cbxTask")->currentIndex(), 1);
  }

  // A task chosen on the command line is matched without regard to case; a
  // name that matches nothing selects nothing and drops /force.
  void commandLineTask() {
    GuiTestEnv env;
    WriteSettings(env.ConfigHome() + "/Tessary.ini",
                  Config(2, 0) + Section(0, "Alpha", "a") + Section(1, "Beta", "b"));
    {
      TMainForm form({"beta", "/f"});
      QCOMPARE(Find<QComboBox>(form, "cbxTask")->currentIndex(), 1);
      QVERIFY(form.RunsUnattended());
    }
    {
      TMainForm form({"Nobody", "/f"});
      QCOMPARE(Find<QComboBox>(form, "cbxTask")->currentIndex(), -1);
      QVERIFY(!form.RunsUnattended());
      QVERIFY(!form.CheckRemote());
      form.show();
      QVERIFY(!form.ShowsTask());
    }
  }

  // The source history: the shown task's folder goes to the top, without a
  // second entry that differs only in case.
  void sourceHistory() {
    GuiTestEnv env;
    WriteSettings(
        env.ConfigHome() + "/Tessary.ini",
        Config(1, 0) + Section(0, "Alpha", "a") + "[Source]\nHistory0=/other/\nHistory1=/SRC/\n");
    TMainForm form({});
    form.show();
    QCOMPARE(Items(Find<QComboBox>(form, "cbxSource")), QStringList({"/src/", "/other/"}));
    QCOMPARE(Find<QComboBox>(form, "cbxSource")->currentIndex(), 0);
    // Choosing another folder from the list makes it the task's source.
    ChooseItem(Find<QComboBox>(form, "cbxSource"), 1);
    QCOMPARE(form.Shown().Source, std::string("/other/"));
    QCOMPARE(Items(Find<QComboBox>(form, "cbxSource")), QStringList({"/other/", "/src/"}));
  }

  // What ShowSettings enables, for the kinds of task it can show.
  void enabledStates_data() {
    QTest::addColumn<QString>("files");
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("rename");
    QTest::addColumn<QString>("dest");
    QTest::addColumn<bool>("renameEnabled");
    QTest::addColumn<bool>("renameChecked");
    QTest::addColumn<bool>("listButtons");
    QTest::addColumn<bool>("exclude");
    QTest::addColumn<bool>("copy");
    QTest::newRow("empty task") << ""
                                << "" << false << "" << false << false << false << false << false;
    QTest::newRow("one file, renamed")
        << "a.txt"
        << "h" << true << "ftp://h:21/up" << true << true << true << false << true;
    QTest::newRow("one file, no host")
        << "a.txt"
        << "" << false << "" << true << false << true << false << false;
    QTest::newRow("one mask") << "*.txt"
                              << "h" << true << "ftp://h:21/up" << false << false << true << true
                              << true;
    QTest::newRow("one file in a subfolder")
        << "sub\\a.txt"
        << "h" << true << "ftp://h:21/up" << false << false << true << false << true;
    QTest::newRow("two files") << "a.txt|b.txt"
                               << "h" << false << "ftp://h:21/up" << false << false << true << false
                               << true;
    QTest::newRow("question mark mask and file")
        << "a?.txt|b.txt"
        << "h" << false << "ftp://h:21/up" << false << false << true << true << true;
  }

  void enabledStates() {
    QFETCH(QString, files);
    QFETCH(QString, host);
    QFETCH(bool, rename);
    QFETCH(QString, dest);
    QFETCH(bool, renameEnabled);
    QFETCH(bool, renameChecked);
    QFETCH(bool, listButtons);
    QFETCH(bool, exclude);
    QFETCH(bool, copy);
    GuiTestEnv env;
    WriteSettings(
        env.ConfigHome() + "/Tessary.ini",
        Config(1, 0) + Section(0, "T", files.toStdString(), host.toStdString(), rename, "new.txt"));
    TMainForm form({});
    form.show();
    QCOMPARE(Find<QLineEdit>(form, "edDest")->text(), dest);
    QCOMPARE(Find<QCheckBox>(form, "cbRename")->isEnabled(), renameEnabled);
    QCOMPARE(Find<QCheckBox>(form, "cbRename")->isChecked(), renameChecked);
    QCOMPARE(Find<QLineEdit>(form, "edNewName")->isEnabled(), renameChecked);
    QCOMPARE(Find<QToolButton>(form, "btnCopyName")->isEnabled(), renameChecked);
    QCOMPARE(Find<QLineEdit>(form, "edNewName")->text(),
             renameEnabled ? QString("new.txt") : QString());
    QCOMPARE(Find<QToolButton>(form, "btnRemFiles")->isEnabled(), listButtons);
    QCOMPARE(Find<QToolButton>(form, "btnNewFiles")->isEnabled(), listButtons);
    QCOMPARE(Find<QLineEdit>(form, "edExcludeFilter")->isEnabled(), exclude);
    QCOMPARE(Find<QPushButton>(form, "btnCopy")->isEnabled(), copy);
    // The task keeps its new name even where the field cannot show it.
    if (!files.isEmpty()) QCOMPARE(form.Shown().NewName, std::string("new.txt"));
  }

  // New, duplicate and remove, with the names and questions they ask.
  void taskButtons() {
    GuiTestEnv env;
    WriteSettings(
        env.ConfigHome() + "/Tessary.ini",
        Config(2, 0) + Section(0, "Alpha", "a.txt", "h1") + Section(1, "Beta", "b1|b2", "h2"));
    TMainForm form({});
    form.show();

    {
      // A new task is shown at once, also when no folder is chosen for it.
      ModalDriver modal;
      modal.Text("Fresh").Cancel();
      Find<QToolButton>(form, "btnNewtask")->click();
      QCOMPARE(modal.Pending(), 0);
      QCOMPARE(modal.Seen().value(0), QString("New copy task|Taskname:"));
    }
    QCOMPARE(Items(Find<QComboBox>(form, "cbxTask")), QStringList({"Alpha", "Beta", "Fresh"}));
    QCOMPARE(Find<QComboBox>(form, "cbxTask")->currentIndex(), 2);
    QCOMPARE(&form.Shown(), &form.Task(2));
    QVERIFY(form.Task(2).SFiles.empty());
    QCOMPARE(Find<QListWidget>(form, "lbFiles")->count(), 0);
    QCOMPARE(Find<QLineEdit>(form, "edDest")->text(), QString());

    ChooseItem(Find<QComboBox>(form, "cbxTask"), 1);
    {
      ModalDriver modal;
      modal
          .Then([](QWidget* w) {
            // The proposal is the shown task's name.
            auto* input = qobject_cast<QInputDialog*>(w);
            QCOMPARE(input->textValue(), QString("Beta"));
            input->setTextValue("Beta 2");
            input->accept();
          })
          .Cancel();
      Find<QToolButton>(form, "btnDuplTask")->click();
      QCOMPARE(modal.Seen().value(0), QString("Duplicate copy task|Taskname:"));
    }
    QCOMPARE(Find<QComboBox>(form, "cbxTask")->currentIndex(), 3);
    QCOMPARE(form.Task(3).TaskName, std::string("Beta 2"));
    QCOMPARE(Files(form.Task(3)), QStringList({"b1", "b2"}));
    QCOMPARE(form.Task(3).FtpPar.Host, std::string("h2"));
    QVERIFY(&form.Task(3) != &form.Task(1));

    // Cancel of the name leaves the list alone.
    {
      ModalDriver modal;
      modal.Cancel();
      Find<QToolButton>(form, "btnNewtask")->click();
    }
    QCOMPARE(form.TaskCount(), 4);

    // Remove: No keeps the task; Yes removes it and selects the next one.
    ChooseItem(Find<QComboBox>(form, "cbxTask"), 1);
    {
      ModalDriver modal;
      modal.No();
      Find<QToolButton>(form, "btnDelTask")->click();
      QCOMPARE(modal.Seen().value(0), Confirm("Remove task: \nBeta?"));
    }
    QCOMPARE(form.TaskCount(), 4);
    {
      ModalDriver modal;
      modal.Yes();
      Find<QToolButton>(form, "btnDelTask")->click();
    }
    QCOMPARE(Items(Find<QComboBox>(form, "cbxTask")), QStringList({"Alpha", "Fresh", "Beta 2"}));
    QCOMPARE(Find<QComboBox>(form, "cbxTask")->currentIndex(), 1);
    QCOMPARE(&form.Shown(), &form.Task(1));
    // Removing the last entry selects the new last one.
    ChooseItem(Find<QComboBox>(form, "cbxTask"), 2);
    {
      ModalDriver modal;
      modal.Yes();
      Find<QToolButton>(form, "btnDelTask")->click();
    }
    QCOMPARE(Find<QComboBox>(form, "cbxTask")->currentIndex(), 1);
    QCOMPARE(form.Shown().TaskName, std::string("Fresh"));
    for (int i = 0; i < 2; ++i) {
      ModalDriver modal;
      modal.Yes();
      Find<QToolButton>(form, "btnDelTask")->click();
    }
    QCOMPARE(form.TaskCount(), 0);
    QVERIFY(!form.ShowsTask());
    {
      // Nothing left to remove: no question.
      ModalDriver modal;
      Find<QToolButton>(form, "btnDelTask")->click();
      QVERIFY(modal.Seen().isEmpty());
    }
  }

  // Two selected entries equal but for case remove two entries of the task.
  void removeEntriesEqualIgnoringCase() {
    GuiTestEnv env;
    WriteSettings(env.ConfigHome() + "/Tessary.ini",
                  Config(1, 0) + Section(0, "T", "A.txt|b.txt|a.txt", "h"));
    TMainForm form({});
    form.show();
    QCOMPARE(Items(Find<QListWidget>(form, "lbFiles")), QStringList({"A.txt", "a.txt", "b.txt"}));
    {
      ModalDriver modal;
      modal.Ok();
      Find<QToolButton>(form, "btnRemFiles")->click();
      QCOMPARE(modal.Seen().value(0), Error("Please select at least one entry!"));
    }
    Find<QListWidget>(form, "lbFiles")->item(0)->setSelected(true);
    Find<QListWidget>(form, "lbFiles")->item(1)->setSelected(true);
    {
      ModalDriver modal;
      modal.Yes();
      Find<QToolButton>(form, "btnRemFiles")->click();
      QCOMPARE(modal.Seen().value(0), Confirm("Remove 2 entries?"));
    }
    QCOMPARE(Files(form.Shown()), QStringList({"b.txt"}));
    QCOMPARE(Items(Find<QListWidget>(form, "lbFiles")), QStringList({"b.txt"}));
    Find<QListWidget>(form, "lbFiles")->item(0)->setSelected(true);
    {
      ModalDriver modal;
      modal.No();
      Find<QToolButton>(form, "btnRemFiles")->click();
      QCOMPARE(modal.Seen().value(0), Confirm("Remove 1 entry?"));
    }
    QCOMPARE(Files(form.Shown()), QStringList({"b.txt"}));
    {
      ModalDriver modal;
      modal.Yes();
      Find<QToolButton>(form, "btnNewFiles")->click();
      QCOMPARE(modal.Seen().value(0), Confirm("Delete all items?"));
    }
    QVERIFY(form.Shown().SFiles.empty());
    QVERIFY(!Find<QToolButton>(form, "btnNewFiles")->isEnabled());
  }

  // Renaming: inherit the file name, lose the flag when a second entry
  // makes renaming impossible, and keep what was typed when a flat button
  // redraws the controls.
  void renameRules() {
    GuiTestEnv env;
    const std::string source = env.Root() + "/src";
    QDir().mkpath(QString::fromStdString(source));
    WriteSettings(env.ConfigHome() + "/Tessary.ini",
                  Config(1, 0) + Section(0, "T", "report.pdf|*.log", "h"));
    TMainForm form({});
    form.show();
    TCopySettings& task = form.Shown();

    // Clear the mask entry: one plain file is left, renaming becomes possible.
    Find<QListWidget>(form, "lbFiles")->item(0)->setSelected(true);  // "*.log" sorts first
    {
      ModalDriver modal;
      modal.Yes();
      Find<QToolButton>(form, "btnRemFiles")->click();
    }
    QVERIFY(Find<QCheckBox>(form, "cbRename")->isEnabled());
    QVERIFY(!Find<QCheckBox>(form, "cbRename")->isChecked());
    QVERIFY(!Find<QToolButton>(form, "btnCopyName")->isEnabled());
    Find<QCheckBox>(form, "cbRename")->click();
    QVERIFY(task.Rename);
    QVERIFY(Find<QToolButton>(form, "btnCopyName")->isEnabled());
    Find<QToolButton>(form, "btnCopyName")->click();
    QVERIFY(Find<QCheckBox>(form, "cbRename")->isChecked());
    QVERIFY(task.Rename);
    QCOMPARE(Find<QLineEdit>(form, "edNewName")->text(), QString("report.pdf"));
    QCOMPARE(task.NewName, std::string("report.pdf"));

    // Typed text reaches the task although the flat button takes no focus.
    Find<QLineEdit>(form, "edNewName")->setFocus();
    Find<QLineEdit>(form, "edNewName")->selectAll();
    QTest::keyClicks(Find<QLineEdit>(form, "edNewName"), "arch/latest.pdf");
    QVERIFY(Find<QLineEdit>(form, "edExcludeFilter")->isEnabled() == false);
    QTest::keyClicks(Find<QLineEdit>(form, "edPrefix"), "web/");
    QCOMPARE(Find<QToolButton>(form, "btnRemFiles")->focusPolicy(), Qt::NoFocus);
    // Remove, answered No, still shows the task anew.
    Find<QListWidget>(form, "lbFiles")->item(0)->setSelected(true);
    {
      ModalDriver modal;
      modal.No();
      Find<QToolButton>(form, "btnRemFiles")->click();
      QCOMPARE(modal.Seen().size(), 1);
    }
    QCOMPARE(task.NewName, std::string("arch/latest.pdf"));
    QCOMPARE(task.Prefix, std::string("web/"));
    QCOMPARE(Find<QLineEdit>(form, "edNewName")->text(), QString("arch/latest.pdf"));
    QCOMPARE(Find<QLineEdit>(form, "edPrefix")->text(), QString("web/"));

    // A second entry: renaming is no longer possible and the flag goes.
    task.SFiles.push_back("notes.txt");
    form.ShowSettings(task);
    QVERIFY(!Find<QCheckBox>(form, "cbRename")->isEnabled());
    QVERIFY(!Find<QCheckBox>(form, "cbRename")->isChecked());
    QVERIFY(!task.Rename);
    QCOMPARE(Find<QLineEdit>(form, "edNewName")->text(), QString());
    QCOMPARE(task.NewName, std::string("arch/latest.pdf"));

    // Exclusion masks typed into the field, then a flat button: kept.
    task.SFiles = {"*.txt"};
    form.ShowSettings(task);
    QTest::keyClicks(Find<QLineEdit>(form, "edExcludeFilter"), "*.tmp,*.bak");
    Find<QListWidget>(form, "lbFiles")->item(0)->setSelected(true);
    {
      ModalDriver modal;
      modal.No();
      Find<QToolButton>(form, "btnRemFiles")->click();
    }
    QCOMPARE(task.Exclude, std::string("*.tmp,*.bak"));
    QCOMPARE(Find<QLineEdit>(form, "edExcludeFilter")->text(), QString("*.tmp,*.bak"));

    // The overwrite choice goes to the task.
    Find<QRadioButton>(form, "rgOverwrite2")->click();
    QCOMPARE(task.OvWrMode, 2);
  }

  // "FTP settings" opens the connection dialog without the password button
  // and the name field; OK changes the shown task and its address, Cancel
  // nothing. The dialog's histories go into the settings file, also from a
  // first run that found no file, and come back in the next run.
  void connectionDialog() {
    GuiTestEnv env;
    const std::string ini = env.ConfigHome() + "/Tessary.ini";
    {
      TMainForm form({});
      form.show();
      ModalDriver modal;
      bool pwdButton = true, nameField = true;
      modal.Then([&](QWidget* w) {
        QVERIFY(qobject_cast<TFtpDialog*>(w) != nullptr);
        pwdButton = w->findChild<QToolButton*>("btnShow")->isVisible();
        nameField = w->findChild<QWidget*>("pnTitle")->isVisible();
        w->findChild<QComboBox*>("cbServer")->setEditText("files.example.org");
        w->findChild<QComboBox*>("cbUser")->setEditText("anna");
        w->findChild<QComboBox*>("cbDir")->setEditText("pub\\in");
        QTest::mouseClick(w->findChild<QPushButton*>("OKBtn"), Qt::LeftButton);
      });
      Find<QPushButton>(form, "btnFtp")->click();
      QCOMPARE(modal.Pending(), 0);
      QVERIFY(!pwdButton);
      QVERIFY(!nameField);
      QCOMPARE(form.Shown().FtpPar.Host, std::string("files.example.org"));
      QCOMPARE(form.Shown().FtpPar.Username, std::string("anna"));
      QCOMPARE(form.Shown().FtpPar.Directory, std::string("pub/in"));
      QCOMPARE(Find<QLineEdit>(form, "edDest")->text(),
               QString("ftp://files.example.org:21/pub/in"));
      QVERIFY(form.close());
    }
    {
      const TUnicodeIniFile saved = TUnicodeIniFile::CreateForRead(ini);
      QCOMPARE(saved.ReadString("FtpServer", "History0", ""), std::string("files.example.org"));
      QCOMPARE(saved.ReadString("Usernames", "History0", ""), std::string("anna"));
      QCOMPARE(saved.ReadString("FtpDirs", "History0", ""), std::string("pub/in"));
    }
    WriteSettings(ini, Config(1, 0) + Section(0, "Alpha", "a.txt", "h1") +
                           "[FtpServer]\nHistory0=files.example.org\nHistory1=old.example.org\n");
    TMainForm form({});
    form.show();
    QStringList servers;
    {
      ModalDriver modal;
      modal.Then([&](QWidget* w) {
        servers = Items(w->findChild<QComboBox*>("cbServer"));
        w->findChild<QComboBox*>("cbServer")->setEditText("changed.example.org");
        QTest::mouseClick(w->findChild<QPushButton*>("CancelBtn"), Qt::LeftButton);
      });
      Find<QPushButton>(form, "btnFtp")->click();
    }
    QCOMPARE(servers, QStringList({"files.example.org", "old.example.org"}));
    QCOMPARE(form.Shown().FtpPar.Host, std::string("h1"));
    QCOMPARE(Find<QLineEdit>(form, "edDest")->text(), QString("ftp://h1:21/up"));

    // Copy with no host opens the dialog first; cancelled, the run refuses.
    form.Shown().FtpPar.Host.clear();
    form.ShowSettings(form.Shown());
    ModalDriver copy;
    copy.Cancel().Ok();
    form.CopyShownTask();
    QCOMPARE(copy.Seen().size(), 2);
    QVERIFY(copy.Seen().value(0).startsWith("FTP connection|"));
    QCOMPARE(copy.Seen().value(1), Error("No FTP host or username"));
  }

  // The connections typed in the dialog go into the shown task and, when the
  // window closes, into its section of the settings file.
  void connectionsReachTheSettingsFile() {
    GuiTestEnv env;
    const std::string ini = env.ConfigHome() + "/Tessary.ini";
    WriteSettings(ini, Config(1, 0) + Section(0, "Alpha", "a.txt", "h1"));
    {
      TMainForm form({});
      form.show();
      QCOMPARE(form.Shown().FtpPar.Connections, 1);
      ModalDriver modal;
      modal.Then([](QWidget* w) {
        auto* connections = w->findChild<QLineEdit*>("edConnections");
        QCOMPARE(connections->text(), QString("1"));
        connections->selectAll();
        QTest::keyClicks(connections, "4");
        QTest::mouseClick(w->findChild<QPushButton*>("OKBtn"), Qt::LeftButton);
      });
      Find<QPushButton>(form, "btnFtp")->click();
      QCOMPARE(modal.Pending(), 0);
      QCOMPARE(form.Shown().FtpPar.Connections, 4);
      QVERIFY(form.close());
    }
    const TUnicodeIniFile saved = TUnicodeIniFile::CreateForRead(ini);
    QCOMPARE(saved.ReadString("Task00", "TaskName", ""), std::string("Alpha"));
    QCOMPARE(saved.ReadInteger("Task00", "Connections", -1), 4);
  }

  // A program without TLS (its certfiles.cfg names a root file that is not
  // there): the connection dialog keeps "Require", with Cancel and with OK,
  // and so do the window's address and the settings file written at close.
  void secureModeKeptWithoutTls() {
    GuiTestEnv env;
    const std::string ini = env.ConfigHome() + "/Tessary.ini";
    tessary::test::WriteFile(env.ConfigHome() + "/certfiles.cfg",
                             "[certificate]\nRootCertFile=missing-ca.pem\n");
    WriteSettings(ini, Config(1, 0) + Section(0, "Secure", "a.txt", "h1"));
    {
      TUnicodeIniFile file = TUnicodeIniFile::CreateForWrite(ini, false);
      file.WriteInteger("Task00", "UseFTPS", 2);
      file.UpdateFile();
    }
    {
      TMainForm form({});
      form.show();
      QCOMPARE(Find<QLineEdit>(form, "edDest")->text(), QString("ftps://h1:21/up"));
      QStringList lines;
      ModalDriver modal;
      for (const char* button : {"CancelBtn", "OKBtn"}) {
        modal.Then([&lines, button](QWidget* w) {
          auto* line = w->findChild<QLabel*>("lblNoTls");
          lines << (line != nullptr && line->isVisible() ? line->text() : QString());
          QVERIFY(!w->findChild<QRadioButton*>("rbRequired")->isEnabled());
          QVERIFY(w->findChild<QRadioButton*>("rbRequired")->isChecked());
          QTest::mouseClick(w->findChild<QPushButton*>(button), Qt::LeftButton);
        });
      }
      Find<QPushButton>(form, "btnFtp")->click();
      QCOMPARE(form.Shown().FtpPar.SecureMode, 2);
      Find<QPushButton>(form, "btnFtp")->click();
      QCOMPARE(modal.Pending(), 0);
      QCOMPARE(form.Shown().FtpPar.SecureMode, 2);
      QCOMPARE(Find<QLineEdit>(form, "edDest")->text(), QString("ftps://h1:21/up"));
      QCOMPARE(lines.size(), 2);
      for (const QString& line : lines) {
        QVERIFY2(line.startsWith("TLS is not available: Cannot load the root certificates from " +
                                 QString::fromStdString(env.ConfigHome()) + "/missing-ca.pem"),
                 qPrintable(line));
      }
      QVERIFY(form.close());
    }
    const TUnicodeIniFile saved = TUnicodeIniFile::CreateForRead(ini);
    QCOMPARE(saved.ReadInteger("Task00", "UseFTPS", -1), 2);
  }

  // The desktop shortcut starts the task unattended with the settings file
  // named on the command line; an existing one is replaced only on Yes.
  void desktopShortcut() {
    GuiTestEnv env;
    const std::string ini = env.Root() + "/tasks.ini";
    WriteSettings(ini, Config(1, 0) + Section(0, "Daily backup", "a.txt", "h"));
    TMainForm form({"/ini:" + ini});
    form.show();
    const std::string link = env.Desktop() + "/Daily backup.desktop";
    {
      ModalDriver modal;
      modal.No();
      Find<QPushButton>(form, "btnShortcut")->click();
      QCOMPARE(modal.Seen().value(0),
               Confirm("Create desktop shortcut to start copy task  \"Daily backup\""));
      QVERIFY(!QFileInfo::exists(QString::fromStdString(link)));
    }
    {
      ModalDriver modal;
      modal.Yes();
      Find<QPushButton>(form, "btnShortcut")->click();
      QCOMPARE(modal.Seen().size(), 1);
    }
    std::string target, folder, description;
    std::vector<std::string> args;
    bool admin = true;
    QCOMPARE(ReadShellLink(link, target, args, folder, description, admin), 0);
    QCOMPARE(QString::fromStdString(target), QCoreApplication::applicationFilePath());
    QCOMPARE(args, (std::vector<std::string>{"Daily backup", "/f", "/i:" + ini}));
    QCOMPARE(description, std::string("Copy files for Daily backup"));
    QCOMPARE(QString::fromStdString(folder) + "/", QCoreApplication::applicationDirPath() + "/");
    QVERIFY(!admin);
    {
      // Already there: asked again, No keeps the old file.
      QFile::remove(QString::fromStdString(link));
      QFile old(QString::fromStdString(link));
      QVERIFY(old.open(QIODevice::WriteOnly));
      old.write("old");
      old.close();
      ModalDriver modal;
      modal.Yes().No();
      Find<QPushButton>(form, "btnShortcut")->click();
      QCOMPARE(modal.Seen().value(1),
               Confirm("Replace existing desktop icon for \"Daily backup\"?"));
      QCOMPARE(tessary::test::ReadFile(link), std::string("old"));
    }
  }

  // A settings file that cannot be written: a message box says so and the
  // window stays open on Cancel; one that cannot be read is never replaced.
  void writeAndReadFailures() {
    GuiTestEnv env;
    {
      TMainForm form({"/ini:" + env.Root() + "/missing/folder/tasks.ini"});
      form.show();
      ModalDriver modal;
      modal.Button(QMessageBox::Cancel);
      QVERIFY(!form.close());
      QVERIFY(form.isVisible());
      QCOMPARE(modal.Seen().size(), 1);
      QVERIFY2(modal.Seen().value(0).contains("tasks.ini"), qPrintable(modal.Seen().value(0)));
    }
    {
      // A folder where the file should be cannot be read.
      const std::string ini = env.Root() + "/dir.ini";
      QVERIFY(QDir().mkpath(QString::fromStdString(ini)));
      ModalDriver modal;
      modal.Ok();
      TMainForm form({"/ini:" + ini});
      QCOMPARE(modal.Seen().size(), 1);
      form.show();
      QVERIFY(form.close());
      QVERIFY(QFileInfo(QString::fromStdString(ini)).isDir());
    }
  }

  // File entries show with "/" and are stored with "\\" as before; a new
  // task needs a name no task has; a task without a name gets no shortcut.
  void entriesNamesAndShortcuts() {
    GuiTestEnv env;
    const std::string ini = env.ConfigHome() + "/Tessary.ini";
    WriteSettings(ini, Config(1, 0) + Section(0, "Web", "docs\\*.pdf|img\\a\\b.png|c.txt", "h"));
    {
      TMainForm form({});
      form.show();
      QCOMPARE(Items(Find<QListWidget>(form, "lbFiles")),
               QStringList({"c.txt", "docs/*.pdf", "img/a/b.png"}));
      Find<QListWidget>(form, "lbFiles")->item(2)->setSelected(true);
      SetNextMessageAnswers({QMessageBox::Yes});
      Find<QToolButton>(form, "btnRemFiles")->click();
      QCOMPARE(TakeShownMessages().size(), size_t{1});
      QCOMPARE(Files(form.Shown()), QStringList({"docs\\*.pdf", "c.txt"}));

      struct NameCase {
        const char* name;
        const char* error;  // empty: taken
      };
      const NameCase cases[] = {{"", "A copy task needs a name."},
                                {"  ", "A copy task needs a name."},
                                {"WEB", "A copy task named \"WEB\" exists already."}};
      for (const NameCase& c : cases) {
        SetNextTextAnswers({QString(c.name)});
        SetNextMessageAnswers({QMessageBox::Ok});
        Find<QToolButton>(form, "btnNewtask")->click();
        const std::vector<ShownMessage> shown = TakeShownMessages();
        QCOMPARE(shown.size(), size_t{2});
        QCOMPARE(shown[1].text, QString(c.error));
        QCOMPARE(form.TaskCount(), 1);
      }
      TakeShownMessages();
    }
    // Written back in the stored form.
    TUnicodeIniFile saved = TUnicodeIniFile::CreateForRead(ini);
    QCOMPARE(saved.ReadString("Task00", "File000", ""), std::string("docs\\*.pdf"));
    QCOMPARE(saved.ReadString("Task00", "File001", ""), std::string("c.txt"));
    QCOMPARE(saved.ReadInteger("Task00", "FileCount", 0), 2);

    // No task at all: the empty task is shown and has no name.
    WriteSettings(ini, Config(0, -1));
    QVERIFY(QDir().mkpath(QString::fromStdString(env.Desktop())));
    TMainForm empty({});
    empty.show();
    SetNextMessageAnswers({QMessageBox::Ok});
    Find<QPushButton>(empty, "btnShortcut")->click();
    const std::vector<ShownMessage> shown = TakeShownMessages();
    QCOMPARE(shown.size(), size_t{1});
    QCOMPARE(shown[0].text, QString("A desktop shortcut needs a copy task with a name."));
    QVERIFY(QDir(QString::fromStdString(env.Desktop()))
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                .isEmpty());
  }

  // Closing when the settings file cannot be written: the box gives the
  // system's reason and offers to save elsewhere, to quit without saving or
  // to stay. A change that cannot be saved at once is shown in the status bar.
  void unwritableSettingsOnClose() {
    GuiTestEnv env;
    const std::string ini = env.Root() + "/missing/folder/tasks.ini";
    const QString reason = QString::fromLocal8Bit(std::strerror(ENOENT));
    TMainForm form({"/ini:" + ini});
    form.show();
    SetNextTextAnswers({QString("Fresh")});
    {
      ModalDriver browser;
      browser.Cancel();
      Find<QToolButton>(form, "btnNewtask")->click();
    }
    QVERIFY2(form.statusBar()->currentMessage().contains(reason),
             qPrintable(form.statusBar()->currentMessage()));

    struct Round {
      std::vector<int> answers;
      std::vector<std::optional<QString>> names;
      bool closes;
      int boxes;
    };
    const std::string elsewhere = env.Root() + "/elsewhere.ini";
    const Round rounds[] = {
        {{QMessageBox::Cancel}, {}, false, 1},
        // The file chooser cancelled: the window stays.
        {{QMessageBox::Save}, {std::nullopt}, false, 1},
        // Elsewhere cannot be written either: asked again.
        {{QMessageBox::Save, QMessageBox::Cancel},
         {QString::fromStdString(env.Root() + "/none/x.ini")},
         false,
         2},
        {{QMessageBox::Save}, {QString::fromStdString(elsewhere)}, true, 1},
    };
    for (const Round& round : rounds) {
      SetNextMessageAnswers(round.answers);
      SetNextTextAnswers(round.names);
      QCOMPARE(form.close(), round.closes);
      std::vector<ShownMessage> shown = TakeShownMessages();
      std::erase_if(shown, [](const ShownMessage& m) {
        return m.type == static_cast<int>(TMsgDlgType::mtCustom);
      });
      QCOMPARE(static_cast<int>(shown.size()), round.boxes);
      QVERIFY2(
          shown[0].text.contains(QString::fromStdString(ini)) && shown[0].text.contains(reason),
          qPrintable(shown[0].text));
    }
    const TUnicodeIniFile saved = TUnicodeIniFile::CreateForRead(elsewhere);
    QCOMPARE(saved.ReadString("Task00", "TaskName", ""), std::string("Fresh"));
    QVERIFY(!QFileInfo::exists(QString::fromStdString(env.Root() + "/missing")));

    // Quit without saving: closed, nothing written.
    TMainForm other({"/ini:" + ini});
    other.show();
    SetNextMessageAnswers({QMessageBox::Discard});
    QVERIFY(other.close());
    QCOMPARE(TakeShownMessages().size(), size_t(1));
    QVERIFY(!QFileInfo::exists(QString::fromStdString(env.Root() + "/missing")));
  }

  // Every message of the window that carries a task name or a path shows it
  // as the text it is: markup in a name (an image of any file, a link, a
  // colour) is never rendered.
  void namesAreShownAsText() {
    GuiTestEnv env;
    const std::string markup =
        "<img src=\"/nonexistent/huge.png\" width=3000 height=3000><b>B</b><font "
        "color=red>R</font>";
    const std::string folder = env.Root() + "/<i>settings";
    QVERIFY(QDir().mkpath(QString::fromStdString(folder)));
    const std::string ini = folder + "/tasks.ini";
    WriteSettings(ini, Config(1, 0) + Section(0, markup, "a.txt", "h") +
                           "Password=" + EncodeStoredPassword("pw") + "\n");
    ::chmod(ini.c_str(), 0644);  // tells about the stored password: a message with the path
    ModalDriver modal;
    modal.Ok().No().Yes().Yes().No().Yes().Ok().Button(QMessageBox::Cancel);
    {
      TMainForm form({"/ini:" + ini});
      form.show();
      Find<QToolButton>(form, "btnDelTask")->click();   // the question names the task
      Find<QPushButton>(form, "btnShortcut")->click();  // names it, and writes the shortcut
      Find<QPushButton>(form, "btnShortcut")->click();  // names it twice: create and replace
      QVERIFY(QDir(QString::fromStdString(env.Desktop())).removeRecursively());
      Find<QPushButton>(form, "btnShortcut")->click();  // once more, then fails: no desktop folder
      QFile::remove(QString::fromStdString(ini));
      QVERIFY(QDir().mkpath(QString::fromStdString(ini)));
      QVERIFY(!form.close());  // the file cannot be written: its path
      QVERIFY(QDir().rmdir(QString::fromStdString(ini)));
      QVERIFY(form.close());
    }
    QCOMPARE(modal.Pending(), 0);
    QVERIFY2(modal.MarkupTexts().isEmpty(), qPrintable(modal.MarkupTexts().join("\n---\n")));
    const QStringList seen = modal.Seen();
    QCOMPARE(seen.size(), 8);
    // The task's name in the questions, the shortcut's file (named after
    // the task) and the settings file's path in the other boxes.
    for (int i : {1, 2, 3, 4, 5})
      QVERIFY2(seen[i].contains(QString::fromStdString(markup)), qPrintable(seen[i]));
    QVERIFY2(seen[6].contains("<img src=\"_nonexistent_huge.png\""), qPrintable(seen[6]));
    for (int i : {0, 7})
      QVERIFY2(seen[i].contains(QString::fromStdString(folder)), qPrintable(seen[i]));
  }

  // A settings file the window cannot read as tasks (another tool's
  // encoding, damage) is never replaced: the user is told at start, and the
  // tasks go to a new file only on Yes.
  void unreadableSettingsAreKept() {
    GuiTestEnv env;
    const std::string ini = env.ConfigHome() + "/Tessary.ini";
    // UTF-32: nothing of it reads as a task.
    std::string utf32;
    for (char c : std::string("[Config]\r\nTaskCount=1\r\n[Task00]\r\nTaskName=Kept\r\n"))
      utf32 += std::string(1, c) + std::string(3, '\0');
    QVERIFY(QDir().mkpath(QString::fromStdString(env.ConfigHome())));
    std::ofstream(ini, std::ios::binary) << utf32;
    {
      ModalDriver modal;
      modal.Ok().No();
      TMainForm form({});
      form.show();
      QCOMPARE(Find<QComboBox>(form, "cbxTask")->count(), 0);
      QVERIFY(form.close());
      QCOMPARE(modal.Pending(), 0);
      QVERIFY2(modal.Seen().value(0).contains("holds no task that Tessary can read"),
               qPrintable(modal.Seen().value(0)));
      QVERIFY2(modal.Seen().value(1).contains(QString::fromStdString(env.ConfigHome()) +
                                              "/Tessary-1.ini"),
               qPrintable(modal.Seen().value(1)));
    }
    QCOMPARE(tessary::test::ReadFile(ini), utf32);
    QVERIFY(!QFileInfo::exists(QString::fromStdString(env.ConfigHome() + "/Tessary-1.ini")));
    {
      ModalDriver modal;
      modal.Ok().Text("Fresh").Cancel().Yes();
      TMainForm form({});
      form.show();
      Find<QToolButton>(form, "btnNewtask")->click();
      QVERIFY(form.close());
      QCOMPARE(modal.Pending(), 0);
    }
    QCOMPARE(tessary::test::ReadFile(ini), utf32);
    const TUnicodeIniFile saved =
        TUnicodeIniFile::CreateForRead(env.ConfigHome() + "/Tessary-1.ini");
    QCOMPARE(saved.ReadString("Task00", "TaskName", ""), std::string("Fresh"));

    // The same tasks saved as UTF-16 without a mark are read, and no question comes.
    std::string utf16;
    for (char c : std::string("[Config]\r\nTaskCount=1\r\n[Task00]\r\nTaskName=Kept\r\n"))
      utf16 += std::string(1, c) + std::string(1, '\0');
    std::ofstream(ini, std::ios::binary | std::ios::trunc) << utf16;
    {
      ModalDriver modal;
      TMainForm form({});
      form.show();
      QCOMPARE(Items(Find<QComboBox>(form, "cbxTask")), QStringList({"Kept"}));
      QVERIFY(form.close());
      QVERIFY2(modal.Seen().isEmpty(), qPrintable(modal.Seen().join("\n")));
    }
  }

  // A settings file that others can read while it holds a stored password
  // is reported once; written, it is private.
  void passwordsReadableByOthers() {
    GuiTestEnv env;
    const std::string ini = env.ConfigHome() + "/Tessary.ini";
    WriteSettings(ini, Config(1, 0) + Section(0, "Site", "a.txt", "h") +
                           "Password=" + EncodeStoredPassword("Hunter2Secret") + "\n");
    QCOMPARE(::chmod(ini.c_str(), 0644), 0);
    for (int round = 0; round < 2; ++round) {
      ModalDriver modal;
      if (round == 0) modal.Ok();
      TMainForm form({});
      form.show();
      QVERIFY(form.close());
      QCOMPARE(modal.Seen().size(), round == 0 ? 1 : 0);
      if (round == 0)
        QVERIFY2(modal.Seen().value(0).contains("other users can read it"),
                 qPrintable(modal.Seen().value(0)));
      struct stat st {};
      QCOMPARE(::stat(ini.c_str(), &st), 0);
      QCOMPARE(st.st_mode & 07777, mode_t(0600));
    }
  }

  // A very long task name or folder does not widen the window beyond the
  // screen: the boxes elide it.
  void longNamesAreElided() {
    GuiTestEnv env;
    const std::string name(300, 'N');
    WriteSettings(env.ConfigHome() + "/Tessary.ini", Config(1, 0) + Section(0, name, "a.txt", "h"));
    TMainForm form({});
    form.show();
    QCOMPARE(Find<QComboBox>(form, "cbxTask")->currentText(), QString::fromStdString(name));
    Find<QComboBox>(form, "cbxSource")->addItem("/" + QString(300, 'S'));
    const int screen = form.screen()->availableGeometry().width();
    QVERIFY2(form.minimumSizeHint().width() < 800,
             qPrintable(QString::number(form.minimumSizeHint().width())));
    QVERIFY2(form.sizeHint().width() <= screen,
             qPrintable(QString::number(form.sizeHint().width())));
    QVERIFY(form.width() <= screen);
    QVERIFY(form.close());
  }

  // A shortcut that cannot be made says why: a name too long for a file, a
  // name with control characters that no desktop entry may hold.
  void shortcutFailuresAreReported() {
    GuiTestEnv env;
    const struct {
      std::string name;
      const char* reason;
    } cases[] = {
        {std::string(300, 'L'), "File name too long"},
        {"Tab\tand\x01"
         "bell",
         "The task name holds control characters."},
    };
    for (const auto& c : cases) {
      WriteSettings(env.ConfigHome() + "/Tessary.ini",
                    Config(1, 0) + Section(0, c.name, "a.txt", "h"));
      ModalDriver modal;
      modal.Yes().Ok();
      TMainForm form({});
      form.show();
      Find<QPushButton>(form, "btnShortcut")->click();
      QCOMPARE(modal.Pending(), 0);
      QVERIFY2(modal.Seen().value(1).contains("Cannot create the desktop shortcut") &&
                   modal.Seen().value(1).contains(c.reason),
               qPrintable(modal.Seen().value(1)));
      QVERIFY(QDir(QString::fromStdString(env.Desktop())).isEmpty());
      QVERIFY(form.close());
    }
  }
};

QTEST_MAIN(MainFormTest)
#include "MainFormTest.moc"
