/*
 * Checks the choice dialog behind SelectOption and the drop-down list TListSelectDialog.
 * SelectOption is driven through RecordAndAnswer, which has to be called first: it registers a
 * lambda that copies the dialog's state into a Seen and then answers, and the test compares that
 * record after SelectOption returns. SelectButtonRects is tested directly with plain numbers. The
 * drop-down list does not block, so its tests inspect it and click it right after ShowList.
 */
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>

#include "gui/ListSelectDialog.h"
#include "gui/SelectDialog.h"
#include "support/ModalDialogs.h"
#include "support/Widgets.h"

using namespace tessary;
using test::Find;
using test::WhenModalShown;

namespace {

// Filled while the dialog runs and read after it has closed. texts and rects have the same order,
// so one index names the same button in both.
struct Seen {
  bool shown = false;
  QStringList texts;
  std::vector<QRect> rects;
  // Stays empty when none of the generated buttons has the focus.
  QString focused;
  bool optionVisible = false;
  bool optionChecked = false;
  QSize size;
};

// Records what the running choice dialog shows, then presses `key` on it
// (or clicks the button with that text when `click` is not empty).
void RecordAndAnswer(Seen& seen, int key, const QString& click = {}) {
  // The lambda runs after this function has returned, so key and click are captured by value. seen
  // is captured by reference and must live until SelectOption is over.
  WhenModalShown<TSelectDialog>([&seen, key, click](TSelectDialog* dialog) {
    seen.shown = true;
    seen.size = dialog->size();
    QPushButton* toClick = nullptr;
    for (QPushButton* button : dialog->GeneratedButtons()) {
      seen.texts << button->text();
      seen.rects.push_back(button->geometry());
      if (dialog->focusWidget() == button) seen.focused = button->text();
      if (button->text() == click) toClick = button;
    }
    // The box is looked up in dialogs without an option text too; there it is expected to be
    // invisible, not missing.
    auto* option = dialog->findChild<QCheckBox*>("cbOption");
    seen.optionVisible = option->isVisible();
    seen.optionChecked = option->isChecked();
    // The key goes to the focused widget, so Return presses whichever button was pre-selected.
    // When no button has the wanted text, the key is sent instead.
    if (toClick)
      QTest::mouseClick(toClick, Qt::LeftButton);
    else
      QTest::keyClick(dialog->focusWidget(), Qt::Key(key));
  });
}

}  // namespace

// The choice dialog's button rows, its pre-selection and its result, and the
// drop-down list's sizes and selection callback.
class SelectDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void buttonRows_data() {
    QTest::addColumn<int>("count");
    // Slot 0 is the left column and slot 2 the right one. A last row with fewer than three buttons
    // is shifted right: five buttons leave two over, which take slots 1 and 2.
    QTest::addColumn<QList<QPoint>>("places");  // (column slot, row) per button
    QTest::newRow("one") << 1 << QList<QPoint>{{2, 0}};
    QTest::newRow("three in one row") << 3 << QList<QPoint>{{0, 0}, {1, 0}, {2, 0}};
    QTest::newRow("four: lone cancel at the right")
        << 4 << QList<QPoint>{{0, 0}, {1, 0}, {2, 0}, {2, 1}};
    QTest::newRow("five: last row right-aligned")
        << 5 << QList<QPoint>{{0, 0}, {1, 0}, {2, 0}, {1, 1}, {2, 1}};
    QTest::newRow("seven") << 7
                           << QList<QPoint>{{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}, {2, 2}};
  }

  void buttonRows() {
    QFETCH(int, count);
    QFETCH(QList<QPoint>, places);
    const int width = 70 + 3 * 105, bw = 105, h = 26, top = 40;
    const std::vector<QRect> rects = SelectButtonRects(width, bw, h, top, count);
    QCOMPARE(int(rects.size()), count);
    for (int i = 0; i < count; ++i) {
      // Columns are 110 pixels apart and rows 26 * 30 / 26 = 30. The fourth of five buttons, at
      // slot 1 and row 1, therefore starts at x = 50 + 110 = 160 and y = 40 + 30 = 70.
      const QRect expected(50 + places[i].x() * (bw + 5), top + places[i].y() * (h * 30 / 26), bw,
                           h);
      QCOMPARE(rects[size_t(i)], expected);
    }
    // The rightmost column ends 10 pixels inside the client area.
    QCOMPARE(rects.back().right() + 1, width - 10);
  }

  // The directory browser's question: one row, "Cancel" last and focused.
  void twoChoices() {
    Seen seen;
    RecordAndAnswer(seen, 0, "To recycle bin");
    // Pre-selection -1 puts the focus on the cancel button, the empty last text gives it the
    // caption "Cancel", and button width 0 leads to the 105 pixels checked below.
    const int result =
        SelectOption("Delete", "Delete the folder \"x\"?", TMsgDlgType::mtConfirmation, 0,
                     {"Definitely", "To recycle bin"}, "", 0, -1, "");
    QVERIFY(seen.shown);
    QCOMPARE(result, 1);
    QCOMPARE(seen.texts, (QStringList{"Definitely", "To recycle bin", "Cancel"}));
    QCOMPARE(seen.focused, QString("Cancel"));
    QVERIFY(!seen.optionVisible);
    QCOMPARE(seen.rects[0].top(), seen.rects[2].top());
    QVERIFY(seen.rects[0].left() < seen.rects[1].left());
    QVERIFY(seen.rects[1].left() < seen.rects[2].left());
    QCOMPARE(seen.size.width(), 70 + 3 * 105);
    // One row: the dialog ends a row step and 5 pixels below its top.
    const int h = seen.rects[0].height();
    QCOMPARE(seen.size.height(), seen.rects[0].top() + h * 30 / 26 + 5);
  }

  void fourChoices() {
    Seen seen;
    RecordAndAnswer(seen, Qt::Key_Escape);
    // Pre-selection 3 focuses D, yet Esc still gives -1: the focus does not decide the result of
    // cancelling. Here the width of 90 and the caption "Close" are given by the caller.
    const int result = SelectOption("Title", "Pick one", TMsgDlgType::mtWarning, fsBold,
                                    {"A", "B", "C", "D"}, "Remember", 90, 3, "Close");
    QVERIFY(seen.shown);
    QCOMPARE(result, -1);
    QCOMPARE(seen.texts, (QStringList{"A", "B", "C", "D", "Close"}));
    QCOMPARE(seen.focused, QString("D"));
    QVERIFY(seen.optionVisible);
    QCOMPARE(seen.rects[0].top(), seen.rects[2].top());
    QVERIFY(seen.rects[3].top() > seen.rects[0].top());
    QCOMPARE(seen.rects[3].top(), seen.rects[4].top());
    // Second row aligned right: D under B, Close under C.
    QCOMPARE(seen.rects[3].left(), seen.rects[1].left());
    QCOMPARE(seen.rects[4].left(), seen.rects[2].left());
    QCOMPARE(seen.rects[0].width(), 90);
  }

  // A choice text longer than the buttons widens every button, so that no
  // text is cut; the row keeps its order and its right edge.
  void longChoiceWidens() {
    Seen seen;
    RecordAndAnswer(seen, Qt::Key_Escape);
    const QString longText = "Move it into the recycle bin of the desktop";
    SelectOption("T", "Delete?", TMsgDlgType::mtConfirmation, 0, {"Definitely", longText}, "", 0,
                 -1, "");
    QVERIFY(seen.shown);
    // A separate button with the same text tells how much room the current style needs, so no
    // pixel width is fixed here.
    QPushButton probe(longText);
    QVERIFY(seen.rects[1].width() >= probe.sizeHint().width());
    QCOMPARE(seen.rects[0].width(), seen.rects[1].width());
    QCOMPARE(seen.rects[2].width(), seen.rects[1].width());
    // The dialog grows with three columns: buttons of 200 pixels would give 70 + 600 = 670.
    QCOMPARE(seen.size.width(), 70 + 3 * seen.rects[1].width());
    QCOMPARE(seen.rects.back().right() + 1, seen.size.width() - 10);
  }

  // A caption wider than the buttons widens the dialog.
  void longCaptionWidens() {
    Seen seen;
    RecordAndAnswer(seen, Qt::Key_Escape);
    // The first line alone makes the caption wide; the second shows that a line break does not
    // prevent the widening.
    const QString caption = QString("A rather long caption line ").repeated(4) + "\nsecond line";
    SelectOption("T", caption, TMsgDlgType::mtCustom, 0, {"Yes"}, "", 0, 0, "");
    QVERIFY(seen.shown);
    QVERIFY(seen.size.width() > 70 + 3 * 105);
    // The buttons stay at the right edge.
    QCOMPARE(seen.rects.back().right() + 1, seen.size.width() - 10);
  }

  void preSelection_data() {
    // The value packs two things: the low part is the index of the choice, and 0x100 ticks the
    // box. The result uses the same scheme, adding 256 for a ticked box.
    QTest::addColumn<int>("preSelection");
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("focused");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<int>("result");  // pressing Enter on the focused button
    QTest::newRow("0: first choice") << 0 << ""
                                     << "Definitely" << false << 0;
    QTest::newRow("1: second choice") << 1 << ""
                                      << "To recycle bin" << false << 1;
    QTest::newRow("0x101: second choice, box ticked") << 0x101 << "Always"
                                                      << "To recycle bin" << true << 1 + 256;
    QTest::newRow("0x100: first choice, box ticked") << 0x100 << "Always"
                                                     << "Definitely" << true << 256;
    // Without an option text the 0x100 bit is dropped: no tick, and no 256 in the result.
    QTest::newRow("0x101 without box") << 0x101 << ""
                                       << "To recycle bin" << false << 1;
    QTest::newRow("5: beyond the choices, cancel") << 5 << ""
                                                   << "Cancel" << false << -1;
    // With two choices, index 2 is the cancel button, so Enter gives -1 and not 2.
    QTest::newRow("2: the cancel button itself") << 2 << "Always"
                                                 << "Cancel" << false << -1;
    QTest::newRow("-1: cancel") << -1 << ""
                                << "Cancel" << false << -1;
    // 0x105 is 256 + 5: index 5 is beyond the choices and falls back to cancel, while the tick is
    // kept. The result is plain -1, with no 256 added.
    QTest::newRow("cancel with box ticked") << 0x105 << "Always"
                                            << "Cancel" << true << -1;
  }

  void preSelection() {
    QFETCH(int, preSelection);
    QFETCH(QString, option);
    QFETCH(QString, focused);
    QFETCH(bool, checked);
    QFETCH(int, result);
    Seen seen;
    // Enter acts on the focused button, so the result confirms the focus recorded in seen.
    RecordAndAnswer(seen, Qt::Key_Return);
    const int answer = SelectOption("Delete", "Delete?", TMsgDlgType::mtConfirmation, 0,
                                    {"Definitely", "To recycle bin"}, option, 0, preSelection, "");
    QVERIFY(seen.shown);
    QCOMPARE(seen.focused, focused);
    QCOMPARE(seen.optionChecked, checked);
    QCOMPARE(answer, result);
  }

  // 30 entries of 17 pixels and 6 pixels of frame; a smaller height given
  // caps it, a larger one does not.
  void dropDownSizes_data() {
    QTest::addColumn<int>("entries");
    QTest::addColumn<int>("asked");
    QTest::addColumn<int>("height");
    // An asked height of 0 means no cap, so all 30 entries fit: 510 + 6 = 516 pixels.
    QTest::newRow("30 entries, no height") << 30 << 0 << 30 * 17 + 6;
    QTest::newRow("30 entries, 200 asked") << 30 << 200 << 200;
    // Three entries need 57 pixels, less than the 200 asked, so the list stays at 57.
    QTest::newRow("3 entries, 200 asked") << 3 << 200 << 3 * 17 + 6;
  }

  void dropDownSizes() {
    QFETCH(int, entries);
    QFETCH(int, asked);
    QFETCH(int, height);
    TListSelectDialog list;
    for (int i = 0; i < entries; ++i) list.Add(QString("folder %1").arg(i));
    list.ShowList({100, 100}, asked);
    QVERIFY(list.isVisible());
    QCOMPARE(list.height(), height);
    const int w = list.fontMetrics().horizontalAdvance("folder 29") + 11;
    QVERIFY(list.width() >= w);
    list.close();
    // Takes effect at the next ShowList, which reuses the closed list with its entries.
    list.SetMinWidth(600);
    list.ShowList({100, 100}, asked);
    QCOMPARE(list.width(), 600);
    list.close();
  }

  // With no entries ShowList leaves the list hidden instead of opening an empty frame.
  void dropDownEmptyStaysHidden() {
    TListSelectDialog list;
    list.ShowList({10, 10}, 0);
    QVERIFY(!list.isVisible());
  }

  // A click hands the index of Add's order to the callback, also when the
  // list shows the entries sorted, and closes the list.
  void dropDownSelect() {
    TListSelectDialog list;
    list.SetSorted(true);
    // Add order gives zeta 0, alpha 1 and mid 2, while the widget shows alpha, mid, zeta. GetItem
    // keeps counting in Add order.
    for (const char* name : {"zeta", "alpha", "mid"}) list.Add(name);
    QCOMPARE(Find<QListWidget>(list, "lbSelect")->item(0)->text(), QString("alpha"));
    QCOMPARE(list.GetItem(0), QString("zeta"));
    int chosen = -1;
    // Counted so that a callback fired twice by one click is noticed.
    int calls = 0;
    list.SetOnSelect([&](int index) {
      chosen = index;
      ++calls;
    });
    list.ShowList({50, 50}, 0);
    // The window has to be on screen before row positions are read and the click is sent.
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    QListWidget* lb = Find<QListWidget>(list, "lbSelect");
    const QRect r = lb->visualItemRect(lb->item(0));
    QCOMPARE(r.height(), TListSelectDialog::kItemHeight);
    QTest::mouseClick(lb->viewport(), Qt::LeftButton, {}, r.center());
    QCOMPARE(calls, 1);
    // The click hit row 0, which shows alpha, but the callback must receive 1, its index in Add
    // order.
    QCOMPARE(chosen, 1);
    QCOMPARE(list.GetItem(chosen), QString("alpha"));
    QVERIFY(!list.isVisible());
  }
};

QTEST_MAIN(SelectDialogTest)
#include "SelectDialogTest.moc"
