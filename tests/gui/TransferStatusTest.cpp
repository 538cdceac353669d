/*
 * Drives the transfer status window through its run: ShowWindow opens it without blocking, status,
 * error and progress calls feed it, and CloseWindow shows the result modally and returns once that
 * is closed. Because CloseWindow blocks, checks of the result are handed to WhenModal beforehand,
 * and they must also close the window or the test would hang. Child widgets are looked up by
 * object name, so renaming one breaks the tests. Answers to message boxes are queued before the
 * action that asks, and TakeShownMessages tells afterwards what was asked.
 */
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>
#include <algorithm>
#include <fstream>
#include <functional>

#include "gui/MsgDialogs.h"
#include "gui/NewProgressBar.h"
#include "gui/TransferStatus.h"
#include "settings/UnicodeIniFile.h"
#include "support/TempDir.h"
#include "support/Widgets.h"

using namespace tessary;
using tessary::test::Find;

namespace {

// Reads the palette role that a QLabel draws its plain text with.
QColor TextColor(const QLabel* label) {
  return label->palette().color(QPalette::WindowText);
}

// Runs inspect once the status window is shown modally, from its own loop.
void WhenModal(TTransferStatus& status, std::function<void()> inspect) {
  // As a child of the window the timer is destroyed with it, so it cannot fire on a status that no
  // longer exists.
  auto* timer = new QTimer(&status);
  QObject::connect(timer, &QTimer::timeout, [timer, &status, inspect] {
    // During a run the window is visible but not modal, so visibility alone would let inspect run
    // before the result is shown.
    if (!status.isVisible() || !status.isModal()) return;
    // Stopped first, because inspect may process events, and a further tick would then run it a
    // second time.
    timer->stop();
    inspect();
  });
  timer->start(10);
}

}  // namespace

class TransferStatusTest : public QObject {
  Q_OBJECT

 private slots:
  void updateProgress() {
    TTransferStatus status;
    status.ShowWindow("Transfer", "ftp://host/", "Connecting");
    struct Case {
      std::int64_t bytes, size;
      int position;
      const char* text;
    };
    // The position is the rounded percentage: 1 of 3 is 33.3 and gives 33, 2 of 3 is 66.7 and
    // gives 67. 2048 of 1024 would be 200 and is held at 100, while the text keeps the real
    // amounts. A size of 0 gives position 0 and no text, whatever the bytes. The GiB case exceeds
    // 32 bits.
    const Case cases[] = {
        {0, 0, 0, ""},
        {512, 1024, 50, "512 B of 1.00 KiB copied"},
        {1, 3, 33, "1 B of 3 B copied"},
        {2, 3, 67, "2 B of 3 B copied"},  // rounded to the nearest
        {5, 0, 0, ""},
        {3LL << 30, 4LL << 30, 75, "3.00 GiB of 4.00 GiB copied"},
        {2048, 1024, 100, "2.00 KiB of 1.00 KiB copied"},  // the bar stops at its end
        {0, 1000, 0, "0 B of 1000 B copied"},
    };
    for (const Case& c : cases) {
      // Moves the bar off 0 first, so that the cases expecting 0 prove that UpdateProgress has set
      // it.
      status.SetPosition(40);
      status.UpdateProgress(c.bytes, c.size);
      QCOMPARE(Find<TNewProgressBar>(status, "pbTransfer")->Position(), c.position);
      QCOMPARE(Find<TNewProgressBar>(status, "pbTransfer")->value(), c.position);
      QCOMPARE(Find<QLabel>(status, "ProgLabel")->text(), QString(c.text));
    }
    const std::pair<int, int> positions[] = {{150, 100}, {-5, 0}, {42, 42}, {100, 100}};
    for (const auto& [set, shown] : positions) {
      status.SetPosition(set);
      QCOMPARE(Find<TNewProgressBar>(status, "pbTransfer")->Position(), shown);
    }
  }

  void closeWindowTexts() {
    struct Case {
      bool cancel;
      int nDel, nCop;
      const char* text;
      QColor color;
    };
    const QColor blue(0, 0, 255), red(255, 0, 0);
    // Cancelling outranks both counts, then one negative count is enough for the error text: -1
    // deleted with 4 copied is still an error. Only after that do the counts choose the text, and
    // a count of 0 leaves its line out.
    const Case cases[] = {
        {false, 0, 0, "Nothing to do!", blue},
        {false, 0, 3, "3 file(s) copied", blue},
        {false, -5, -1, "Error during file transfer!", red},
        {false, -1, 4, "Error during file transfer!", red},
        {false, 2, 0, "2 file(s) deleted!", blue},
        {false, 2, 3, "2 file(s) deleted\n3 file(s) copied!", blue},
        {true, 0, 3, "Canceled by user!", red},  // colour of the last line stays
        {true, -1, 0, "Canceled by user!", red},
    };
    for (const Case& c : cases) {
      TTransferStatus status;
      status.ShowWindow("Transfer", "ftp://host/", "Connecting");
      status.UpdateProgress(10, 100);
      // Turns the label red, so a blue result shows that CloseWindow has set the colour anew.
      status.SetError("==> last line");
      if (c.cancel) Find<QPushButton>(status, "Button")->click();
      QVERIFY(status.Cancelled() == c.cancel);
      bool modal = false, barHidden = false;
      QString button, text, progress;
      QColor color;
      WhenModal(status, [&] {
        // Values are only recorded here and compared after CloseWindow. A failing QCOMPARE would
        // return from the lambda before the click on the button, and the window would stay open.
        modal = true;
        barHidden = Find<TNewProgressBar>(status, "pbTransfer")->isHidden();
        button = Find<QPushButton>(status, "Button")->text();
        text = Find<QLabel>(status, "StatusLabel")->text();
        color = TextColor(Find<QLabel>(status, "StatusLabel"));
        progress = Find<QLabel>(status, "ProgLabel")->text();
        Find<QPushButton>(status, "Button")->click();
      });
      status.CloseWindow(c.nDel, c.nCop);  // returns when OK is pressed
      QVERIFY(modal);
      QVERIFY(!status.isVisible());
      QVERIFY(barHidden);
      QCOMPARE(button, QString("OK"));
      QCOMPARE(text, QString(c.text));
      QCOMPARE(color, c.color);
      QVERIFY(progress.isEmpty());
    }
  }

  // Cancel during a run: marks the run stopped and sends one request to
  // whoever connected; the window stays.
  void cancelSendsRequest() {
    TTransferStatus status;
    int emitted = 0;
    connect(&status, &TTransferStatus::CancelRequested, [&] { ++emitted; });
    status.ShowWindow("Transfer files", "ftp://host/", "Connecting to FTP server");
    QVERIFY(status.isVisible());
    QVERIFY(!status.isModal());
    QCOMPARE(Find<QPushButton>(status, "Button")->text(), QString("Cancel"));
    Find<QPushButton>(status, "Button")->click();
    QVERIFY(status.Cancelled());
    QCOMPARE(emitted, 1);
    QVERIFY(status.isVisible());
    // The next run starts afresh.
    status.ShowWindow("Transfer files", "ftp://host/", "Connecting");
    QVERIFY(!status.Cancelled());
    // Hidden rather than closed, since close() during a run asks whether to cancel.
    status.hide();
  }

  // Esc and the title bar's close button during a run ask first; No keeps
  // the run going, Yes cancels it; the window stays until the run ends.
  // After the result they close it like OK.
  void closeDuringARunMeansCancel() {
    TTransferStatus status;
    int emitted = 0;
    connect(&status, &TTransferStatus::CancelRequested, [&] { ++emitted; });
    status.ShowWindow("Transfer files", "ftp://host/", "Copying");
    const struct {
      bool viaEsc;
      int answer;
      int emittedAfter;
    } steps[] = {
        {true, QMessageBox::No, 0},
        {false, QMessageBox::No, 0},
        {false, QMessageBox::Yes, 1},
        {true, QMessageBox::Yes, 1},  // no second question once cancelled
    };
    for (const auto& step : steps) {
      // Queued before the key or the close, because the question is asked and answered within that
      // call.
      SetNextMessageAnswers({step.answer});
      if (step.viaEsc)
        QTest::keyClick(&status, Qt::Key_Escape);
      else
        QVERIFY(!status.close());
      QVERIFY(status.isVisible());
      QCOMPARE(emitted, step.emittedAfter);
    }
    const std::vector<ShownMessage> asked = TakeShownMessages();
    // Four steps but three questions: the last one meets a run that is already cancelled.
    QCOMPARE(asked.size(), size_t{3});
    QCOMPARE(asked[0].text, QString("Cancel the transfer?"));
    // The answer queued for the last step was not used; clearing it keeps it from answering a
    // later question.
    SetNextMessageAnswers({});
    QVERIFY(status.Cancelled());

    bool closedByEsc = false;
    WhenModal(status, [&] {
      QTest::keyClick(&status, Qt::Key_Escape);
      closedByEsc = !status.isVisible();
      // If Esc did not close the window, the button does, so that CloseWindow returns and the
      // check below fails instead of hanging.
      if (!closedByEsc) Find<QPushButton>(status, "Button")->click();
    });
    status.CloseWindow(0, 0);
    QVERIFY(closedByEsc);
  }

  // The run ends while "Cancel the transfer?" is open: the question closes
  // by itself before the result is shown, instead of staying under it as a
  // box that no longer takes a click.
  void runEndsWhileTheCancelQuestionIsOpen() {
    TTransferStatus status;
    int emitted = 0;
    connect(&status, &TTransferStatus::CancelRequested, [&] { ++emitted; });
    status.ShowWindow("Transfer files", "ftp://host/", "Copying");
    SetNextMessageAnswers({});

    QString asked;
    // Fires inside the event loop of the question that status.close() opens below. CloseWindow
    // then runs its own loop within this callback, so the result has to be closed before the
    // question's loop and finally close() can return.
    QTimer::singleShot(50, &status, [&] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
        asked = box->text();
      status.CloseWindow(0, 1);  // from the run, while the question is open
    });
    QString result;
    bool questionGone = false;
    WhenModal(status, [&] {
      result = Find<QLabel>(status, "StatusLabel")->text();
      const QWidgetList windows = QApplication::topLevelWidgets();
      // Only visible boxes count: the question's object may still exist here, as the call that
      // opened it has not returned yet.
      questionGone = std::none_of(windows.begin(), windows.end(), [](const QWidget* w) {
        return w->isVisible() && qobject_cast<const QMessageBox*>(w) != nullptr;
      });
      Find<QPushButton>(status, "Button")->click();
    });
    // A guard: a result that never shows fails here instead of hanging.
    QTimer guard;
    // After the first 10 seconds it repeats every 100 ms, because question and result can be
    // nested and each tick rejects only the topmost dialog.
    connect(&guard, &QTimer::timeout, [&guard] {
      guard.setInterval(100);
      if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) modal->reject();
    });
    guard.start(10000);

    status.close();  // the title bar's close button
    guard.stop();
    QCOMPARE(asked, QString("Cancel the transfer?"));
    QVERIFY(questionGone);
    QCOMPARE(result, QString("1 file(s) copied"));
    QCOMPARE(emitted, 0);  // the moot question cancelled nothing
    QVERIFY(!status.isVisible());
  }

  void logLines() {
    TTransferStatus status;
    status.ShowWindow("Transfer", "ftp://host/", "Connecting");
    status.SetStatus("Connected");
    status.StartCopy();  // a single line goes
    QCOMPARE(Find<QListWidget>(status, "lbxLog")->count(), 1);
    QCOMPARE(Find<QListWidget>(status, "lbxLog")->item(0)->text(), QString("Copy files:"));
    QCOMPARE(Find<QLabel>(status, "ActionLabel")->text(), QString("Copying to"));

    const QString longPath =
        "/home/someone/projects/with/a/rather/deep/folder/structure/that/goes/on/and/on/"
        "report-2026.pdf";
    status.SetStatus(longPath);
    const QString shown = Find<QLabel>(status, "StatusLabel")->text();
    QVERIFY2(shown.contains("...") && shown.endsWith("report-2026.pdf"), qPrintable(shown));
    QVERIFY(shown.startsWith("/.../"));
    // The log shows the same shortened text as the label, indented by two blanks.
    QCOMPARE(Find<QListWidget>(status, "lbxLog")->item(1)->text(), "  " + shown);
    // The whole line stays at hand where it was cut.
    QCOMPARE(Find<QListWidget>(status, "lbxLog")->item(1)->toolTip(), longPath);
    QCOMPARE(Find<QLabel>(status, "StatusLabel")->toolTip(), longPath);
    QCOMPARE(Find<QListWidget>(status, "lbxLog")->currentRow(), 1);
    QCOMPARE(TextColor(Find<QLabel>(status, "StatusLabel")), QColor(0, 0, 255));

    status.SetError("==> File not found: " + longPath);
    // Error lines are not shortened, so they need no tool tip, and the one left by the long path
    // must go.
    QCOMPARE(Find<QLabel>(status, "StatusLabel")->text(), "==> File not found: " + longPath);
    QCOMPARE(Find<QListWidget>(status, "lbxLog")->item(2)->text(),
             "==> File not found: " + longPath);
    QCOMPARE(Find<QListWidget>(status, "lbxLog")->currentRow(),
             1);  // an error line is not selected
    QCOMPARE(TextColor(Find<QLabel>(status, "StatusLabel")), QColor(255, 0, 0));
    QCOMPARE(Find<QLabel>(status, "StatusLabel")->toolTip(), QString());
    status.SetStatus("Done");
    QCOMPARE(Find<QListWidget>(status, "lbxLog")->item(3)->toolTip(), QString());
    status.hide();
  }

  void shortenPath() {
    // Widths are measured from the expected texts instead of being fixed in pixels, so the test
    // holds for any font. It also checks the limit itself: a text exactly as wide as the room must
    // fit.
    const QFontMetrics fm(QApplication::font());
    const QString path = "/home/me/a/b/c/file.txt";
    QCOMPARE(ShortenPathText(path, fm, 10000), path);
    // Leading folders give way first; the root and the file name stay.
    QCOMPARE(ShortenPathText(path, fm, fm.horizontalAdvance("/.../c/file.txt")),
             QString("/.../c/file.txt"));
    // A relative path has no root to keep, so its first folder stays and "a" and "b" give way.
    QCOMPARE(ShortenPathText("rel/a/b/file.txt", fm, fm.horizontalAdvance("rel/.../file.txt")),
             QString("rel/.../file.txt"));
    // What remains in so little room depends on the font, so only the width is checked.
    const QString tiny = ShortenPathText(path, fm, fm.horizontalAdvance("xxxx"));
    QVERIFY(fm.horizontalAdvance(tiny) <= fm.horizontalAdvance("xxxx"));
  }

  void placement() {
    test::TempDir dir("tessary-status");
    const std::string ini = dir.Path() + "/Tessary.ini";
    {
      TTransferStatus status;
      status.LoadFromIni(ini, "Status");  // no file: designed placement
      QCOMPARE(status.pos(), QPoint(200, 100));
      QCOMPARE(status.size(), QSize(387, 336));
      status.move(120, 150);
      status.resize(500, 400);
      status.SavePlacement();
    }
    {
      const TUnicodeIniFile file = TUnicodeIniFile::CreateForRead(ini);
      // The default 0 differs from each expected value, so a missing key fails the comparison.
      QCOMPARE(file.ReadInteger("Status", "Left", 0), 120);
      QCOMPARE(file.ReadInteger("Status", "Top", 0), 150);
      QCOMPARE(file.ReadInteger("Status", "Width", 0), 500);
      QCOMPARE(file.ReadInteger("Status", "Height", 0), 400);
      TTransferStatus status;
      status.LoadFromIni(ini, "Status");
      QCOMPARE(status.pos(), QPoint(120, 150));
      QCOMPARE(status.size(), QSize(500, 400));
    }
    {
      // Without LoadFromIni nothing is written.
      const std::string other = dir.Path() + "/other.ini";
      { TTransferStatus status; }
      QVERIFY(!QFileInfo::exists(QString::fromStdString(other)));
    }
  }
};

// Makes the QApplication before the tests run; no widget can be created without it.
QTEST_MAIN(TransferStatusTest)
#include "TransferStatusTest.moc"
