/*
 * Checks the message dialogs in two ways: through a hook that supplies answers and records what
 * would have been shown, and through real boxes on the screen. A dialog call blocks in its own
 * event loop, so the real-box tests arm a polling timer with WhenBoxShown first and then open the
 * box; the timer finds it, reads its state and usually presses a button. The queued answers, the
 * record of shown messages and the unattended setting outlive a single call, so a test that
 * changes them has to use them up or reset them.
 */
#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QtTest>
#include <functional>

#include "gui/MsgDialogs.h"

using namespace tessary;

namespace {

// Runs inspect on the first message box that appears (and answers it there),
// polling from the event loop the box runs.
void WhenBoxShown(std::function<void(QMessageBox*)> inspect) {
  // The timer is on the heap because it has to survive this function's return; it fires only once
  // the caller has opened a box and that box runs the event loop.
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer, inspect] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(w);
      // Top-level widgets include hidden ones, so a box that exists but is not on the screen is
      // passed over.
      if (box == nullptr || !box->isVisible()) continue;
      // Stopping before inspect runs keeps a later tick from inspecting a second time. deleteLater
      // is needed because the timer is still emitting the signal that led here.
      timer->stop();
      timer->deleteLater();
      inspect(box);
      return;
    }
  });
  timer->start(10);
}

}  // namespace

class MsgDialogsTest : public QObject {
  Q_OBJECT

 private slots:
  void answersFromTheTestHook() {
    // Answers are used up in call order, one for each of the five dialogs below, so adding or
    // moving a call means changing this list too.
    SetNextMessageAnswers(
        {QMessageBox::Yes, QMessageBox::No, QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Retry});
    QVERIFY(ConfirmDialog("Remove", "Remove the task?"));
    // With a string and a button the string is the text, not the title, and the button is the
    // default; the record below therefore expects an empty title.
    QVERIFY(!ConfirmDialog("Overwrite?", QMessageBox::No));
    InfoDialog("Done");
    ErrorDialog(QPoint(10, 10), "Failure", "It broke");
    QCOMPARE(MessageDialog("", "Again?", TMsgDlgType::mtWarning,
                           QMessageBox::Retry | QMessageBox::Cancel),
             int(QMessageBox::Retry));
    const std::vector<ShownMessage> shown = TakeShownMessages();
    struct Expected {
      const char* title;
      const char* text;
      TMsgDlgType type;
    };
    const Expected expected[] = {
        {"Remove", "Remove the task?", TMsgDlgType::mtConfirmation},
        {"", "Overwrite?", TMsgDlgType::mtConfirmation},
        {"", "Done", TMsgDlgType::mtInformation},
        {"Failure", "It broke", TMsgDlgType::mtError},
        {"", "Again?", TMsgDlgType::mtWarning},
    };
    // Comparing the sizes first keeps the loop's index inside both arrays.
    QCOMPARE(shown.size(), std::size(expected));
    for (size_t i = 0; i < shown.size(); ++i) {
      QCOMPARE(shown[i].title, QString(expected[i].title));
      QCOMPARE(shown[i].text, QString(expected[i].text));
      QCOMPARE(shown[i].type, int(expected[i].type));
    }
    // Taking the messages also empties the record, so a second call finds nothing.
    QVERIFY(TakeShownMessages().empty());
  }

  // The real box: default button, caption, stay-on-top, the pressed button.
  void shownBox() {
    struct Case {
      const char* name;
      QMessageBox::StandardButtons buttons;
      QMessageBox::StandardButton expectedDefault;
      QMessageBox::StandardButton press;
    };
    // The default is looked for in the order OK, Yes, Retry. Each case presses a button other than
    // the expected default, so a result that merely echoed the default would fail.
    const Case cases[] = {
        {"OK wins", QMessageBox::Ok | QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Ok,
         QMessageBox::Cancel},
        {"then Yes", QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes, QMessageBox::No},
        {"else Retry", QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore,
         QMessageBox::Retry, QMessageBox::Ignore},
    };
    for (const Case& c : cases) {
      QMessageBox::StandardButton seenDefault = QMessageBox::NoButton;
      QString caption;
      bool onTop = false;
      // Capturing the locals by reference works because MessageDialog returns only after the box
      // has closed, within the same pass of the loop.
      WhenBoxShown([&](QMessageBox* box) {
        seenDefault = box->standardButton(box->defaultButton());
        caption = box->windowTitle();
        onTop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        box->button(c.press)->click();
      });
      const int result = MessageDialog("", "Question", TMsgDlgType::mtWarning, c.buttons);
      QVERIFY2(seenDefault == c.expectedDefault, c.name);
      QVERIFY2(result == int(c.press), c.name);
      // The title passed in was empty, so the caption has to come from the message type.
      QCOMPARE(caption, MessageTypeCaption(TMsgDlgType::mtWarning));
      QVERIFY(onTop);
    }
  }

  void longTitleWidensTheBox() {
    // The title is far longer than the text "Sure?", so a box sized by its text alone would be too
    // narrow and cut the caption.
    const QString title(
        "A rather long title for a message box that holds only a very short question text");
    int width = 0, titleWidth = 0;
    QString caption;
    WhenBoxShown([&](QMessageBox* box) {
      width = box->width();
      titleWidth = box->fontMetrics().horizontalAdvance(title);
      caption = box->windowTitle();
      box->button(QMessageBox::No)->click();
    });
    QVERIFY(!ConfirmDialog(title, "Sure?"));
    QCOMPARE(caption, title);
    // The 50 pixels are the least room the box must leave beyond the title's width, measured in
    // the box's own font.
    QVERIFY2(width >= titleWidth + 50, qPrintable(QString("%1 < %2").arg(width).arg(titleWidth)));
  }

  void placement() {
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen->availableGeometry();
    struct Case {
      const char* name;
      QPoint pos;
      bool centred;
    };
    // The second case shows that one negative coordinate does not make a position the default one;
    // such a point is shifted until the box fits.
    const Case cases[] = {
        {"default position centres on the screen", DefaultPos, true},
        {"(-1, 5) is a point moved into the work area", QPoint(-1, 5), false},
        {"a point near the right edge", QPoint(area.right() - 10, area.y() + 30), false},
    };
    for (const Case& c : cases) {
      QRect frame;
      WhenBoxShown([&](QMessageBox* box) {
        frame = box->frameGeometry();
        box->button(QMessageBox::Ok)->click();
      });
      InfoDialog(c.pos, "Where", "Placed");
      QVERIFY2(area.contains(frame), c.name);
      if (c.centred) {
        // Halving odd widths and heights rounds the centres, so a distance of up to 2 pixels, both
        // axes added, is accepted.
        QVERIFY2((frame.center() - area.center()).manhattanLength() <= 2, c.name);
      } else {
        // The expected corner depends on the size of the finished frame, which is known only after
        // the box has been shown.
        QCOMPARE(frame.topLeft(), FitToWorkArea(c.pos, frame.size()));
      }
    }
  }

  void timeOutClosesTheBox() {
    QElapsedTimer clock;
    clock.start();
    const int result =
        MessageDialog("Notice", "Closes by itself", TMsgDlgType::mtInformation,
                      QMessageBox::Yes | QMessageBox::No, QMessageBox::No, DefaultPos, 2);
    const qint64 elapsed = clock.elapsed();
    // A timed-out box returns OK even though only Yes and No were offered and No was the default.
    QCOMPARE(result, int(QMessageBox::Ok));
    // The time-out is 2 seconds; the lower bound leaves 100 ms for timer inaccuracy and the upper
    // one allows for a slow machine.
    QVERIFY2(elapsed >= 1900 && elapsed < 4000, qPrintable(QString::number(elapsed)));
    for (QWidget* w : QApplication::topLevelWidgets())
      QVERIFY(qobject_cast<QMessageBox*>(w) == nullptr || !w->isVisible());
  }

  void answerBeforeTheTimeOut() {
    QElapsedTimer clock;
    clock.start();
    WhenBoxShown([](QMessageBox* box) { box->button(QMessageBox::No)->click(); });
    const int result = MessageDialog("Notice", "Answer me", TMsgDlgType::mtConfirmation,
                                     QMessageBox::Yes | QMessageBox::No, DefaultPos, 10);
    // The time-out is 10 seconds, so finishing in under 5 shows that the click, not the clock,
    // ended the box.
    QCOMPARE(result, int(QMessageBox::No));
    QVERIFY(clock.elapsed() < 5000);
  }

  // In an unattended run every box closes by itself with its own default
  // answer (not OK) and says so in the box; a box with a time-out of its own
  // keeps it; once switched off, boxes wait again.
  void unattendedBoxesAnswerForThemselves() {
    struct Case {
      const char* label;
      QMessageBox::StandardButtons buttons;
      QMessageBox::StandardButton defaultButton;
    };
    const Case cases[] = {
        {"error box", QMessageBox::Ok, QMessageBox::Ok},
        {"question, default No", QMessageBox::Yes | QMessageBox::No, QMessageBox::No},
        {"question, default Yes", QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes},
    };
    SetUnattendedBoxes(1);
    for (const Case& c : cases) {
      QString informative;
      // This callback only reads the text and presses nothing, so the box has to close by itself.
      WhenBoxShown([&](QMessageBox* box) { informative = box->informativeText(); });
      QElapsedTimer clock;
      clock.start();
      const int result = MessageDialog(QString(), "Unattended", TMsgDlgType::mtConfirmation,
                                       c.buttons, c.defaultButton);
      const qint64 elapsed = clock.elapsed();
      QVERIFY2(result == int(c.defaultButton), c.label);
      QVERIFY2(elapsed >= 900 && elapsed < 3000, qPrintable(QString::number(elapsed)));
      QVERIFY2(informative == "Unattended run: this message closes by itself after 1 s.",
               qPrintable(informative));
    }
    // The setting is shared by later boxes; left at 1, it would close the next one after a second.
    SetUnattendedBoxes(0);
    bool answered = false;
    WhenBoxShown([&](QMessageBox* box) {
      answered = box->informativeText().isEmpty();
      // Pressing No after 1.5 seconds outlasts the earlier 1-second limit. Were that limit still
      // active, the box would close first with its default, Yes. Using the box as context drops
      // the delayed click if the box is gone by then.
      QTimer::singleShot(1500, box, [box] { box->button(QMessageBox::No)->click(); });
    });
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(MessageDialog(QString(), "Attended", TMsgDlgType::mtConfirmation,
                           QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes),
             int(QMessageBox::No));
    QVERIFY(answered);
    QVERIFY(clock.elapsed() >= 1400);
  }
};

QTEST_MAIN(MsgDialogsTest)
#include "MsgDialogsTest.moc"
