#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>
#include <cstdlib>
#include <optional>

#include "gui/SelectDialog.h"
#include "gui/ShellDirDialog.h"
#include "settings/UnicodeIniFile.h"
#include "support/GuiTestEnv.h"
#include "support/ModalDialogs.h"
#include "support/Widgets.h"

using namespace tessary;
using namespace tessary::test;

namespace {

// The test environment with HOME in the temporary folder too, so that the
// trash and the home folder are the test's own.
class BrowserEnv : public GuiTestEnv {
 public:
  BrowserEnv() {
    if (const char* home = std::getenv("HOME")) savedHome_ = home;
    setenv("HOME", Root().c_str(), 1);
  }
  ~BrowserEnv() {
    if (savedHome_)
      setenv("HOME", savedHome_->c_str(), 1);
    else
      unsetenv("HOME");
  }
  QString Path(const std::string& relative) const {
    return QString::fromStdString(Root() + "/" + relative);
  }
  QString Mkdir(const std::string& relative) const {
    const QString path = Path(relative);
    QDir().mkpath(path);
    return path;
  }
  QString Touch(const std::string& relative, const QByteArray& data = "x") const {
    QFile file(Path(relative));
    QDir().mkpath(QFileInfo(file).path());
    if (file.open(QIODevice::WriteOnly)) file.write(data);
    return file.fileName();
  }

 private:
  std::optional<std::string> savedHome_;
};

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

QString Line(const TShellDirDialog& dialog) {
  return Find<QComboBox>(dialog, "cbxSelectedDir")->currentText();
}

// Answers the choice dialog of the delete command with the button of that
// index (0 "Definitely", 1 "To Trash").
void AnswerDelete(int index, QStringList* shown) {
  WhenModalShown<TSelectDialog>([index, shown](TSelectDialog* dialog) {
    for (QPushButton* b : dialog->GeneratedButtons()) *shown << b->text();
    *shown << dialog->findChild<QLabel*>("stCaption")->text();
    QTest::mouseClick(dialog->GeneratedButtons().at(index), Qt::LeftButton);
  });
}

}  // namespace

class ShellDirDialogTest : public QObject {
  Q_OBJECT

 private slots:
  // Where the dialog opens: no start and no home folder gives the desktop
  // root with nothing selected; a missing start folder the documents folder;
  // an existing one itself, under the computer root, with OK enabled and the
  // free space shown.
  void openingFolder() {
    BrowserEnv env;
    const QString work = env.Mkdir("work/projects");
    struct Case {
      const char* name;
      QString start, home;
      TRootFolder root;
      QString selected;  // empty: nothing selected
      QString line;
    } cases[] = {
        {"nothing", "", "", rfDesktop, "", Q(env.Desktop())},
        {"home only", "", work, rfMyComputer, work, work},
        {"missing", env.Path("gone/away"), work, rfMyComputer, Q(env.Documents()),
         Q(env.Documents())},
        {"existing", work + "/", "", rfMyComputer, work, work},
    };
    for (const Case& c : cases) {
      TShellDirDialog dialog;
      bool seen = false;
      WhenModalShown<TShellDirDialog>(
          [&](TShellDirDialog* d) {
            QCOMPARE(d->Root(), c.root);
            QCOMPARE(d->SelectedPath(), c.selected);
            QCOMPARE(Line(*d), c.line);
            QVERIFY(Find<QPushButton>(*d, "btbOK")->isEnabled());
            QVERIFY(Find<QLabel>(*d, "laVolHint")->text().contains(" free of "));
            QCOMPARE(Find<QToolButton>(*d, "spbDesktop")->isChecked(), c.root == rfDesktop);
            QCOMPARE(Find<QToolButton>(*d, "spbComputer")->isChecked(), c.root == rfMyComputer);
            QCOMPARE(Find<QToolButton>(*d, "spbHome")->isVisible(), !c.home.isEmpty());
            QVERIFY(Find<QWidget>(*d, "PanelRight")->isHidden());
            d->reject();
          },
          &seen);
      QString dir = c.start;
      QVERIFY2(!dialog.Execute("Pick", false, false, true, c.home, dir), c.name);
      QVERIFY2(seen, c.name);
      QCOMPARE(dir, c.start);
    }
  }

  // Typing in the directory line: the tree follows an existing folder at
  // once, OK is enabled only for one, and the typed text is never replaced.
  // Enter closes with OK even while OK is disabled and returns the line.
  void typingAndEnter() {
    BrowserEnv env;
    const QString target = env.Mkdir("alpha/beta");
    TShellDirDialog dialog;
    bool seen = false;
    WhenModalShown<TShellDirDialog>(
        [&](TShellDirDialog* d) {
          QLineEdit* edit = Find<QComboBox>(*d, "cbxSelectedDir")->lineEdit();
          edit->clear();
          QTest::keyClicks(edit, target);
          QCOMPARE(edit->text(), target);
          QCOMPARE(d->SelectedPath(), target);
          QVERIFY(Find<QPushButton>(*d, "btbOK")->isEnabled());
          QTest::keyClicks(edit, "/new");
          QCOMPARE(edit->text(), target + "/new");
          QCOMPARE(d->SelectedPath(), target);
          QVERIFY(!Find<QPushButton>(*d, "btbOK")->isEnabled());
          QTest::keyClick(edit, Qt::Key_Return);
        },
        &seen);
    QString dir;
    QVERIFY(dialog.Execute("Pick", false, true, true, "", dir));
    QVERIFY(seen);
    QCOMPARE(dir, target + "/new/");
    // The folder taken goes to the top of the recent list.
    QCOMPARE(dialog.RecentDirs().value(0), target + "/new");

    // OK returns the folder with a trailing "/".
    WhenModalShown<TShellDirDialog>(
        [](TShellDirDialog* d) { Find<QPushButton>(*d, "btbOK")->click(); });
    dir = target;
    QVERIFY(dialog.Execute("Pick", false, true, true, "", dir));
    QCOMPARE(dir, target + "/");
  }

  // Up: from the documents root to the folder above in the computer view;
  // from a folder to its parent; from a top folder nowhere.
  void upButton() {
    BrowserEnv env;
    const QString deep = env.Mkdir("a/b/c");
    TShellDirDialog dialog;
    dialog.show();
    Find<QToolButton>(dialog, "spbMyFiles")->click();
    QCOMPARE(dialog.Root(), rfPersonal);
    QCOMPARE(Line(dialog), Q(env.Documents()));
    Find<QToolButton>(dialog, "spbUp")->click();
    QCOMPARE(dialog.Root(), rfMyComputer);
    QVERIFY(Find<QToolButton>(dialog, "spbComputer")->isChecked());
    QCOMPARE(dialog.SelectedPath(), Q(env.Root()));

    dialog.SelectDir(deep);
    Find<QToolButton>(dialog, "spbUp")->click();
    QCOMPARE(dialog.SelectedPath(), env.Path("a/b"));
    QCOMPARE(Line(dialog), env.Path("a/b"));

    dialog.SelectDir("/tmp");
    Find<QToolButton>(dialog, "spbUp")->click();
    QCOMPARE(dialog.SelectedPath(), QString("/tmp"));
  }

  // Home: goes to the default folder; a missing one is reported and leaves
  // the recent list.
  void homeButton() {
    BrowserEnv env;
    const QString home = env.Mkdir("home dir");
    const QString other = env.Mkdir("other");
    TShellDirDialog dialog;
    WhenModalShown<TShellDirDialog>([&](TShellDirDialog* d) {
      d->SelectDir(other);
      Find<QToolButton>(*d, "spbHome")->click();
      QCOMPARE(d->SelectedPath(), home);
      Find<QPushButton>(*d, "btbOK")->click();
    });
    QString dir = other;
    QVERIFY(dialog.Execute("Pick", false, false, true, home, dir));
    QCOMPARE(dir, home + "/");

    dialog.AddDir(other);
    dialog.AddDir(home);
    QVERIFY(QDir(home).removeRecursively());
    QStringList listAfter;
    WhenModalShown<TShellDirDialog>([&](TShellDirDialog* d) {
      SetNextMessageAnswers({QMessageBox::Ok});
      Find<QToolButton>(*d, "spbHome")->click();
      for (int i = 0; i < Find<QComboBox>(*d, "cbxSelectedDir")->count(); ++i)
        listAfter << Find<QComboBox>(*d, "cbxSelectedDir")->itemText(i);
      d->reject();
    });
    QVERIFY(!dialog.Execute("Pick", false, false, true, home, dir));
    const std::vector<ShownMessage> shown = TakeShownMessages();
    QCOMPARE(shown.size(), size_t{1});
    QCOMPARE(shown[0].text, "Directory not found:\n" + home + "!");
    QCOMPARE(shown[0].type, static_cast<int>(TMsgDlgType::mtError));
    QVERIFY(!dialog.RecentDirs().contains(home));
    QCOMPARE(listAfter, QStringList{other});
  }

  // Home while the network root is shown makes the default folder the root
  // itself, with no root button down.
  void homeFromNetwork() {
    BrowserEnv env;
    const QString home = env.Mkdir("shared/team");
    env.Mkdir("shared/team/inbox");
    TShellDirDialog dialog;
    WhenModalShown<TShellDirDialog>([&](TShellDirDialog* d) {
      Find<QToolButton>(*d, "spbNetwork")->click();
      QCOMPARE(d->Root(), rfNetwork);
      Find<QToolButton>(*d, "spbHome")->click();
      QCOMPARE(d->Root(), rfPath);
      QCOMPARE(d->RootPath(), home);
      QVERIFY(!Find<QToolButton>(*d, "spbNetwork")->isChecked() &&
              !Find<QToolButton>(*d, "spbComputer")->isChecked());
      QCOMPARE(Line(*d), home);
      d->reject();
    });
    QString dir;
    dialog.Execute("Pick", false, false, true, home, dir);
  }

  // Hidden folders only when asked for; F5 reads the tree again and keeps
  // the selected folder.
  void hiddenAndRefresh() {
    BrowserEnv env;
    const QString base = env.Mkdir("base");
    env.Mkdir("base/.secret");
    env.Mkdir("base/plain");
    TShellDirDialog dialog;
    for (const bool hidden : {false, true}) {
      QStringList names;
      WhenModalShown<TShellDirDialog>([&](TShellDirDialog* d) {
        QTreeView* tree = Find<QTreeView>(*d, "ShellTreeView");
        const auto children = [&] {
          QStringList list;
          const QModelIndex at = tree->selectionModel()->selectedRows().value(0);
          for (int i = 0; i < tree->model()->rowCount(at); ++i)
            list << tree->model()->index(i, 0, at).data().toString();
          list.sort();
          return list;
        };
        QTRY_VERIFY(children().contains("plain"));
        names = children();
        QAbstractItemModel* before = tree->model();
        QTest::keyClick(tree, Qt::Key_F5);
        QVERIFY(tree->model() != before);
        QCOMPARE(d->SelectedPath(), base);
        QTRY_COMPARE(children(), names);
        d->reject();
      });
      QString dir = base;
      dialog.Execute("Pick", hidden, false, true, "", dir);
      QCOMPARE(names, hidden ? (QStringList{".secret", "plain"}) : QStringList{"plain"});
    }
  }

  // The folder opened on stays in view while the folders around it are read
  // and sorted (it is listed first, before its siblings arrive and sort it
  // last).
  void selectedStaysInView() {
    BrowserEnv env;
    for (int i = 0; i < 120; ++i)
      env.Mkdir(QString("crowd/a%1").arg(i, 3, 10, QChar('0')).toStdString());
    const QString target = env.Mkdir("crowd/zz-target");
    TShellDirDialog dialog;
    bool inView = false;
    WhenModalShown<TShellDirDialog>([&](TShellDirDialog* d) {
      QTreeView* tree = Find<QTreeView>(*d, "ShellTreeView");
      const QModelIndex parent = tree->selectionModel()->selectedRows().value(0).parent();
      QTRY_COMPARE(tree->model()->rowCount(parent), 121);
      QTest::qWait(100);  // the sorting that follows the listing
      const QModelIndex selected = tree->selectionModel()->selectedRows().value(0);
      QCOMPARE(d->SelectedPath(), target);
      inView = tree->viewport()->rect().contains(tree->visualRect(selected).center());
      d->reject();
    });
    QString dir = target;
    dialog.Execute("Pick", false, false, true, "", dir);
    QVERIFY(inView);
  }

  // The recent list: at most 15, most recent first, no folder twice
  // (ignoring case, the latest spelling kept), empty texts ignored.
  void recentList() {
    TShellDirDialog dialog;
    for (int i = 0; i < 20; ++i) dialog.AddDir(QString("/data/dir%1").arg(i));
    dialog.AddDir("");
    dialog.AddDir("/DATA/Dir10");
    QStringList expected{"/DATA/Dir10"};
    for (int i = 19; i >= 5; --i)
      if (i != 10) expected << QString("/data/dir%1").arg(i);
    expected = expected.mid(0, 15);
    QCOMPARE(dialog.RecentDirs(), expected);
    QCOMPARE(Find<QComboBox>(dialog, "cbxSelectedDir")->count(), 15);
    dialog.RemoveDirFromList("/data/DIR19");
    QVERIFY(!dialog.RecentDirs().contains("/data/dir19"));
    QCOMPARE(dialog.RecentDirs().size(), 14);
    QCOMPARE(Line(dialog), QString("/DATA/Dir10"));
  }

  // The list and geometry in a section of a settings file, read back by a
  // fresh dialog.
  void settingsFile() {
    BrowserEnv env;
    const std::string ini = env.Root() + "/browser.ini";
    TUnicodeIniFile::CreateForWrite(ini, true).UpdateFile();
    {
      TShellDirDialog dialog;
      dialog.LoadFromIni(ini, "Browser");
      dialog.AddDir("/one");
      dialog.AddDir("/two");
      Find<QCheckBox>(dialog, "cbxFiles")->setChecked(true);
      dialog.SaveToIni();
    }
    const TUnicodeIniFile file = TUnicodeIniFile::CreateForRead(ini);
    QCOMPARE(Q(file.ReadString("Browser", "History0", "")), QString("/two"));
    QCOMPARE(Q(file.ReadString("Browser", "History1", "")), QString("/one"));
    QVERIFY(file.ReadBool("Browser", "Fileview", false));
    QVERIFY(file.ValueExists("Browser", "DirWidth"));
    TShellDirDialog again;
    again.LoadFromIni(ini, "Browser");
    QCOMPARE(again.RecentDirs(), (QStringList{"/two", "/one"}));
    QVERIFY(Find<QCheckBox>(again, "cbxFiles")->isChecked());
  }

  // New folder: every missing level is made and selected; a name that
  // cannot be made is reported.
  void newFolder() {
    BrowserEnv env;
    const QString base = env.Mkdir("base");
    env.Touch("blocker");
    TShellDirDialog dialog;
    dialog.show();
    dialog.SelectDir(base);
    SetNextTextAnswers({QString("one/two/three")});
    Find<QToolButton>(dialog, "spbNew")->click();
    const std::vector<ShownMessage> asked = TakeShownMessages();
    QCOMPARE(asked.size(), size_t{1});
    QCOMPARE(asked[0].title, base);
    QCOMPARE(asked[0].text, QString("New subdirectory:"));
    QVERIFY(QFileInfo(base + "/one/two/three").isDir());
    QCOMPARE(dialog.SelectedPath(), base + "/one/two/three");
    QCOMPARE(Line(dialog), base + "/one/two/three");

    dialog.SelectDir(Q(env.Root()));
    SetNextMessageAnswers({QMessageBox::Ok});
    SetNextTextAnswers({QString("blocker/sub")});
    Find<QToolButton>(dialog, "spbNew")->click();
    const std::vector<ShownMessage> shown = TakeShownMessages();
    QCOMPARE(shown.size(), size_t{2});
    QCOMPARE(shown[1].text, "Could not create directory:\n" + env.Path("blocker/sub") + "!");

    // Cancel of the name: nothing is made.
    const QStringList before =
        QDir(Q(env.Root())).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    SetNextTextAnswers({std::nullopt});
    Find<QToolButton>(dialog, "spbNew")->click();
    QCOMPARE(TakeShownMessages().size(), size_t{1});
    QCOMPARE(QDir(Q(env.Root())).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
  }

  // Delete to the trash: the folder lands in the freedesktop trash of
  // XDG_DATA_HOME, the selection moves up first.
  void deleteToTrash() {
    BrowserEnv env;
    const QString victim = env.Mkdir("keep/old reports");
    env.Touch("keep/old reports/inner/file.txt", "data");
    TShellDirDialog dialog;
    dialog.show();
    dialog.SelectDir(victim);
    QStringList choice;
    AnswerDelete(1, &choice);
    SetNextMessageAnswers({QMessageBox::Ok});
    Find<QAction>(dialog, "itmDelete")->trigger();
    QCOMPARE(choice,
             (QStringList{"Definitely", "To Trash", "Cancel", "Delete \"" + victim + "\""}));
    QVERIFY(!QFileInfo::exists(victim));
    const QString trash = Q(env.DataHome()) + "/Trash";
    QVERIFY(QFileInfo::exists(trash + "/files/old reports/inner/file.txt"));
    const std::vector<ShownMessage> shown = TakeShownMessages();
    QCOMPARE(shown.size(), size_t{1});
    QCOMPARE(shown[0].text, victim + " moved to Trash!");
    QCOMPARE(dialog.SelectedPath(), env.Path("keep"));
  }

  // Delete for good: the counts of the info text, a read-only file and a
  // write-protected folder inside, and a link to a folder outside the tree
  // that goes while its target and the target's files stay. Cancel deletes
  // nothing.
  void deleteForGood() {
    BrowserEnv env;
    const QString victim = env.Mkdir("victim");
    env.Touch("victim/a.txt");
    env.Touch("victim/sub/b.txt");
    const QString readOnly = env.Touch("victim/sub/read-only.txt");
    QVERIFY(QFile::setPermissions(readOnly, QFile::ReadOwner));
    env.Touch("victim/locked/c.txt");
    QVERIFY(chmod(env.Path("victim/locked").toLocal8Bit().constData(), 0555) == 0);
    const QString outside = env.Touch("outside/precious.txt", "precious");
    QVERIFY(QFile::link(env.Path("outside"), victim + "/sub/link"));
    TShellDirDialog dialog;
    dialog.show();
    dialog.SelectDir(victim);

    QStringList choice;
    WhenModalShown<TSelectDialog>([](TSelectDialog* d) { d->GeneratedButtons().back()->click(); });
    Find<QAction>(dialog, "itmDelete")->trigger();
    QVERIFY(QFileInfo::exists(victim + "/a.txt"));
    QCOMPARE(dialog.SelectedPath(), victim);

    AnswerDelete(0, &choice);
    SetNextMessageAnswers({QMessageBox::Ok});
    Find<QAction>(dialog, "itmDelete")->trigger();
    QVERIFY(!QFileInfo::exists(victim));
    QCOMPARE(test::ReadFile(outside.toStdString()), std::string("precious"));
    const std::vector<ShownMessage> shown = TakeShownMessages();
    QCOMPARE(shown.size(), size_t{1});
    // victim, sub, locked; a.txt, b.txt, read-only.txt, c.txt and the link.
    QCOMPARE(shown[0].text, QString("3 directories with 5 files deleted!"));
  }

  // DeleteTree below a folder that stays, and on a link given as the folder.
  void deleteTreeCounts() {
    BrowserEnv env;
    env.Touch("base/x/y/z.txt");
    env.Touch("base/top.txt");
    const QString target = env.Mkdir("target");
    env.Touch("target/keep.txt");
    TDeleteCounts counts;
    DeleteTree(env.Path("base").toStdString(), "", false, counts);
    QCOMPARE(counts.Dirs, 2u);
    QCOMPARE(counts.Files, 2u);
    QCOMPARE(counts.Errors, 0u);
    QVERIFY(QFileInfo(env.Path("base")).isDir());
    QVERIFY(QDir(env.Path("base")).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));

    QVERIFY(QFile::link(target, env.Path("link")));
    counts = {};
    DeleteTree(env.Path("link").toStdString(), "", true, counts);
    QVERIFY(!QFileInfo(env.Path("link")).isSymLink());
    QVERIFY(QFileInfo::exists(target + "/keep.txt"));
    counts = {};
    DeleteTree(env.Path("missing").toStdString(), "", true, counts);
    QCOMPARE(counts.Dirs + counts.Files + counts.Errors, 0u);
  }

  // A link to a folder: the directory line shows where it points.
  void linkFolder() {
    BrowserEnv env;
    const QString target = env.Mkdir("real/target");
    QVERIFY(QFile::link(target, env.Path("shortcut")));
    TShellDirDialog dialog;
    dialog.show();
    dialog.SelectDir(env.Path("shortcut"));
    QCOMPARE(dialog.SelectedPath(), env.Path("shortcut"));
    QCOMPARE(Line(dialog), QFileInfo(target).canonicalFilePath());
    QVERIFY(Find<QPushButton>(dialog, "btbOK")->isEnabled());
  }

  // The file view lists the files of the selected folder only, and a folder
  // of 10,000 files is read in the background: nothing is listed when the
  // call returns, everything after the window loop ran.
  void fileView() {
    BrowserEnv env;
    const QString big = env.Mkdir("big");
    for (int i = 0; i < 10000; ++i) {
      QFile f(big + QString("/file%1.dat").arg(i, 5, 10, QChar('0')));
      QVERIFY(f.open(QIODevice::WriteOnly));
    }
    env.Mkdir("big/folder");
    env.Touch("small/only.txt");
    env.Touch("small/.hidden");
    env.Mkdir("small/inner");

    TShellDirDialog dialog;
    WhenModalShown<TShellDirDialog>([&](TShellDirDialog* d) {
      QVERIFY(!Find<QCheckBox>(*d, "cbxFiles")->isHidden());
      Find<QCheckBox>(*d, "cbxFiles")->click();
      QVERIFY(!Find<QWidget>(*d, "PanelRight")->isHidden());
      QTreeView* list = Find<QTreeView>(*d, "ShellListView");
      const auto rows = [list] { return list->model()->rowCount(list->rootIndex()); };
      QTRY_COMPARE(rows(), 1);
      QCOMPARE(list->model()->index(0, 0, list->rootIndex()).data().toString(),
               QString("only.txt"));
      d->SelectDir(big);
      QCOMPARE(rows(), 0);
      QTRY_COMPARE_WITH_TIMEOUT(rows(), 10000, 60000);
      // The tree holds the folder, not the files.
      QTreeView* tree = Find<QTreeView>(*d, "ShellTreeView");
      const QModelIndex selected = tree->selectionModel()->selectedRows().value(0);
      QTRY_COMPARE(tree->model()->rowCount(selected), 1);
      d->reject();
    });
    QString dir = env.Path("small");
    dialog.Execute("Pick", false, true, true, "", dir);
  }

  void freeSpace() {
    QVERIFY(FreeSpaceText("/").contains(" free of "));
    QCOMPARE(FreeSpaceText("/no/such/folder"), QString());
  }
};

QTEST_MAIN(ShellDirDialogTest)
#include "ShellDirDialogTest.moc"
