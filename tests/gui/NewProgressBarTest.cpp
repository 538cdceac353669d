/*
 * Checks the progress bar without looking at pixels: the tests set properties, then read back the
 * state and the rectangle the bar would fill. Animated styles move in steps that come either from
 * a timer or from calls to Nudge, and BarRect turns the current step into a position. For a
 * reversing bar BarRect also changes that state, so the order of reads matters.
 */
#include <QtTest>

#include "gui/NewProgressBar.h"

using namespace tessary;

class NewProgressBarTest : public QObject {
  Q_OBJECT

 private slots:
  void constructed() {
    TNewProgressBar bar;
    QCOMPARE(bar.size(), QSize(151, 11));
    QCOMPARE(bar.BarWidth(), 50);
    QCOMPARE(bar.Border(), 1);
    QVERIFY(bar.Flat());
    QVERIFY(bar.Transparent());
    QCOMPARE(bar.Increment(), 2);
    QCOMPARE(bar.Interval(), 10);
    QCOMPARE(bar.Min(), 0);
    QCOMPARE(bar.Max(), 100);
    QCOMPARE(bar.Position(), 0);
    QCOMPARE(bar.Style(), npsNormal);
    QCOMPARE(bar.Status(), psOff);
    QCOMPARE(bar.BarColor(), QColor(0, 112, 160));
    // The base class on its own has another size and other colours, so the values above belong to
    // the derived bar.
    TCustomProgress bare;
    QCOMPARE(bare.size(), QSize(150, 14));
    QCOMPARE(bare.BarColor(), QColor(Qt::blue));
    QCOMPARE(bare.BackColor(), QColor(Qt::red));
    QCOMPARE(bare.Status(), psOff);
  }

  void mulDiv() {
    // Halves round away from zero: 50 * 147 / 100 = 73.5 gives 74, and -1 / 2 gives -1. A zero
    // divisor gives -1 instead of a crash.
    const int cases[][4] = {{50, 147, 100, 74}, {1, 1, 2, 1},     {-1, 1, 2, -1},
                            {5, 5, 0, -1},      {0, 147, 100, 0}, {100, 147, 100, 147}};
    for (const auto& c : cases) QCOMPARE(MulDiv(c[0], c[1], c[2]), c[3]);
  }

  // The filled part of the normal style, right edge exclusive.
  void normalBar() {
    struct Case {
      int w, h, border, min, max, pos;
      int left, right, top, bottom;  // right == left: nothing drawn
    };
    // In the first row a margin of 2 on both sides leaves 151 - 4 = 147 pixels; half of that
    // rounds to 74, so the right edge is 2 + 74 = 76. In the last row the margin is 4, and half of
    // 92 is 46, which ends at 50.
    const Case cases[] = {
        {151, 11, 1, 0, 100, 50, 2, 76, 2, 9},
        {151, 11, 1, 0, 100, 100, 2, 149, 2, 9},
        {151, 11, 1, 0, 100, 0, 0, 0, 0, 0},
        {151, 11, 1, 50, 50, 50, 0, 0, 0, 0},    // Max = Min: no bar
        {151, 3, 1, 0, 100, 100, 0, 151, 0, 3},  // margin h div 2 - 1 = 0
        {100, 20, 3, 0, 10, 5, 4, 50, 4, 16},
    };
    for (const Case& c : cases) {
      TNewProgressBar bar;
      bar.SetBorder(c.border);
      bar.SetMin(c.min);
      bar.SetMax(c.max);
      bar.SetPosition(c.pos);
      const QRect r = bar.BarRect(c.w, c.h);
      if (c.right == c.left) {
        QVERIFY(r.isEmpty());
        continue;
      }
      QCOMPARE(r.left(), c.left);
      // QRect::right() is the last pixel inside the rectangle, so 1 is added to get the exclusive
      // edge; bottom() works the same way.
      QCOMPARE(r.right() + 1, c.right);
      QCOMPARE(r.top(), c.top);
      QCOMPARE(r.bottom() + 1, c.bottom);
    }
    TNewProgressBar bar;
    QCOMPARE(bar.Margin(3), 0);
    QCOMPARE(bar.Margin(11), 2);
  }

  void movingStyles() {
    TNewProgressBar bar;
    bar.SetStyle(npsReverse);
    QCOMPARE(bar.Status(), psOn);
    QVERIFY(bar.TimerActive());
    QCOMPARE(bar.Current(), 0);
    QCOMPARE(bar.BarRect(151, 11).left(), 2);  // forward from the margin
    // At the far end the block turns and runs back from the right.
    TNewProgressBar reverse;
    reverse.SetStyle(npsReverse);
    // SetStyle turns the status to psOn, so psNudge has to be set after it; from then on the calls
    // below move the block.
    reverse.SetStatus(psNudge);
    for (int i = 0; i < 11 * 50; ++i) reverse.Nudge();  // 50 steps of 2 pixels
    QCOMPARE(reverse.Current(), 100);
    const QRect back = reverse.BarRect(151, 11);
    // BarRect itself makes the turn and sets Current back to 0, which is why the 100 is checked
    // before it is called.
    QCOMPARE(reverse.Current(), 0);
    QCOMPARE(back.left(), 151 - 50 - 2);
    QCOMPARE(back.width(), 50);

    TNewProgressBar continuous;
    continuous.SetStyle(npsContinuous);
    QCOMPARE(continuous.Current(), 5);
    // Both corners are inclusive, so the starting block is 3 pixels wide and 7 high.
    QCOMPARE(continuous.BarRect(151, 11), QRect(QPoint(2, 2), QPoint(4, 8)));
    continuous.SetStyle(npsNormal);
    QCOMPARE(continuous.Status(), psOff);
    QVERIFY(!continuous.TimerActive());
  }

  void animationRuns() {
    TNewProgressBar bar;
    int steps = 0;
    bar.OnIncrement = [&](TCustomProgress*) { ++steps; };
    bar.SetStyle(npsContinuous);
    // The macro keeps the event loop running while it waits, which the timer needs in order to
    // fire.
    QTRY_VERIFY(steps >= 3);
    bar.Pause(true);
    QVERIFY(!bar.TimerActive());
    // Pausing stops the timer but leaves the status on, so the bar can resume.
    QCOMPARE(bar.Status(), psOn);
    bar.Pause(false);
    QVERIFY(bar.TimerActive());
  }

  void nudge() {
    TCustomProgress progress;
    for (int i = 0; i < 20; ++i) progress.Nudge();
    QCOMPARE(progress.Current(), 0);  // not in psNudge: nothing
    progress.SetStatus(psNudge);
    // The 20 refused calls above do not count towards the first step, so ten more still leave
    // Current at 0.
    for (int i = 0; i < 10; ++i) progress.Nudge();
    QCOMPARE(progress.Current(), 0);
    progress.Nudge();  // the 11th call
    QCOMPARE(progress.Current(), 2);
    for (int i = 0; i < 11; ++i) progress.Nudge();
    QCOMPARE(progress.Current(), 4);
  }

  void repaintsOnlyOnChange() {
    TNewProgressBar bar;
    bar.SetPosition(40);
    // The count is taken after a real change; the three setters that follow repeat values the bar
    // already has.
    const int before = bar.RepaintCount();
    bar.SetPosition(40);
    bar.SetMax(100);
    bar.SetFlat(true);
    QCOMPARE(bar.RepaintCount(), before);
    bar.SetPosition(41);
    QCOMPARE(bar.RepaintCount(), before + 1);
  }
};

QTEST_MAIN(NewProgressBarTest)
#include "NewProgressBarTest.moc"
