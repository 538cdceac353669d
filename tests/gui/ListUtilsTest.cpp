/*
 * Checks the helpers for history lists and for placing windows and measuring text. The history
 * slots follow an entry from being added to a list or combo box to being saved in and loaded from
 * an ini section. The placement slots derive their expected positions from the primary screen's
 * work area and scaling, so they do not assume a certain resolution. Slots that depend on real
 * window geometry show the window and wait until it is exposed before they compare.
 */
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QScreen>
#include <QtTest>

#include "gui/ListUtils.h"
#include "settings/UnicodeIniFile.h"
#include "support/TempDir.h"

using namespace tessary;

namespace {

// SetText supplies the content that the checks read, so each call starts from its own text
// although all of them use the name t.ini.
TUnicodeIniFile MemoryIni(const test::TempDir& dir, const char* text) {
  TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(dir.Path() + "/t.ini", true);
  ini.SetText(text);
  return ini;
}

// The number in an entry is its original index, so a comparison shows exactly which entries were
// dropped: Numbered(3) is e0, e1, e2.
QStringList Numbered(int count) {
  QStringList list;
  for (int i = 0; i < count; ++i) list << QString("e%1").arg(i);
  return list;
}

}  // namespace

class ListUtilsTest : public QObject {
  Q_OBJECT

 private slots:
  void addToHistory() {
    struct Case {
      const char* name;
      QStringList list;
      QString text;
      int max;
      QStringList expected;
    };
    QStringList full = Numbered(50);
    // The list is at its maximum of 50, so the new entry pushes out e49 and e0 to e48 remain.
    QStringList fullAfter = QStringList{"new"} + full.mid(0, 49);
    // A known entry is removed from its old place before it goes on top, so the length stays the
    // same. "E49" in the full list replaces e49 and is followed by e0 to e48, again 50 entries.
    // The comparison ignores case, but the list keeps the spelling given last.
    const Case cases[] = {
        {"empty text changes nothing", {"a", "b"}, "", 50, {"a", "b"}},
        {"new text goes on top", {"a", "b"}, "c", 50, {"c", "a", "b"}},
        {"equal ignoring case: moved up, latest spelling",
         {"C:\\Data", "D:\\x"},
         "c:\\data",
         50,
         {"c:\\data", "D:\\x"}},
        {"entry further down moves to the top", {"a", "b", "c"}, "C", 50, {"C", "a", "b"}},
        {"full list drops its oldest entry", full, "new", 50, fullAfter},
        {"known text in a full list drops nothing", full, "E49", 50,
         QStringList{"E49"} + full.mid(0, 49)},
        {"small maximum", {"a", "b", "c"}, "d", 3, {"d", "a", "b"}},
        {"into an empty list", {}, "x", 50, {"x"}},
    };
    for (const Case& c : cases) {
      // AddToHistory changes the list in place, so it works on a copy of the constant row.
      QStringList list = c.list;
      AddToHistory(list, c.text, c.max);
      QVERIFY2(list == c.expected, c.name);
    }
  }

  void comboHistory() {
    QComboBox combo;
    combo.setEditable(true);
    // The number of visible items also serves as the maximum length of the history, so the fourth
    // different text pushes out the first.
    combo.setMaxVisibleItems(3);
    AddToComboHistory(&combo, "one");
    QCOMPARE(combo.count(), 1);
    QCOMPARE(combo.currentText(), QString("one"));
    QVERIFY2(combo.styleSheet().contains("drop-down"), "one entry: no drop-down button");
    // After "four" the items are four, three, two, and "one" is gone. "TWO" then matches "two" and
    // moves to the top with its new spelling: TWO, four, three.
    for (const char* text : {"two", "three", "four", "TWO"}) AddToComboHistory(&combo, text);
    QStringList items;
    for (int i = 0; i < combo.count(); ++i) items << combo.itemText(i);
    QCOMPARE(items, (QStringList{"TWO", "four", "three"}));
    QCOMPARE(combo.currentIndex(), 0);
    QCOMPARE(combo.currentText(), QString("TWO"));
    // With more than one entry there is something to choose from, so the style that hid the button
    // must be cleared again.
    QVERIFY(combo.styleSheet().isEmpty());
  }

  void loadHistory() {
    test::TempDir dir("tessary-lists");
    struct Case {
      const char* name;
      const char* ini;
      bool quote;
      QStringList expected;
    };
    // A missing section and an empty one differ: the first leaves the list alone, the second
    // clears it. Reading does not stop at a gap, so History3 is found although History1 is empty
    // and History2 is absent. History49 is the last key read by default.
    const Case cases[] = {
        {"missing section keeps the list", "[Other]\nHistory0=x\n", false, {"old1", "old2"}},
        {"gaps and empty values are skipped",
         "[Source]\nHistory0=a\nHistory1=\nHistory3=d\n",
         false,
         {"a", "d"}},
        {"quote flag turns # into a double quote", "[Source]\nHistory0=a#b\n", true, {"a\"b"}},
        {"without quote flag # stays", "[Source]\nHistory0=a#b\n", false, {"a#b"}},
        {"keys beyond the maximum are not read",
         "[Source]\nHistory49=last\nHistory50=beyond\n",
         false,
         {"last"}},
        {"empty section clears the list", "[Source]\n", false, {}},
    };
    for (const Case& c : cases) {
      TUnicodeIniFile ini = MemoryIni(dir, c.ini);
      // Old entries are put in first, so that a list left untouched can be told from one that was
      // cleared.
      QStringList list{"old1", "old2"};
      LoadHistory(ini, "Source", list, c.quote);
      QVERIFY2(list == c.expected, c.name);
    }
    // Own prefix and maximum.
    TUnicodeIniFile ini = MemoryIni(dir, "[Dirs]\nDir0=a\nDir1=b\nDir2=c\n");
    QStringList list;
    // With a maximum of 2 the keys Dir0 and Dir1 are read and Dir2 is left out.
    LoadHistory(ini, "Dirs", "Dir", list, 2, false);
    QCOMPARE(list, (QStringList{"a", "b"}));
  }

  void saveHistory() {
    test::TempDir dir("tessary-lists");
    {
      TUnicodeIniFile ini = MemoryIni(dir, "[Source]\nHistory55=stale\nOther=1\n");
      // Of the 60 entries the first 50 are written, as History0 to History49. The stale History55
      // lies beyond them and stays, because the section is not erased.
      SaveHistory(ini, "Source", false, Numbered(60), false);
      QCOMPARE(ini.ReadString("Source", "History0", ""), std::string("e0"));
      QCOMPARE(ini.ReadString("Source", "History49", ""), std::string("e49"));
      QVERIFY(!ini.ValueExists("Source", "History50"));
      QVERIFY2(ini.ValueExists("Source", "Other"), "without erase other keys stay");
      QVERIFY(ini.ValueExists("Source", "History55"));
    }
    {
      TUnicodeIniFile ini = MemoryIni(dir, "[Source]\nHistory55=stale\nOther=1\n");
      // With erase set, the old keys go before the new ones are written, so just Item0 and Item1
      // remain. The quote flag stores a double quote as #, and loading with the same flag turns it
      // back.
      SaveHistory(ini, "Source", "Item", true, QStringList{"a\"b", "c"}, true);
      QCOMPARE(ini.ReadSection("Source"), (std::vector<std::string>{"Item0", "Item1"}));
      QCOMPARE(ini.ReadString("Source", "Item0", ""), std::string("a#b"));
      // And back again.
      QStringList list;
      LoadHistory(ini, "Source", "Item", list, MaxHistory, true);
      QCOMPARE(list, (QStringList{"a\"b", "c"}));
    }
    {
      TUnicodeIniFile ini = MemoryIni(dir, "");
      SaveHistory(ini, "S", "H", false, Numbered(5), 3, false);
      QCOMPARE(ini.ReadSection("S").size(), size_t(3));
    }
  }

  void fitToWorkArea() {
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen->availableGeometry();
    // These are the first coordinates past the work area. QRect::right() and bottom() would be one
    // less.
    const int right = area.x() + area.width(), bottom = area.y() + area.height();
    // The expected margins are scaled in the same way as the distances in FitToWorkArea, so the
    // rows also hold on a high-resolution screen.
    const int s20 = ScaleForMonitor(20, screen), s30 = ScaleForMonitor(30, screen);
    const QSize size(200, 100);
    struct Case {
      const char* name;
      QPoint in, expected;
    };
    // A window that sticks out is moved inside with a margin, 20 at the left, right and top and 30
    // at the bottom before scaling. With an unscaled area 1000 wide starting at 0, x = 990 becomes
    // 1000 - 200 - 20 = 780. Touching the edge exactly is still inside: x = 800 ends at 1000 and
    // is not moved.
    const Case cases[] = {
        {"inside stays", area.topLeft() + QPoint(50, 60), area.topLeft() + QPoint(50, 60)},
        {"10 pixels left of the right edge", QPoint(right - 10, area.y() + 50),
         QPoint(right - 200 - s20, area.y() + 50)},
        {"just fits at the right edge", QPoint(right - 200, area.y() + 50),
         QPoint(right - 200, area.y() + 50)},
        {"left of the left edge", QPoint(area.x() - 1, area.y() + 5),
         QPoint(area.x() + s20, area.y() + 5)},
        {"below the bottom edge", QPoint(area.x() + 10, bottom - 50),
         QPoint(area.x() + 10, bottom - 100 - s30)},
        {"above the top edge", QPoint(area.x() + 10, area.y() - 40),
         QPoint(area.x() + 10, area.y() + s20)},
    };
    for (const Case& c : cases) QCOMPARE(FitToWorkArea(c.in, size), c.expected);
    // Without a screen there is no scaling factor, so the value comes back unchanged.
    QCOMPARE(ScaleForMonitor(96, nullptr), 96);
  }

  void placeForm() {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    {  // A set position, with the bottom edge at the point when above.
      QWidget form;
      form.resize(200, 100);
      // With true, the point is the bottom edge: 300 less the height of 100 puts the top at 200.
      PlaceForm(&form, area.topLeft() + QPoint(100, 300), true);
      QCOMPARE(form.pos(), area.topLeft() + QPoint(100, 200));
      PlaceForm(&form, area.topLeft() + QPoint(area.width() - 10, 40), false);
      QVERIFY(form.frameGeometry().right() < area.x() + area.width());
    }
    {  // Screen centre: when shown, with the size it has then.
      QWidget form;
      // The form gets its size only after this call. Centring it here with the earlier size would
      // leave it off centre once shown, so the position has to be worked out on showing.
      PlaceForm(&form, ScreenCenterPos);
      form.resize(300, 200);
      form.show();
      QVERIFY(QTest::qWaitForWindowExposed(&form));
      QCOMPARE(form.frameGeometry().center(), area.center());
    }
    {  // Default position: over the visible main window.
      QMainWindow main;
      main.setGeometry(area.x() + 10, area.y() + 10, 400, 300);
      // PlaceForm gets no pointer to the main window, so that window must be visible before the
      // form is placed.
      main.show();
      QVERIFY(QTest::qWaitForWindowExposed(&main));
      QWidget form;
      form.resize(100, 60);
      PlaceForm(&form, DefaultPos);
      form.show();
      QVERIFY(QTest::qWaitForWindowExposed(&form));
      // Centres are whole pixels, so odd and even frame sizes can differ by one through rounding.
      QVERIFY(qAbs(form.frameGeometry().center().x() - main.frameGeometry().center().x()) <= 1);
      QVERIFY(qAbs(form.frameGeometry().center().y() - main.frameGeometry().center().y()) <= 1);
    }
  }

  void pointBelowControl() {
    QWidget window;
    window.setGeometry(120, 80, 300, 200);
    QLineEdit edit(&window);
    edit.setGeometry(10, 20, 100, 25);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The edit starts at y = 20 and is 25 high, so the point below it is (10, 45) in the window,
    // before the offset is added.
    QCOMPARE(PointBelowControl(&edit, 3, 4), window.mapToGlobal(QPoint(10, 45)) + QPoint(3, 4));
    QWidget alone;
    alone.setGeometry(5, 6, 50, 10);
    // A control without a parent already has screen coordinates: 5 + 1 across and 6 + 10 + 1 down.
    QCOMPARE(PointBelowControl(&alone, 1, 1), QPoint(6, 17));
  }

  void measureLines() {
    const QFont font = QGuiApplication::font();
    const QFontMetrics fm(font);
    struct Case {
      QString text;
      QString widest;
      int lines;
    };
    // The line count is the number of breaks plus one, with "\r\n" as a single break and a bare
    // "\n" accepted too. Empty text is therefore one line, and two breaks alone make three.
    const Case cases[] = {
        {"", "", 1},
        {"one line", "one line", 1},
        {"short\r\nmuch longer line\r\nmid", "much longer line", 3},
        {"i\r\nW", "W", 2},  // a last line of one character is measured too
        {"a\nWWWWWW", "WWWWWW", 2},
        {"text\r\n", "text", 2},  // a break at the end: an empty last line
        {"\r\n\r\n", "", 3},
    };
    for (const Case& c : cases) {
      // The overloads for metrics and for a font must agree, so both are compared with the width
      // of the widest line in the same font.
      QCOMPARE(MaxLineWidth(c.text, fm), fm.horizontalAdvance(c.widest));
      QCOMPARE(MaxLineWidth(c.text, font), fm.horizontalAdvance(c.widest));
      QCOMPARE(LineCount(c.text), c.lines);
    }
  }
};

QTEST_MAIN(ListUtilsTest)
#include "ListUtilsTest.moc"
