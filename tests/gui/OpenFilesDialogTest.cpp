/*
 * Runs TOpenFilesDialog against folders written to disk and checks the filter it builds, the files
 * it lists, its moves between subfolders and the names it returns. Two tests call ReadDirectory on
 * a dialog that is never shown. The other two go through Execute, where a lambda registered
 * beforehand with WhenModalShown plays the user and closes the dialog so that Execute can return.
 * Widgets are looked up by object name, so renaming one in the dialog breaks these tests.
 */
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

#include "gui/ListSelectDialog.h"
#include "gui/OpenFilesDialog.h"
#include "support/ModalDialogs.h"
#include "support/TempDir.h"
#include "support/Widgets.h"

using namespace tessary;
using namespace tessary::test;

namespace {

// Texts come in row order, so a comparison also checks the sorting. Hidden items would count too:
// a filtered-out file has to be absent from the widget, not just invisible.
QStringList Shown(const QListWidget* list) {
  QStringList names;
  for (int i = 0; i < list->count(); ++i) names << list->item(i)->text();
  return names;
}

// Opens the subfolder list with its button and clicks the entry name; the
// entries offered come back in offered.
void ChooseSubDir(TOpenFilesDialog* dialog, const QString& name, QStringList* offered) {
  Find<QToolButton>(*dialog, "bbSubDir")->click();
  TListSelectDialog* popup = dialog->SubDirList();
  QVERIFY(popup != nullptr && popup->isVisible());
  QListWidget* list = Find<QListWidget>(*popup, "lbSelect");
  *offered = Shown(list);
  // The exact match keeps "sub" from finding longer names, and the size check guards first(),
  // which must not be called on an empty list.
  const QList<QListWidgetItem*> found = list->findItems(name, Qt::MatchExactly);
  QCOMPARE(found.size(), 1);
  // Item views take mouse events on their viewport, and visualItemRect gives viewport coordinates,
  // so the click goes there and not to the list itself.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                    list->visualItemRect(found.first()).center());
  QVERIFY(!popup->isVisible());
}

void SelectRows(QListWidget* list, const QStringList& names) {
  for (const QString& name : names) {
    const QList<QListWidgetItem*> found = list->findItems(name, Qt::MatchExactly);
    QVERIFY2(found.size() == 1, qPrintable(name));
    found.first()->setSelected(true);
  }
}

// The mask is in the item data, the caption in the text. The comparison is case-sensitive, and a
// missing mask gives -1, which clears the combo's choice when passed to setCurrentIndex.
int FilterIndex(const QComboBox* combo, const QString& mask) {
  for (int i = 0; i < combo->count(); ++i)
    if (combo->itemData(i).toString() == mask) return i;
  return -1;
}

}  // namespace

class OpenFilesDialogTest : public QObject {
  Q_OBJECT

 private slots:
  // The filter built from the files present; the file list follows the
  // chosen entry.
  void filter_data() {
    // The filter column holds caption and mask pairs joined by "|"; mask is the entry chosen
    // afterwards and listed the rows it must leave, in order.
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QStringList>("listed");
    // b.PDF and c.pdf share one entry, spelled as in b.PDF, whose mask matches both. d.bak gets no
    // entry but still counts under "all".
    QTest::newRow("first spelling") << QStringList{"a.txt", "b.PDF", "c.pdf", "d.bak"}
                                    << "all|*.*|PDF files|*.PDF|txt files|*.txt"
                                    << "*.PDF" << QStringList{"b.PDF", "c.pdf"};
    // A trailing "~" and the extensions .backup2 and .BAK yield no entry. In "draft~1.txt" the
    // tilde is inside the name, so that file does yield the txt entry.
    QTest::newRow("excluded") << QStringList{"notes.txt~", "old.backup2", "archive.BAK",
                                             "draft~1.txt"}
                              << "all|*.*|txt files|*.txt"
                              << "*.*"
                              << QStringList{"archive.BAK", "draft~1.txt", "notes.txt~",
                                             "old.backup2"};
    // Names without a dot form an entry with an empty extension: the caption keeps its leading
    // space, and the mask "*." must not list main.c.
    QTest::newRow("no extension") << QStringList{"README", "main.c", "Makefile"}
                                  << "all|*.*| files|*.|c files|*.c"
                                  << "*." << QStringList{"Makefile", "README"};
    QTest::newRow("hidden file") << QStringList{".profile", "x.sh"}
                                 << "all|*.*|profile files|*.profile|sh files|*.sh"
                                 << "*.sh" << QStringList{"x.sh"};
    QTest::newRow("empty") << QStringList{} << "all|*.*"
                           << "*.*" << QStringList{};
  }
  void filter() {
    QFETCH(QStringList, files);
    QFETCH(QString, filter);
    QFETCH(QString, mask);
    QFETCH(QStringList, listed);
    TempDir dir("tessary-files");
    for (const QString& f : files) dir.Write(f.toStdString(), "x");
    // A folder named like a text file must neither add a txt entry nor be listed; the "empty" row
    // would show both mistakes.
    dir.MakeDir("folder.txt");
    TOpenFilesDialog dialog;
    dialog.ReadDirectory(QString::fromStdString(dir.Path()), false);
    QCOMPARE(dialog.FilterText(), filter);
    QCOMPARE(Find<QComboBox>(dialog, "FilterComboBox")->currentIndex(), 0);
    QCOMPARE(Find<QComboBox>(dialog, "FilterComboBox")->itemText(0), QString("all"));
    // Checked while "all" is still current, so files without an entry of their own are counted as
    // well.
    QCOMPARE(Shown(Find<QListWidget>(dialog, "FileListBox")).size(), files.size());
    Find<QComboBox>(dialog, "FilterComboBox")
        ->setCurrentIndex(FilterIndex(Find<QComboBox>(dialog, "FilterComboBox"), mask));
    QCOMPARE(dialog.CurrentMask(), mask);
    QCOMPARE(Shown(Find<QListWidget>(dialog, "FileListBox")), listed);
  }

  // A folder that cannot be read: "all" alone, nothing listed, no message.
  void missingFolder() {
    TOpenFilesDialog dialog;
    dialog.ReadDirectory("/no/such/folder", false);
    QCOMPARE(dialog.FilterText(), QString("all|*.*"));
    QCOMPARE(Find<QListWidget>(dialog, "FileListBox")->count(), 0);
  }

  // Two levels down and back up with the subfolder list: ".." only below
  // the start folder, the subfolder line and the files at each level.
  void subfolders() {
    TempDir dir("tessary-files");
    dir.Write("top.txt", "x");
    dir.Write("sub/mid.txt", "x");
    dir.Write("sub/deeper/low.pdf", "x");
    dir.MakeDir("other");
    TOpenFilesDialog dialog;
    QStringList steps;
    WhenModalShown<TOpenFilesDialog>([&](TOpenFilesDialog* d) {
      QVERIFY(Find<QWidget>(*d, "paSubDir")->isVisible());
      QCOMPARE(Find<QLineEdit>(*d, "lePath")->text(), QString::fromStdString(dir.Path()));
      QStringList offered;
      ChooseSubDir(d, "sub", &offered);
      steps << offered.join(",");
      // The file list is read after this wait, as it could otherwise still show the folder just
      // left.
      QTRY_COMPARE(Find<QLineEdit>(*d, "leSubdir")->text(), QString("sub"));
      steps << Shown(Find<QListWidget>(*d, "FileListBox")).join(",");
      ChooseSubDir(d, "deeper", &offered);
      steps << offered.join(",");
      QTRY_COMPARE(Find<QLineEdit>(*d, "leSubdir")->text(), QString("sub/deeper"));
      QCOMPARE(d->ShownDirectory(), QString::fromStdString(dir.Path("sub/deeper")));
      steps << Shown(Find<QListWidget>(*d, "FileListBox")).join(",") << d->FilterText();
      // From "sub/deeper" this leads one level up to "sub", not straight to the start folder; the
      // second ".." empties the line.
      ChooseSubDir(d, "..", &offered);
      QTRY_COMPARE(Find<QLineEdit>(*d, "leSubdir")->text(), QString("sub"));
      ChooseSubDir(d, "..", &offered);
      QTRY_COMPARE(Find<QLineEdit>(*d, "leSubdir")->text(), QString());
      QCOMPARE(d->ShownDirectory(), QString::fromStdString(dir.Path()));
      steps << Shown(Find<QListWidget>(*d, "FileListBox")).join(",");
      Find<QToolButton>(*d, "bbSubDir")->click();
      steps << Shown(Find<QListWidget>(*d->SubDirList(), "lbSelect")).join(",");
      // Nothing is picked this time, so the popup is closed by hand before Cancel ends the dialog.
      d->SubDirList()->close();
      Find<QPushButton>(*d, "CancelBtn")->click();
    });
    QStringList list{"untouched"};
    QVERIFY(!dialog.Execute("Files", QString::fromStdString(dir.Path()), list, true));
    QCOMPARE(list, QStringList{"untouched"});
    // In order: folders offered at the top, files in sub, entries offered there, files and filter
    // in deeper, then files and folders back at the top. The filter names pdf alone, so it was
    // rebuilt for that folder.
    QCOMPARE(steps, (QStringList{"other,sub", "mid.txt", "..,deeper", "low.pdf",
                                 "all|*.*|pdf files|*.pdf", "top.txt", "other,sub"}));
    QVERIFY(dialog.SubDirList() == nullptr);
  }

  // The two closing buttons: the selected files from top to bottom, or the
  // chosen mask, each with the subfolder in front ("sub\name"); "Add
  // selected files" with nothing selected takes nothing but still closes
  // with true. Select all and none.
  void results_data() {
    QTest::addColumn<bool>("inSub");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("select");
    // An empty mask leaves the filter on its first entry, which is why "all in sub" expects "*.*".
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QStringList>("expected");
    // Selected as z, a but expected as a, z: the result follows the rows, not the order of
    // selection.
    QTest::newRow("files at the top")
        << false << "OKBtn" << QStringList{"z.pdf", "a.txt"} << "" << QStringList{"a.txt", "z.pdf"};
    QTest::newRow("files in sub") << true << "OKBtn" << QStringList{"c.pdf", "b.txt"} << ""
                                  << QStringList{"sub\\b.txt", "sub\\c.pdf"};
    QTest::newRow("nothing selected") << true << "OKBtn" << QStringList{} << "" << QStringList{};
    QTest::newRow("all in sub") << true << "bbFilter" << QStringList{} << ""
                                << QStringList{"sub\\*.*"};
    QTest::newRow("pdf in sub") << true << "bbFilter" << QStringList{} << "*.pdf"
                                << QStringList{"sub\\*.pdf"};
    QTest::newRow("txt at the top")
        << false << "bbFilter" << QStringList{} << "*.txt" << QStringList{"*.txt"};
  }
  void results() {
    QFETCH(bool, inSub);
    QFETCH(QString, button);
    QFETCH(QStringList, select);
    QFETCH(QString, mask);
    QFETCH(QStringList, expected);
    TempDir dir("tessary-files");
    for (const char* f : {"a.txt", "z.pdf", "sub/b.txt", "sub/c.pdf"}) dir.Write(f, "x");
    TOpenFilesDialog dialog;
    bool seen = false;
    WhenModalShown<TOpenFilesDialog>(
        [&](TOpenFilesDialog* d) {
          if (inSub) {
            QStringList offered;
            ChooseSubDir(d, "sub", &offered);
            QTRY_COMPARE(Find<QLineEdit>(*d, "leSubdir")->text(), QString("sub"));
          }
          Find<QPushButton>(*d, "btnAll")->click();
          QCOMPARE(Find<QListWidget>(*d, "FileListBox")->selectedItems().size(),
                   Find<QListWidget>(*d, "FileListBox")->count());
          // Leaves nothing selected, which SelectRows needs because it adds to the selection
          // without clearing it.
          Find<QPushButton>(*d, "btnNone")->click();
          QCOMPARE(Find<QListWidget>(*d, "FileListBox")->selectedItems().size(), 0);
          SelectRows(Find<QListWidget>(*d, "FileListBox"), select);
          if (!mask.isEmpty())
            Find<QComboBox>(*d, "FilterComboBox")
                ->setCurrentIndex(FilterIndex(Find<QComboBox>(*d, "FilterComboBox"), mask));
          d->findChild<QPushButton*>(button)->click();
        },
        &seen);
    // The old entry must vanish even when nothing is selected and the result is an empty list.
    QStringList list{"old"};
    QVERIFY(dialog.Execute("Files", QString::fromStdString(dir.Path()), list, true));
    // Without this, a lambda that never ran would leave its checks unnoticed.
    QVERIFY(seen);
    QCOMPARE(list, expected);
  }
};

// The macro supplies main and the application object; the .moc include after it is needed because
// the Q_OBJECT class is defined in a source file.
QTEST_MAIN(OpenFilesDialogTest)
#include "OpenFilesDialogTest.moc"
