/*
 * Drives the main form as a user would, from picking a source folder and two files to uploading
 * them to a test FTP server. Lambdas queued on a ModalDriver answer the modal dialogs, and each is
 * queued before the click that opens its dialog, because that click returns only after the dialog
 * has closed. The steps build on each other: the settings file is written before TMainForm is
 * constructed, the chosen folder supplies the names for the file chooser, and the picked entries
 * feed the run. The result is checked in the form's state and in the files under the server's
 * root.
 */
#include <QtTest>
#include <QtWidgets>
#include <string>

#include "gui/ListSelectDialog.h"
#include "gui/MainForm.h"
#include "gui/OpenFilesDialog.h"
#include "gui/ShellDirDialog.h"
#include "settings/TaskSection.h"
#include "settings/UnicodeIniFile.h"
#include "support/FtpServers.h"
#include "support/GuiTestEnv.h"
#include "support/ModalDriver.h"
#include "support/TempDir.h"
#include "support/Widgets.h"

using namespace tessary;
using namespace tessary::test;

namespace {

// Picks the files named in the file chooser, after going into subDir when
// that is not empty, and takes them.
ModalDriver::Answer PickFiles(const QString& subDir, const QStringList& names, bool* done) {
  // The strings are captured by value because the lambda runs later, while the dialog is open;
  // done is a bare pointer, so its target must outlive that run. An early return leaves the flag
  // false, which the caller's QVERIFY turns into a failure.
  return [subDir, names, done](QWidget* w) {
    auto* dialog = qobject_cast<TOpenFilesDialog*>(w);
    if (dialog == nullptr) return;
    if (!subDir.isEmpty()) {
      Find<QToolButton>(*dialog, "bbSubDir")->click();
      QListWidget* list = Find<QListWidget>(*dialog->SubDirList(), "lbSelect");
      const QList<QListWidgetItem*> found = list->findItems(subDir, Qt::MatchExactly);
      if (found.size() != 1) return;
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                        list->visualItemRect(found.first()).center());
      // Waits for leSubdir to show the clicked folder before FileListBox is searched, so that
      // c.txt is looked up in sub and not in the parent's list.
      if (!QTest::qWaitFor([&] { return Find<QLineEdit>(*dialog, "leSubdir")->text() == subDir; }))
        return;
    }
    for (const QString& name : names) {
      for (QListWidgetItem* item :
           Find<QListWidget>(*dialog, "FileListBox")->findItems(name, Qt::MatchExactly))
        item->setSelected(true);
    }
    *done = true;
    Find<QPushButton>(*dialog, "OKBtn")->click();
  };
}

}  // namespace

class MainSourceTest : public QObject {
  Q_OBJECT

 private slots:
  // The source folder chosen in the browser and two files in the file
  // chooser (one of them in a subfolder) become the task's source and
  // entries; the run then uploads exactly those two files.
  void chooseSourceAndFilesThenRun() {
    GuiTestEnv env;
    PyFtpServer srv;
    TempDir source("tessary-pick-src");
    source.Write("a.txt", "alpha");
    source.Write("b.txt", "bravo");
    source.Write("sub/c.txt", "charlie");
    source.Write("sub/d.txt", "delta");
    {
      TUnicodeIniFile file =
          TUnicodeIniFile::CreateForWrite(env.ConfigHome() + "/Tessary.ini", true);
      file.SetText(
          "[Config]\nTaskCount=1\nLastTask=0\n[Task00]\nTaskName=Upload\nHost=" + srv.Host() +
          "\nPort=" + std::to_string(srv.Port()) + "\nUsername=" + srv.User() +
          "\nPassword=" + EncodeStoredPassword(srv.Password()) + "\nDirectory=up\nPassive=1\n");
      file.UpdateFile();
    }
    const QString sourceDir = QString::fromStdString(source.Path());

    TMainForm form({});
    form.show();
    ModalDriver modal;
    QString browserTitle;
    modal.Then([&](QWidget* w) {
      auto* browser = qobject_cast<TShellDirDialog*>(w);
      if (browser == nullptr) return;
      browserTitle = browser->windowTitle();
      QLineEdit* line = Find<QComboBox>(*browser, "cbxSelectedDir")->lineEdit();
      // Clearing first keeps the typed path from being joined to text already in the box.
      line->clear();
      QTest::keyClicks(line, sourceDir);
      Find<QPushButton>(*browser, "btbOK")->click();
    });
    Find<QToolButton>(form, "btnSourceDir")->click();
    QCOMPARE(modal.Pending(), 0);
    QCOMPARE(browserTitle, QString("Select source directory"));
    // The path was typed without a trailing slash; the form stores and shows it with one.
    QCOMPARE(QString::fromStdString(form.Shown().Source), sourceDir + "/");
    QCOMPARE(Find<QComboBox>(form, "cbxSource")->currentText(), sourceDir + "/");

    bool picked1 = false, picked2 = false;
    modal.Then(PickFiles("", {"a.txt"}, &picked1));
    Find<QToolButton>(form, "btnAddFiles")->click();
    modal.Then(PickFiles("sub", {"c.txt"}, &picked2));
    Find<QToolButton>(form, "btnAddFiles")->click();
    QVERIFY(picked1 && picked2);
    // Entries are held relative to the source with a backslash after the subfolder, yet the upload
    // must arrive as up/sub/c.txt with real directories.
    QCOMPARE(form.Shown().SFiles, (std::vector<std::string>{"a.txt", "sub\\c.txt"}));
    QVERIFY(Find<QPushButton>(form, "btnCopy")->isEnabled());

    QString finalStatus;
    modal.Then([&](QWidget* w) {
      // The status is read before the click, since the click may close the window that owns the
      // label.
      finalStatus = w->findChild<QLabel*>("StatusLabel")->text();
      if (auto* button = w->findChild<QPushButton*>("Button")) button->click();
    });
    Find<QPushButton>(form, "btnCopy")->click();
    QCOMPARE(modal.Pending(), 0);
    QVERIFY2(!modal.Seen().join("\n").contains("unexpected"), qPrintable(modal.Seen().join("\n")));
    QCOMPARE(finalStatus, QString("2 file(s) copied"));
    QCOMPARE(ReadFile(srv.Root() + "/up/a.txt"), std::string("alpha"));
    QCOMPARE(ReadFile(srv.Root() + "/up/sub/c.txt"), std::string("charlie"));
    for (const char* f : {"/up/b.txt", "/up/sub/d.txt"})
      QVERIFY2(!QFileInfo::exists(QString::fromStdString(srv.Root() + f)), f);
    QVERIFY(form.close());
  }
};

QTEST_MAIN(MainSourceTest)
#include "MainSourceTest.moc"
