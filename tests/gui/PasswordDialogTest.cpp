/*
 * Runs TPasswordDialog modally and checks its layout, its initial state and what it hands back for
 * OK, Cancel, Esc and Skip. In each test a lambda registered before Execute copies what the dialog
 * shows into local variables, then types or clicks until the dialog closes; the comparisons follow
 * once Execute has returned. The rule behind most checks is that OK writes the caller's password
 * and encryption mode, while the other ways out leave them as they were.
 */
#include <QCheckBox>
#include <QClipboard>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QtTest>

#include "gui/ListUtils.h"
#include "gui/PasswordDialog.h"
#include "support/ModalDialogs.h"

using namespace tessary;
using test::WhenModalShown;

// The password prompt: its sizing by the prompt, what each way of closing
// does to the password, pasting; and the text input dialog.
class PasswordDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void twoLinePrompt() {
    TPasswordDialog dialog;
    // Repeated so that the line outgrows the design width and forces the dialog to widen.
    const QString longLine = QString("Password for ftp://user@example.com:2121 ").repeated(3);
    const QString prompt = "Task \"Daily\"\n" + longLine;
    std::string pwd = "old";
    QSize size;
    QRect label, input, buttons;
    // These start as the opposite of what is expected, so the test fails if the lambda never runs.
    bool skipVisible = true, encVisible = true, focusOnEdit = false;
    WhenModalShown<TPasswordDialog>([&](TPasswordDialog* d) {
      size = d->size();
      input = d->findChild<QWidget*>("pnInput")->geometry();
      auto* ok = d->findChild<QPushButton*>("OKBtn");
      auto* cancel = d->findChild<QPushButton*>("CancelBtn");
      // A widget's geometry is relative to its parent, so both buttons are mapped into dialog
      // coordinates before they are compared with the dialog's size. united gives the one
      // rectangle that covers them.
      buttons = QRect(ok->mapTo(d, QPoint(0, 0)), ok->size())
                    .united(QRect(cancel->mapTo(d, QPoint(0, 0)), cancel->size()));
      auto* lbl = d->findChild<QLabel*>("lblPrompt");
      label = lbl->geometry();
      skipVisible = d->findChild<QPushButton*>("btnSkip")->isVisible();
      encVisible = d->findChild<QGroupBox*>("gbEncrypt")->isVisible();
      focusOnEdit = d->focusWidget() == d->findChild<QLineEdit*>("edtPwd");
      // Typing comes last because Return accepts the dialog; sizes, visibility and focus must have
      // been read by then.
      QTest::keyClicks(d->findChild<QLineEdit*>("edtPwd"), "s3cret pass");
      QTest::keyClick(d->findChild<QLineEdit*>("edtPwd"), Qt::Key_Return);
    });
    QCOMPARE(dialog.Execute("Password", prompt, pwd), int(mrOk));
    QCOMPARE(pwd, std::string("s3cret pass"));
    // The label's size is expected in bold, so measuring with the plain dialog font would give
    // wrong numbers.
    QFont bold = dialog.font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    const int a = 2;
    // Two lines, each with 2 pixels added, plus 2 pixels above and below: a line spacing of 15
    // gives 2 * 17 + 4 = 38.
    QCOMPARE(label.height(), 2 * (metrics.lineSpacing() + a) + 2 * a);
    QCOMPARE(label.width(), metrics.horizontalAdvance(longLine));
    // Wider than the design width, so the long line fits with its margins.
    QVERIFY(size.width() > 526);
    // The right margin equals the left one, so the dialog is exactly as wide as the label and two
    // margins.
    QCOMPARE(size.width(), label.width() + 2 * label.left());
    QVERIFY(!skipVisible);
    QVERIFY(!encVisible);
    QVERIFY(focusOnEdit);
    // The prompt on top, the password below it and the buttons at the
    // bottom right, all inside the dialog.
    QVERIFY2(input.top() >= label.bottom(), qPrintable(QString::number(input.top())));
    // QRect's right and bottom are the last pixels inside the rectangle, hence the strict
    // comparison with the dialog's size.
    QVERIFY2(buttons.top() >= input.bottom() && buttons.bottom() < size.height() &&
                 buttons.right() < size.width() && buttons.left() > size.width() / 2,
             qPrintable(QString("%1,%2 %3x%4")
                            .arg(buttons.x())
                            .arg(buttons.y())
                            .arg(buttons.width())
                            .arg(buttons.height())));

    // A one-line prompt keeps the design width and a lower dialog.
    std::string second = "kept";
    QSize small;
    // The same dialog object runs again, so this also shows that the width returns to 526 after
    // the wide prompt.
    WhenModalShown<TPasswordDialog>([&](TPasswordDialog* d) {
      small = d->size();
      d->findChild<QPushButton*>("CancelBtn")->click();
    });
    QCOMPARE(dialog.Execute("Password", "Short", second), int(mrCancel));
    QCOMPARE(second, std::string("kept"));
    QCOMPARE(small.width(), 526);
    QVERIFY(small.height() < size.height());
  }

  // Esc cancels, Skip answers Yes; neither touches the password. The edit
  // starts empty even when a password was passed in.
  void closingWithoutOk_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("result");
    QTest::newRow("escape") << "escape" << int(mrCancel);
    QTest::newRow("skip") << "skip" << int(mrYes);
  }

  void closingWithoutOk() {
    QFETCH(QString, how);
    QFETCH(int, result);
    TPasswordDialog dialog;
    QString pwd = "before";
    int encMode = 2;
    // Starts non-empty, so the empty text found later must have been read from the edit.
    QString shownText = "x";
    WhenModalShown<TPasswordDialog>([&](TPasswordDialog* d) {
      auto* edit = d->findChild<QLineEdit*>("edtPwd");
      shownText = edit->text();
      // Text is typed before leaving, so that there is something the dialog has to discard.
      QTest::keyClicks(edit, "typed");
      if (how == "skip")
        d->findChild<QPushButton*>("btnSkip")->click();
      else
        QTest::keyClick(edit, Qt::Key_Escape);
    });
    QCOMPARE(dialog.Execute(DefaultPos, "T", "P", true, true, pwd, encMode), result);
    QCOMPARE(shownText, QString());
    QCOMPARE(pwd, QString("before"));
    QCOMPARE(encMode, 2);
  }

  // With the depth choice the radio buttons show and return EncMode.
  void encryptionDepth() {
    TPasswordDialog dialog;
    QString pwd;
    // Mode 2 must tick rbEnc256 on opening; choosing rbEnc128 must bring back 1. The initial state
    // is read before the choice changes it.
    int encMode = 2;
    bool shownChecked = false;
    WhenModalShown<TPasswordDialog>([&](TPasswordDialog* d) {
      shownChecked = d->findChild<QRadioButton*>("rbEnc256")->isChecked();
      d->findChild<QRadioButton*>("rbEnc128")->setChecked(true);
      d->findChild<QPushButton*>("OKBtn")->click();
    });
    QCOMPARE(dialog.Execute(DefaultPos, "T", "P", false, true, pwd, encMode), int(mrOk));
    QVERIFY(shownChecked);
    QCOMPARE(encMode, 1);
  }

  void pasteReplacesText() {
    TPasswordDialog dialog;
    std::string pwd;
    WhenModalShown<TPasswordDialog>([&](TPasswordDialog* d) {
      auto* edit = d->findChild<QLineEdit*>("edtPwd");
      // Typed first to tell replacing from inserting: an insertion would return
      // "partialfrom-clipboard". The test overwrites the clipboard and does not restore it.
      QTest::keyClicks(edit, "partial");
      QApplication::clipboard()->setText("from-clipboard");
      d->findChild<QToolButton*>("bbPaste")->click();
      d->findChild<QPushButton*>("OKBtn")->click();
    });
    QCOMPARE(dialog.Execute("T", "P", pwd), int(mrOk));
    QCOMPARE(pwd, std::string("from-clipboard"));
  }
};

QTEST_MAIN(PasswordDialogTest)
#include "PasswordDialogTest.moc"
