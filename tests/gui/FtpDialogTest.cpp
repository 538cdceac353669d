/*
 * Drives the modal connection and proxy dialogs as a user would and compares the parameters they
 * hand back. Execute returns only once its dialog is closed, so a test first registers a lambda
 * with WhenModalShown; it runs while the dialog is open, finds the fields by object name, types,
 * clicks and closes the dialog. What it sees goes into captured locals that are checked after
 * Execute, because a failing QCOMPARE inside the lambda would leave just the lambda and not the
 * test. Message boxes take their answers from a list queued beforehand with SetNextMessageAnswers,
 * and TakeShownMessages gives back what they said.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QtTest>
#include <fstream>

#include "gui/FtpDialog.h"
#include "gui/FtpProxyDialog.h"
#include "gui/MsgDialogs.h"
#include "gui/NumberEdit.h"
#include "settings/UnicodeIniFile.h"
#include "support/GuiTestEnv.h"
#include "support/ModalDialogs.h"

using namespace tessary;
using test::WhenModalShown;

namespace {

// Looks through the whole widget tree for a child with this object name that is a T or derived
// from it. A missing child ends the program through qFatal with its name, instead of a null
// pointer being used later. The dialog owns the result, so it must not outlive the dialog.
template <class T>
T* Child(QWidget* dialog, const char* name) {
  T* child = dialog->findChild<T*>(name);
  if (!child) qFatal("no child %s", name);
  return child;
}

// Port 2121, SecureMode 2 and Passive false differ from the defaults 21, 0 and true that
// defaultValues checks, so a field that is skipped or reset shows up. The password has a non-ASCII
// letter to test the conversion between std::string and QString. Connections and the time offset
// are not set here; tests that need them set them.
TFtpParams SampleParams() {
  TFtpParams p;
  p.Caption = "Reports";
  p.Host = "ftp.example.com";
  p.Port = 2121;
  p.Username = "anna";
  p.Password = "pässword";
  p.Directory = "/in/reports";
  p.SecureMode = 2;
  p.Passive = false;
  p.UseHost = true;
  p.WriteLog = true;
  p.ForceUtf8 = true;
  p.CaseMode = tcUpper;
  p.Proxy.Server = "proxy.example.com";
  p.Proxy.Port = 8080;
  p.Proxy.Username = "fw";
  p.Proxy.Password = "fwpass";
  p.Proxy.Mode = fpcmOpen;
  return p;
}

}  // namespace

// The connection dialog and the proxy dialog: what Execute shows and
// returns, the checks when closing with OK, and the histories.
class FtpDialogTest : public QObject {
  Q_OBJECT

 private slots:
  // QtTest calls this before each test function and each data row, so an answer left unused by one
  // run cannot serve a message box in the next.
  void init() { SetNextMessageAnswers({}); }

  void executeFillsAndReturns() {
    TFtpDialog dialog;
    TFtpParams p = SampleParams();
    QStringList shown;
    WhenModalShown<TFtpDialog>([&](TFtpDialog* d) {
      // The entries must keep the order of the expected list after Execute. Flags go in as "1" or
      // "0" so that one comparison covers everything. The two isVisible values have to be read
      // here, while the dialog is open, since children of a closed dialog count as not visible.
      shown << Child<QLineEdit>(d, "edName")->text()
            << Child<QComboBox>(d, "cbServer")->currentText()
            << Child<TRangeEdit>(d, "edtPort")->text()
            << Child<QComboBox>(d, "cbUser")->currentText()
            << Child<QLineEdit>(d, "edtFtpPwd")->text()
            << Child<QComboBox>(d, "cbDir")->currentText()
            << QString::number(Child<QRadioButton>(d, "rbRequired")->isChecked())
            << QString::number(Child<QCheckBox>(d, "cbPassive")->isChecked())
            << QString::number(Child<QCheckBox>(d, "cbUseHost")->isChecked())
            << QString::number(Child<QCheckBox>(d, "cbFtpLog")->isChecked())
            << QString::number(Child<QCheckBox>(d, "cbUtf8")->isChecked())
            << QString::number(Child<QComboBox>(d, "cbxCase")->currentIndex())
            << QString::number(Child<QCheckBox>(d, "cbProxy")->isChecked())
            << Child<QLineEdit>(d, "edProxy")->text()
            << QString::number(Child<QToolButton>(d, "btnShow")->isVisible())
            << QString::number(Child<QWidget>(d, "pnTitle")->isVisible());
      Child<QLineEdit>(d, "edName")->setText("Backups");
      Child<QComboBox>(d, "cbServer")->setEditText("files.example.org");
      auto* port = Child<TRangeEdit>(d, "edtPort");
      // Without the selection the typed digits would be added to 2121 instead of replacing it. Key
      // clicks also take the field's own input handling along, which setText would pass by.
      port->selectAll();
      QTest::keyClicks(port, "40000");
      Child<QComboBox>(d, "cbUser")->setEditText("bert");
      Child<QLineEdit>(d, "edtFtpPwd")->setText("geheim");
      Child<QComboBox>(d, "cbDir")->setEditText("/out");
      Child<QRadioButton>(d, "rbAlways")->click();
      Child<QCheckBox>(d, "cbPassive")->setChecked(true);
      Child<QCheckBox>(d, "cbUseHost")->setChecked(false);
      Child<QCheckBox>(d, "cbFtpLog")->setChecked(false);
      Child<QCheckBox>(d, "cbUtf8")->setChecked(false);
      Child<QComboBox>(d, "cbxCase")->setCurrentIndex(1);
      Child<QCheckBox>(d, "cbProxy")->click();  // unticking only updates the display
      Child<QPushButton>(d, "OKBtn")->click();
    });
    // The second flag says whether TLS is available; tlsUnavailable passes false there.
    QVERIFY(dialog.Execute(p, true, true, true));
    // The "2" after the five flags is the case box's index for tcUpper; index 1, chosen above,
    // comes back as tcLower. The proxy is displayed as server and port in one text.
    QCOMPARE(shown,
             (QStringList{"Reports", "ftp.example.com", "2121", "anna", "pässword", "/in/reports",
                          "1", "0", "1", "1", "1", "2", "1", "proxy.example.com:8080", "1", "1"}));
    QCOMPARE(p.Caption, std::string("Backups"));
    QCOMPARE(p.Host, std::string("files.example.org"));
    QCOMPARE(p.Port, 40000);
    QCOMPARE(p.Username, std::string("bert"));
    QCOMPARE(p.Password, std::string("geheim"));
    QCOMPARE(p.Directory, std::string("/out"));
    // The sample's mode 2 had rbRequired checked; rbAlways stands for 3.
    QCOMPARE(p.SecureMode, 3);
    QVERIFY(p.Passive);
    QVERIFY(!p.UseHost);
    QVERIFY(!p.WriteLog);
    QVERIFY(!p.ForceUtf8);
    QCOMPARE(p.CaseMode, tcLower);
    QCOMPARE(p.Proxy.Mode, fpcmNone);
    QCOMPARE(p.Proxy.Server, std::string("proxy.example.com"));  // kept, only switched off
    QVERIFY(TakeShownMessages().empty());
  }

  // An empty name becomes the URL, its scheme by the secure mode the task
  // had before (not the one chosen in the dialog); backslashes become
  // slashes.
  void emptyNameCaption_data() {
    // QtTest runs emptyNameCaption once for each row added here. The names and types of the
    // columns must match the QFETCH lines there, or the run fails.
    QTest::addColumn<int>("modeBefore");
    QTest::addColumn<QString>("radio");
    QTest::addColumn<QString>("dirTyped");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("dir");
    QTest::newRow("plain") << 0 << "rbAlways"
                           << "pub"
                           << "ftp://h.example:21/pub"
                           << "pub";
    // Mode 1 before gives "ftps" although rbNone is clicked, just as the row above gives "ftp"
    // although rbAlways is clicked.
    QTest::newRow("was secure") << 1 << "rbNone"
                                << "pub"
                                << "ftps://h.example:21/pub"
                                << "pub";
    // The typed text becomes "/in/sub dir/", and the URL puts its own slash between port and
    // directory. That is why two slashes follow 21, and the blank stays as it is.
    QTest::newRow("backslashes") << 3 << "rbAlways"
                                 << "\\in\\sub dir\\"
                                 << "ftps://h.example:21//in/sub dir/"
                                 << "/in/sub dir/";
  }

  void emptyNameCaption() {
    QFETCH(int, modeBefore);
    QFETCH(QString, radio);
    QFETCH(QString, dirTyped);
    QFETCH(QString, caption);
    QFETCH(QString, dir);
    TFtpDialog dialog;
    TFtpParams p;
    // Caption is left empty to call for the URL, and the 21 in the expected captions is the
    // default port.
    p.Host = "h.example";
    p.Username = "u";
    p.SecureMode = modeBefore;
    WhenModalShown<TFtpDialog>([&](TFtpDialog* d) {
      Child<QComboBox>(d, "cbDir")->setEditText(dirTyped);
      Child<QRadioButton>(d, radio.toUtf8().constData())->click();
      // Return in the server box must act like the OK button, so this closes the dialog and lets
      // Execute return true.
      QTest::keyClick(Child<QComboBox>(d, "cbServer"), Qt::Key_Return);
    });
    QVERIFY(dialog.Execute(p, false, true, false));
    QCOMPARE(QString::fromStdString(p.Caption), caption);
    QCOMPARE(QString::fromStdString(p.Directory), dir);
  }

  // Without TLS the secure modes are disabled, show the task's mode as
  // stored and say why in one line; neither Cancel nor OK lowers the mode.
  void tlsUnavailable() {
    // The loop variable picks the button and is also the result expected from Execute.
    for (const bool ok : {false, true}) {
      TFtpDialog dialog;
      TFtpParams p = SampleParams();  // "Require"
      // The flags start out as the opposite of what is expected, so the checks fail if the lambda
      // never runs.
      bool lineEnabled = false, radioEnabled = true, requiredChecked = false, lineShown = false;
      QString line;
      WhenModalShown<TFtpDialog>([&](TFtpDialog* d) {
        lineEnabled = Child<QLabel>(d, "lblNoTls")->isEnabled();
        radioEnabled = Child<QRadioButton>(d, "rbNone")->isEnabled();
        requiredChecked = Child<QRadioButton>(d, "rbRequired")->isChecked();
        lineShown = Child<QLabel>(d, "lblNoTls")->isVisible();
        line = Child<QLabel>(d, "lblNoTls")->text();
        Child<QComboBox>(d, "cbServer")->setEditText("changed.example");
        Child<QPushButton>(d, ok ? "OKBtn" : "CancelBtn")->click();
      });
      // The reason contains a line break that the label must turn into a blank, as the comparison
      // of the text below shows.
      QCOMPARE(dialog.Execute(p, false, false, false, "Cannot load the root\ncertificates"), ok);
      QVERIFY(lineEnabled);  // readable, not greyed out
      QVERIFY(!radioEnabled);
      QVERIFY(requiredChecked);
      QVERIFY(lineShown);
      QCOMPARE(line, QString("TLS is not available: Cannot load the root certificates"));
      QCOMPARE(p.SecureMode, 2);
      // The edited host tells the two runs apart: OK takes it over and Cancel drops it, while the
      // mode stays 2 in both.
      QCOMPARE(p.Host, std::string(ok ? "changed.example" : "ftp.example.com"));
    }
    // With TLS the line is gone again.
    TFtpDialog dialog;
    TFtpParams p = SampleParams();
    // Starts as true, so that the check for false proves that the label was really looked at.
    bool lineShown = true;
    WhenModalShown<TFtpDialog>([&](TFtpDialog* d) {
      lineShown = Child<QLabel>(d, "lblNoTls")->isVisible();
      Child<QPushButton>(d, "CancelBtn")->click();
    });
    QVERIFY(!dialog.Execute(p, false, true, false));
    QVERIFY(!lineShown);
  }

  // Ticking "Use proxy server" opens the proxy dialog; cancelling it for a
  // connection without proxy unticks the box again, confirming it ticks it
  // and shows the proxy.
  void proxyBox() {
    TFtpDialog dialog;
    TFtpParams p;
    p.Host = "h";
    p.Username = "u";
    bool proxySeen = false, tickedAfterCancel = true, buttonEnabledAfterCancel = true;
    QString displayAfterOk;
    WhenModalShown<TFtpDialog>([&](TFtpDialog* d) {
      auto* box = Child<QCheckBox>(d, "cbProxy");
      // Has to be registered before the click: ticking the box opens the proxy dialog modally, and
      // click() returns only after that dialog is closed. The two lines after the click therefore
      // already see the state after Cancel.
      WhenModalShown<TFtpProxyDialog>([&](TFtpProxyDialog* proxy) {
        proxySeen = true;
        Child<QPushButton>(proxy, "CancelBtn")->click();
      });
      box->click();
      tickedAfterCancel = box->isChecked();
      buttonEnabledAfterCancel = Child<QPushButton>(d, "btProxy")->isEnabled();
      WhenModalShown<TFtpProxyDialog>([&](TFtpProxyDialog* proxy) {
        Child<QLineEdit>(proxy, "edProxy")->setText("fw.example");
        Child<QLineEdit>(proxy, "edtPort")->setText("3128");
        // The methods count from 0 and the modes from 1, with 0 for no proxy, so rbMethod4 gives
        // mode 5, fpcmTransparent.
        Child<QRadioButton>(proxy, "rbMethod4")->click();
        Child<QPushButton>(proxy, "OKBtn")->click();
      });
      // This opens the proxy dialog again only because Cancel unticked the box. Were it still
      // ticked, the click would just untick it.
      box->click();
      displayAfterOk = Child<QLineEdit>(d, "edProxy")->text();
      Child<QPushButton>(d, "OKBtn")->click();
    });
    QVERIFY(dialog.Execute(p, false, true, false));
    QVERIFY(proxySeen);
    QVERIFY(!tickedAfterCancel);
    QVERIFY(!buttonEnabledAfterCancel);
    QCOMPARE(displayAfterOk, QString("fw.example:3128"));
    QCOMPARE(p.Proxy.Mode, fpcmTransparent);
    QCOMPARE(p.Proxy.Server, std::string("fw.example"));
    QCOMPARE(p.Proxy.Port, 3128);
  }

  // OK is refused with an empty host, then an empty user, then a port out
  // of range; each time the dialog stays open with the focus on the field.
  void okRefused() {
    TFtpDialog dialog;
    TFtpParams p;
    // One answer for each of the three refusals expected below.
    SetNextMessageAnswers({QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Ok});
    QStringList focus;
    std::vector<ShownMessage> messages;
    WhenModalShown<TFtpDialog>([&](TFtpDialog* d) {
      auto* ok = Child<QPushButton>(d, "OKBtn");
      ok->click();
      // Lets pending events run before the focus is read, in case the change of focus is still
      // waiting in the queue.
      QApplication::processEvents();
      // Writing "closed" keeps the test from asking a closed dialog for its focus widget, and
      // makes a wrongly accepted OK readable in the comparison.
      focus << (d->isVisible() ? d->focusWidget()->objectName() : "closed");
      Child<QComboBox>(d, "cbServer")->setEditText("h.example");
      ok->click();
      QApplication::processEvents();
      focus << (d->isVisible() ? d->focusWidget()->objectName() : "closed");
      Child<QComboBox>(d, "cbUser")->setEditText("me");
      auto* port = Child<TRangeEdit>(d, "edtPort");
      port->setFocus();
      port->selectAll();
      QTest::keyClicks(port, "65536");
      // The focus never leaves the port field here, so a check made only on leaving it would let
      // 65536 through.
      QTest::keyClick(port, Qt::Key_Return);  // the default button, without leaving the field
      QTest::qWait(20);
      focus << (d->isVisible() ? d->focusWidget()->objectName() : "closed");
      // Taken before the last OK, so the three messages counted below belong to the refusals.
      messages = TakeShownMessages();
      port->selectAll();
      // The upper limit itself is valid: this OK closes the dialog, and 65535 comes back in the
      // parameters.
      QTest::keyClicks(port, "65535");
      ok->click();
    });
    QVERIFY(dialog.Execute(p, false, true, false));
    QCOMPARE(focus, (QStringList{"cbServer", "cbUser", "edtPort"}));
    QCOMPARE(int(messages.size()), 3);
    QCOMPARE(messages[0].text, QString("No host specified!"));
    QCOMPARE(messages[0].type, int(TMsgDlgType::mtError));
    QCOMPARE(messages[1].text, QString("No user name specified!"));
    QCOMPARE(messages[2].text, QString("Port: Range check error (1 .. 65535)"));
    QCOMPARE(p.Port, 65535);
  }

  // The server's clock: shown as stored, the field only editable while the
  // box is ticked, a value kept when the box is cleared, and one outside
  // the zones refused.
  void timeOffset_data() {
    QTest::addColumn<bool>("useBefore");
    QTest::addColumn<int>("offsetBefore");
    QTest::addColumn<bool>("tick");  // the box after the user
    QTest::addColumn<QString>("typed");  // empty: not typed
    QTest::addColumn<bool>("useAfter");
    QTest::addColumn<int>("offsetAfter");
    // Offsets are minutes east of UTC: -300 is five hours west, 330 is five and a half hours east.
    // Rows that type a value also leave the box ticked, because a disabled field would not take
    // the keys.
    QTest::newRow("switched on, west") << false << 0 << true << "-300" << true << -300;
    QTest::newRow("kept, east") << true << 330 << true << "" << true << 330;
    QTest::newRow("switched off, value kept") << true << -240 << false << "" << false << -240;
    QTest::newRow("changed") << true << 60 << true << "345" << true << 345;
  }
  void timeOffset() {
    QFETCH(bool, useBefore);
    QFETCH(int, offsetBefore);
    QFETCH(bool, tick);
    QFETCH(QString, typed);
    QFETCH(bool, useAfter);
    QFETCH(int, offsetAfter);
    TFtpDialog dialog;
    TFtpParams p = SampleParams();
    p.UseTimeOffset = useBefore;
    p.TimeOffset = offsetBefore;
    QStringList shown;
    WhenModalShown<TFtpDialog>([&](TFtpDialog* d) {
      auto* box = Child<QCheckBox>(d, "cbTimeOffset");
      auto* field = Child<TRangeEdit>(d, "edTimeOffset");
      // Records the box, the field's enabled state and its text as stored. A fourth entry follows
      // once the box has its new state, and shows whether the field followed it.
      shown << QString::number(box->isChecked()) << QString::number(field->isEnabled())
            << field->text();
      // Setting the state the box already has emits no signal, so the "kept" and "changed" rows
      // leave the field as it was filled.
      box->setChecked(tick);
      shown << QString::number(field->isEnabled());
      if (!typed.isEmpty()) {
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, typed);
      }
      Child<QPushButton>(d, "OKBtn")->click();
    });
    QVERIFY(dialog.Execute(p, true, true, true));
    // useBefore stands here twice because the field has to be enabled exactly when the box is
    // ticked.
    QCOMPARE(shown, (QStringList{QString::number(useBefore), QString::number(useBefore),
                                 QString::number(offsetBefore), QString::number(tick)}));
    QCOMPARE(p.UseTimeOffset, useAfter);
    // In the "switched off" row this is still -240: clearing the box stops the use of the offset
    // but does not set it to 0.
    QCOMPARE(p.TimeOffset, offsetAfter);
    QVERIFY(TakeShownMessages().empty());
  }

  void timeOffsetOutsideTheZonesIsRefused() {
    TFtpDialog dialog;
    TFtpParams p = SampleParams();
    SetNextMessageAnswers({QMessageBox::Ok});
    std::vector<ShownMessage> messages;
    WhenModalShown<TFtpDialog>([&](TFtpDialog* d) {
      // The sample does not switch the offset on, and the field takes input only with the box
      // ticked.
      Child<QCheckBox>(d, "cbTimeOffset")->setChecked(true);
      auto* field = Child<TRangeEdit>(d, "edTimeOffset");
      field->setFocus();
      field->selectAll();
      // 900 minutes are 15 hours, one more than the 14 hours (840) allowed in either direction.
      QTest::keyClicks(field, "900");
      auto* ok = Child<QPushButton>(d, "OKBtn");
      ok->click();
      QApplication::processEvents();
      messages = TakeShownMessages();
      field->selectAll();
      // The limit itself must be accepted, so the dialog closes with exactly 840.
      QTest::keyClicks(field, "840");
      ok->click();
    });
    QVERIFY(dialog.Execute(p, true, true, true));
    QCOMPARE(int(messages.size()), 1);
    QCOMPARE(messages[0].text,
             QString("Server time offset (minutes east of UTC): Range check error (-840 .. 840)"));
    QCOMPARE(p.TimeOffset, 840);
  }

  // The number of connections: shown as stored (a stored count outside the
  // range as the nearest one), typed values within 1 .. 8 taken, others
  // refused with the field's message while the dialog stays open.
  void connections_data() {
    QTest::addColumn<int>("stored");
    QTest::addColumn<QString>("typed");  // empty: not typed
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("refused");  // then "3" is typed and taken
    QTest::addColumn<int>("taken");
    QTest::newRow("one raised to four") << 1 << "4" << "1" << false << 4;
    QTest::newRow("most kept") << 8 << "" << "8" << false << 8;
    // A stored 12 is shown as 8 and a stored 0 as 1. Nothing is typed in these rows, so OK returns
    // the corrected number without a message, whereas the same numbers typed by the user would be
    // refused.
    QTest::newRow("stored above the most") << 12 << "" << "8" << false << 8;
    QTest::newRow("stored zero") << 0 << "" << "1" << false << 1;
    // In the refused rows OK first fails with the typed 0 or 9. The lambda then types 3, which is
    // why 3 comes back rather than the stored 2.
    QTest::newRow("zero refused") << 2 << "0" << "2" << true << 3;
    QTest::newRow("nine refused") << 2 << "9" << "2" << true << 3;
  }
  void connections() {
    QFETCH(int, stored);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(bool, refused);
    QFETCH(int, taken);
    TFtpDialog dialog;
    TFtpParams p = SampleParams();
    p.Connections = stored;
    // Needed in the refused rows only; in the others the answer stays unused until init clears it.
    SetNextMessageAnswers({QMessageBox::Ok});
    QString before;
    QString tip;
    std::vector<ShownMessage> messages;
    WhenModalShown<TFtpDialog>([&](TFtpDialog* d) {
      auto* field = Child<TRangeEdit>(d, "edConnections");
      before = field->text();
      tip = field->toolTip();
      auto* ok = Child<QPushButton>(d, "OKBtn");
      if (!typed.isEmpty()) {
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, typed);
      }
      ok->click();
      QApplication::processEvents();
      messages = TakeShownMessages();
      // Still visible means that the first OK was refused. Without this second try the modal
      // dialog would stay open and Execute would not return.
      if (d->isVisible()) {
        field->selectAll();
        QTest::keyClicks(field, "3");
        ok->click();
      }
    });
    QVERIFY(dialog.Execute(p, true, true, true));
    QCOMPARE(before, shown);
    QVERIFY2(tip.contains("several files at once"), qPrintable(tip));
    QCOMPARE(p.Connections, taken);
    if (refused) {
      QCOMPARE(int(messages.size()), 1);
      QCOMPARE(messages[0].text, QString("Connections: Range check error (1 .. 8)"));
    } else {
      QVERIFY(messages.empty());
    }
  }

  // Cancel is never refused, not even with an empty host.
  void cancelNeverRefused() {
    TFtpDialog dialog;
    TFtpParams p;
    // Escape pressed inside the server box must reach the dialog and cancel it, although the host
    // and the user are both empty and OK would be refused.
    WhenModalShown<TFtpDialog>(
        [&](TFtpDialog* d) { QTest::keyClick(Child<QComboBox>(d, "cbServer"), Qt::Key_Escape); });
    QVERIFY(!dialog.Execute(p, false, true, false));
    QVERIFY(TakeShownMessages().empty());
  }

  // The histories come from the settings file and go back into it when the
  // dialog is destroyed: at most 50 entries, the latest spelling first,
  // other sections untouched.
  void historiesRoundTrip() {
    test::GuiTestEnv env;
    const std::string ini = env.ConfigHome() + "/Tessary.ini";
    {
      TUnicodeIniFile file = TUnicodeIniFile::CreateForWrite(ini, true);
      // Sixty entries, ten more than the limit, to show that the list is cut when it is read.
      for (int i = 0; i < 60; ++i)
        file.WriteString("FtpServer", "History" + std::to_string(i), "host" + std::to_string(i));
      file.WriteString("Usernames", "History0", "anna");
      // A section that has nothing to do with the histories, checked at the end to show that
      // writing them back leaves it alone.
      file.WriteString("Task00", "Name", "Daily");
      file.UpdateFile();
    }
    {
      TFtpDialog dialog;
      // The first path names a file this test never creates. The histories come from the second,
      // which is also the one IniName returns.
      dialog.Init(env.ConfigHome() + "/missing.ini", ini);
      QCOMPARE(dialog.IniName(), ini);
      auto* servers = Child<QComboBox>(&dialog, "cbServer");
      QCOMPARE(servers->count(), 50);
      QCOMPARE(servers->itemText(0), QString("host0"));
      QCOMPARE(Child<QComboBox>(&dialog, "cbUser")->itemText(0), QString("anna"));
      // A second Init must change neither the name nor the lists; otherwise the histories would
      // later go to another file.
      dialog.Init("/elsewhere.ini", "/other.ini");  // only once
      QCOMPARE(dialog.IniName(), ini);
      TFtpParams p;
      // Differs from the stored "host7" only in case, so it has to replace that entry and not
      // stand beside it.
      p.Host = "HOST7";
      p.Username = "Bert";
      p.Directory = "\\pub";
      WhenModalShown<TFtpDialog>([](TFtpDialog* d) { Child<QPushButton>(d, "OKBtn")->click(); });
      QVERIFY(dialog.Execute(p, false, true, false));
      QCOMPARE(p.Host, std::string("HOST7"));
      // The list in the open dialog object is already updated after OK; the file is compared only
      // once the block has ended and the dialog is destroyed.
      QCOMPARE(servers->itemText(0), QString("HOST7"));
    }
    const TUnicodeIniFile file = TUnicodeIniFile::CreateForRead(ini);
    const std::vector<std::string> keys = file.ReadSection("FtpServer");
    QCOMPARE(int(keys.size()), 50);
    // HOST7 moves to the front and the old host7 drops out: host0 to host6 shift to History1 to
    // History7, host8 keeps its place at History8, and the count stays 50.
    QCOMPARE(file.ReadString("FtpServer", "History0", ""), std::string("HOST7"));
    QCOMPARE(file.ReadString("FtpServer", "History1", ""), std::string("host0"));
    QCOMPARE(file.ReadString("FtpServer", "History8", ""), std::string("host8"));
    // The old spelling must be gone from the whole list, not just pushed further down.
    for (int i = 1; i < 50; ++i)
      QVERIFY(file.ReadString("FtpServer", "History" + std::to_string(i), "") != "host7");
    QCOMPARE(file.ReadString("Usernames", "History0", ""), std::string("Bert"));
    QCOMPARE(file.ReadString("Usernames", "History1", ""), std::string("anna"));
    // The backslash typed as "\\pub" is already turned round in the history, not only in the
    // returned parameters.
    QCOMPARE(file.ReadString("FtpDirs", "History0", ""), std::string("/pub"));
    QCOMPARE(file.ReadString("Task00", "Name", ""), std::string("Daily"));
    QVERIFY(TakeShownMessages().empty());
  }

  // A settings file that cannot be written is reported, not dropped.
  void failedWriteReported() {
    test::GuiTestEnv env;
    // The parent folder does not exist, so the file can be neither read nor created.
    const std::string ini = env.Root() + "/no-such-folder/Tessary.ini";
    // Queued before the block because the message comes from the dialog's destructor, at the
    // closing brace. No Execute is needed for the write to be tried.
    SetNextMessageAnswers({QMessageBox::Ok});
    {
      TFtpDialog dialog;
      dialog.Init("", ini);
      QCOMPARE(Child<QComboBox>(&dialog, "cbServer")->count(), 0);
    }
    const std::vector<ShownMessage> shown = TakeShownMessages();
    QCOMPARE(int(shown.size()), 1);
    QVERIFY2(shown[0].text.contains("Tessary.ini"), qPrintable(shown[0].text));
    QCOMPARE(shown[0].type, int(TMsgDlgType::mtError));
  }

  void defaultValues() {
    TFtpParams p = SampleParams();
    // Set to a value that is not the default, to show below that DefaultValues leaves the offset
    // alone, as it does the caption.
    p.TimeOffset = 30;
    TFtpDialog::DefaultValues(p);
    const TFtpParams d;
    QCOMPARE(p.Host, d.Host);
    QCOMPARE(p.Port, 21);
    QCOMPARE(p.SecureMode, 0);
    QVERIFY(p.Passive);
    QVERIFY(!p.WriteLog);
    QCOMPARE(p.CaseMode, tcNone);
    QCOMPARE(p.Proxy.Mode, fpcmNone);
    QCOMPARE(p.Caption, std::string("Reports"));  // not a connection default
    QCOMPARE(p.TimeOffset, 30);
  }

  // ---- proxy dialog ----

  void proxyMethods_data() {
    QTest::addColumn<int>("modeBefore");
    QTest::addColumn<int>("itemShown");
    QTest::addColumn<int>("itemChosen");  // -1: keep
    QTest::addColumn<int>("modeAfter");
    // The proxy dialog has no choice for "no proxy": opened with mode 0 it preselects rbMethod0,
    // and OK then returns mode 1.
    QTest::newRow("no proxy opens with the first") << 0 << 0 << -1 << 1;
    // Mode and radio button are one apart: mode 3 must show rbMethod2 checked and come back as 3
    // when nothing is clicked.
    for (int mode = 1; mode <= 6; ++mode)
      QTest::addRow("mode %d kept", mode) << mode << mode - 1 << -1 << mode;
    // These rows start from mode 2, so item 1 is already checked. Clicking it again must keep mode
    // 2, while item 5 gives mode 6.
    for (int item = 0; item < 6; ++item)
      QTest::addRow("item %d chosen", item) << 2 << 1 << item << item + 1;
  }

  void proxyMethods() {
    QFETCH(int, modeBefore);
    QFETCH(int, itemShown);
    QFETCH(int, itemChosen);
    QFETCH(int, modeAfter);
    TFtpProxyParams proxy;
    proxy.Mode = static_cast<FtpProxyType>(modeBefore);
    bool shownChecked = false;
    WhenModalShown<TFtpProxyDialog>([&](TFtpProxyDialog* d) {
      // The temporary byte array lives until the end of the whole expression, so the name pointer
      // stays valid during the call. Keeping that pointer in a variable would leave it dangling.
      shownChecked =
          Child<QRadioButton>(d, QString("rbMethod%1").arg(itemShown).toUtf8().constData())
              ->isChecked();
      if (itemChosen >= 0)
        Child<QRadioButton>(d, QString("rbMethod%1").arg(itemChosen).toUtf8().constData())->click();
      Child<QPushButton>(d, "OKBtn")->click();
    });
    QVERIFY(ExecuteProxyDialog(proxy, false));
    QVERIFY(shownChecked);
    QCOMPARE(int(proxy.Mode), modeAfter);
  }

  void proxyPort_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("port");  // -1: refused
    // Port 0 is accepted here, unlike in the connection dialog, whose range starts at 1.
    QTest::newRow("0") << "0" << 0;
    QTest::newRow("65535") << "65535" << 65535;
    // Blanks around the number are dropped, but "12a" below must be refused as a whole and not
    // read as 12.
    QTest::newRow("blanks around") << " 8080 " << 8080;
    QTest::newRow("65536") << "65536" << -1;
    QTest::newRow("-1") << "-1" << -1;
    QTest::newRow("12a") << "12a" << -1;
    QTest::newRow("empty") << "" << -1;
    // Too large for a 32-bit int, so it must fail in the conversion and not wrap round to some
    // valid port.
    QTest::newRow("huge") << "99999999999" << -1;
  }

  void proxyPort() {
    QFETCH(QString, text);
    QFETCH(int, port);
    TFtpProxyParams proxy;
    proxy.Server = "old";
    proxy.Port = 1080;
    SetNextMessageAnswers({QMessageBox::Ok});
    bool stayed = false;
    QString focus;
    WhenModalShown<TFtpProxyDialog>([&](TFtpProxyDialog* d) {
      Child<QLineEdit>(d, "edProxy")->setText("new");
      Child<QLineEdit>(d, "edtPort")->setText(text);
      Child<QPushButton>(d, "OKBtn")->click();
      stayed = d->isVisible();
      // After a refusal the dialog has to be closed by Cancel, or ExecuteProxyDialog would never
      // return. This is also why the refused rows expect false.
      if (stayed) {
        focus = d->focusWidget()->objectName();
        Child<QPushButton>(d, "CancelBtn")->click();
      }
    });
    const bool ok = ExecuteProxyDialog(proxy, true);
    const std::vector<ShownMessage> shown = TakeShownMessages();
    if (port >= 0) {
      QVERIFY(ok);
      QVERIFY(!stayed);
      QVERIFY(shown.empty());
      QCOMPARE(proxy.Port, port);
      QCOMPARE(proxy.Server, std::string("new"));
    } else {
      QVERIFY(!ok);
      QVERIFY(stayed);
      QCOMPARE(focus, QString("edtPort"));
      QCOMPARE(int(shown.size()), 1);
      // The message quotes the text as entered, so the row with the empty text expects empty
      // brackets.
      QCOMPARE(shown[0].text, QString("Invalid port number (%1)").arg(text));
      // The server was changed to "new" in the dialog as well, so the old values show that a
      // refused OK followed by Cancel writes nothing back, not even the valid field.
      QCOMPARE(proxy.Port, 1080);
      QCOMPARE(proxy.Server, std::string("old"));
    }
  }

  // The fields are filled and returned; the password shows in clear only
  // with the show-password box, which exists only with ShowPwd.
  void proxyFieldsAndPassword_data() {
    QTest::addColumn<bool>("showPwd");
    QTest::newRow("with box") << true;
    QTest::newRow("without box") << false;
  }

  void proxyFieldsAndPassword() {
    QFETCH(bool, showPwd);
    TFtpProxyParams proxy = SampleParams().Proxy;
    QStringList shown;
    // Starts as the opposite of the expected value, so a lambda that never ran would be noticed.
    bool boxVisible = !showPwd;
    QLineEdit::EchoMode before = QLineEdit::Normal, after = QLineEdit::Normal;
    WhenModalShown<TFtpProxyDialog>([&](TFtpProxyDialog* d) {
      shown << Child<QLineEdit>(d, "edProxy")->text() << Child<QLineEdit>(d, "edtPort")->text()
            << Child<QLineEdit>(d, "edUser")->text() << Child<QLineEdit>(d, "edProxyPwd")->text();
      auto* box = Child<QCheckBox>(d, "cbShowPwd");
      boxVisible = box->isVisible();
      auto* pwd = Child<QLineEdit>(d, "edProxyPwd");
      before = pwd->echoMode();
      // Clicked only where a user could reach it. Without the box, the second reading must still
      // find the password hidden.
      if (box->isVisible()) box->click();
      after = pwd->echoMode();
      Child<QLineEdit>(d, "edUser")->setText("other");
      // The euro sign is not in Latin-1, so a conversion by way of that character set would lose
      // it.
      pwd->setText("neu€");
      Child<QPushButton>(d, "OKBtn")->click();
    });
    QVERIFY(ExecuteProxyDialog(proxy, showPwd));
    QCOMPARE(shown, (QStringList{"proxy.example.com", "8080", "fw", "fwpass"}));
    QCOMPARE(boxVisible, showPwd);
    QCOMPARE(before, QLineEdit::Password);
    QCOMPARE(after, showPwd ? QLineEdit::Normal : QLineEdit::Password);
    QCOMPARE(proxy.Username, std::string("other"));
    QCOMPARE(proxy.Password, std::string("neu€"));
    // No method was clicked, so the sample's mode must survive the edits of the other fields.
    QCOMPARE(proxy.Mode, fpcmOpen);
  }
};

// Supplies main with the QApplication that widgets need. The .moc file has to be included after
// the class because Q_OBJECT is used in a .cpp file; without it the test's meta-object code would
// be missing at link time.
QTEST_MAIN(FtpDialogTest)
#include "FtpDialogTest.moc"
