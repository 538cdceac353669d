/*
 * Table-driven checks of the rules behind the main window: which file list controls are enabled,
 * how entries are written and removed, which new task names are accepted, and which row is
 * selected after a removal. Each slot feeds its own local table to the function under test and
 * compares the results. No window is opened and the slots share no state, so they can run in any
 * order.
 */
#include <QtTest>
#include <string>
#include <vector>

#include "gui/MainRules.h"

using namespace tessary;

namespace {

using Entries = std::vector<std::string>;

// Gives a failed check readable flags, as 1 or 0: {true, true, false, false} becomes "rename 1
// remove 1 exclude 0 copy 0".
QString Describe(const TFileListState& s) {
  return QString("rename %1 remove %2 exclude %3 copy %4")
      .arg(s.Rename)
      .arg(s.Remove)
      .arg(s.Exclude)
      .arg(s.Copy);
}

}  // namespace

class MainRulesTest : public QObject {
  Q_OBJECT

 private slots:
  // Which controls a task's entries and target enable.
  void fileListStates() {
    struct Case {
      Entries entries;
      bool target;
      TFileListState expected;  // rename, remove, exclude, copy
    };
    // Rename needs exactly one entry, without a wildcard or folder separator. Exclude needs a
    // wildcard in some entry, not necessarily the first, as the last row shows. Copy needs both an
    // entry and a target.
    const Case cases[] = {
        {{}, false, {false, false, false, false}},
        {{}, true, {false, false, false, false}},
        {{"a.txt"}, false, {true, true, false, false}},
        {{"a.txt"}, true, {true, true, false, true}},
        {{"a.txt", "b.txt"}, true, {false, true, false, true}},
        {{"*.txt"}, true, {false, true, true, true}},
        {{"a?.txt"}, true, {false, true, true, true}},
        {{"docs\\a.txt"}, true, {false, true, false, true}},
        {{"docs/a.txt"}, true, {false, true, false, true}},
        {{"a.txt", "docs\\*.pdf"}, true, {false, true, true, true}},
    };
    for (const Case& c : cases) {
      const TFileListState state = FileListState(c.entries, c.target);
      // The message names just the first entry; the empty() test is needed because front() on an
      // empty vector is undefined.
      QVERIFY2(
          state == c.expected,
          qPrintable(Describe(state) + " for " +
                     QString::fromStdString(c.entries.empty() ? "(none)" : c.entries.front())));
    }
  }

  // Entries are shown with "/" and stored with "\", and each form returns
  // unchanged through the other.
  void entryForms() {
    struct Case {
      std::string stored, shown;
    };
    const Case cases[] = {
        {"a.txt", "a.txt"},
        {"docs\\a.txt", "docs/a.txt"},
        {"docs\\sub\\*.pdf", "docs/sub/*.pdf"},
        {"\\lead", "/lead"},
        {"", ""},
    };
    for (const Case& c : cases) {
      QCOMPARE(ShownEntry(c.stored), c.shown);
      QCOMPARE(StoredEntry(c.shown), c.stored);
      QCOMPARE(StoredEntry(ShownEntry(c.stored)), c.stored);
      QCOMPARE(ShownEntry(StoredEntry(c.shown)), c.shown);
    }
  }

  // One entry goes for each chosen one, matched without regard to case and
  // in either form.
  void removal() {
    struct Case {
      Entries entries, chosen, left;
      int removed;
    };
    // A choice uses up one match at most: choosing "a" once from {"a", "a"} leaves one. A choice
    // without a match adds nothing to the count.
    const Case cases[] = {
        {{"A.txt", "b.txt", "a.txt"}, {"A.txt", "a.txt"}, {"b.txt"}, 2},
        {{"A.txt", "b.txt"}, {"a.TXT"}, {"b.txt"}, 1},
        {{"docs\\x.pdf", "y"}, {"DOCS/X.pdf"}, {"y"}, 1},
        {{"a"}, {"missing"}, {"a"}, 0},
        {{"a", "a"}, {"a"}, {"a"}, 1},
    };
    for (const Case& c : cases) {
      // RemoveEntries changes the list in place, so it works on a copy of the const row.
      Entries entries = c.entries;
      QCOMPARE(RemoveEntries(entries, c.chosen), c.removed);
      QCOMPARE(entries, c.left);
    }
  }

  // A new task needs a name that no task has, also in another case.
  void newTaskNames() {
    TTaskVector tasks;
    tasks.push_back(std::make_unique<TCopySettings>("Daily backup"));
    tasks.push_back(std::make_unique<TCopySettings>("Web"));
    // Names are compared whole, so "Web site" is free although "Web" exists; a name of spaces
    // alone counts as empty.
    const std::pair<std::string, TTaskNameCheck> cases[] = {
        {"Weekly", TTaskNameCheck::Ok},
        {"Web site", TTaskNameCheck::Ok},
        {"", TTaskNameCheck::Empty},
        {"   ", TTaskNameCheck::Empty},
        {"Web", TTaskNameCheck::Taken},
        {"WEB", TTaskNameCheck::Taken},
        {"daily BACKUP", TTaskNameCheck::Taken},
    };
    for (const auto& [name, expected] : cases)
      QVERIFY2(CheckNewTaskName(tasks, name) == expected, name.c_str());
  }

  void selectionAfterRemoval() {
    // The selection stays at the removed index, limited to the last row: removing 2 with 2 left
    // selects 1. An empty list gives -1.
    const int cases[][3] = {
        // removed, count after, selected
        {0, 2, 0}, {1, 2, 1}, {2, 2, 1}, {0, 0, -1}, {3, 1, 0},
    };
    for (const auto& c : cases) QCOMPARE(SelectionAfterRemoval(c[0], c[1]), c[2]);
  }
};

// Q_OBJECT in a .cpp file needs the .moc include that follows, or the slots' meta-object code is
// not linked.
QTEST_MAIN(MainRulesTest)
#include "MainRulesTest.moc"
