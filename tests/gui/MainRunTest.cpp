#include <sys/stat.h>
#include <unistd.h>

#include <QtTest>
#include <QtWidgets>
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "gui/MainForm.h"
#include "gui/MsgDialogs.h"
#include "gui/PasswordDialog.h"
#include "settings/TaskSection.h"
#include "settings/UnicodeIniFile.h"
#include "support/FtpServers.h"
#include "support/GuiTestEnv.h"
#include "support/ModalDriver.h"
#include "support/Process.h"
#include "support/TempDir.h"
#include "support/TestCerts.h"
#include "support/Widgets.h"

using namespace tessary;
using namespace tessary::test;
using Clock = std::chrono::steady_clock;

namespace {

// A settings file with one task "Upload" for the server; the password is
// stored only when given.
void WriteTask(const std::string& ini, const std::string& source, const std::string& files,
               const PyFtpServer& srv, const std::string& storedPassword,
               const std::string& overwrite = "0") {
  TUnicodeIniFile file = TUnicodeIniFile::CreateForWrite(ini, true);
  file.SetText("[Config]\nTaskCount=1\nLastTask=0\n[Task00]\nTaskName=Upload\nSourceDir=" + source +
               "/\n" + files + "Host=" + srv.Host() + "\nPort=" + std::to_string(srv.Port()) +
               "\nUsername=" + srv.User() + "\nPassword=" + storedPassword +
               "\nDirectory=up\nPassive=1\nOverwrite=" + overwrite + "\n");
  file.UpdateFile();
}

// Types password into the password dialog the way a user does, ticks
// "Remember password in this task" when asked to (it starts unticked) and
// presses OK; the dialog's title and prompt go to *prompt.
ModalDriver::Answer TypePassword(const std::string& password, QString* prompt,
                                 bool remember = true) {
  return [password, prompt, remember](QWidget* w) {
    auto* edit = w->findChild<QLineEdit*>("edtPwd");
    auto* ok = w->findChild<QPushButton*>("OKBtn");
    auto* label = w->findChild<QLabel*>("lblPrompt");
    auto* keep = w->findChild<QCheckBox*>("cbRemember");
    if (edit == nullptr || ok == nullptr || label == nullptr || keep == nullptr)
      return;  // not the password dialog
    *prompt = w->windowTitle() + "|" + label->text();
    if (!keep->isVisible() || keep->isChecked()) *prompt += "|remember box not offered unticked";
    QTest::keyClicks(edit, QString::fromStdString(password));
    if (remember) QTest::mouseClick(keep, Qt::LeftButton, {}, QPoint(4, keep->height() / 2));
    QTest::mouseClick(ok, Qt::LeftButton);
  };
}

// A settings file with one task "Upload" to any server, in a secure mode,
// its password stored.
void WriteTlsTask(const std::string& ini, const std::string& source, int port,
                  const std::string& user, const std::string& password, int secureMode) {
  TUnicodeIniFile file = TUnicodeIniFile::CreateForWrite(ini, true);
  file.SetText("[Config]\nTaskCount=1\nLastTask=0\n[Task00]\nTaskName=Upload\nSourceDir=" + source +
               "/\nFileCount=1\nFile000=*.*\nHost=localhost\nPort=" + std::to_string(port) +
               "\nUsername=" + user + "\nPassword=" + EncodeStoredPassword(password) +
               "\nDirectory=up\nPassive=1\nOverwrite=0\nUseFTPS=" + std::to_string(secureMode) +
               "\n");
  file.UpdateFile();
}

// "Tessary Upload /f" offscreen, its boxes and waiting windows closing by
// themselves after 1 s; killed after 30 s.
ProcessResult RunUnattendedWithShortBoxes(const GuiTestEnv& env) {
  ProcessOptions o;
  o.env["XDG_CONFIG_HOME"] = env.ConfigHome();
  o.env["QT_QPA_PLATFORM"] = "offscreen";
  o.env["TESSARY_UNATTENDED_BOX_SECONDS"] = "1";
  o.closeStdin = true;
  o.timeout = std::chrono::seconds(30);
  o.args = {"Upload", "/f"};
  return RunProcess(TESSARY_TESSARY_PATH, o);
}

QStringList LogLines(QWidget* status) {
  QStringList lines;
  auto* log = status->findChild<QListWidget*>("lbxLog");
  for (int i = 0; log != nullptr && i < log->count(); ++i) lines << log->item(i)->text();
  return lines;
}

}  // namespace

class MainRunTest : public QObject {
  Q_OBJECT

 private slots:
  // The Copy button: the password typed into the password dialog, files on
  // the server's disk, the status window's lines, the bar at 100 and the
  // summary in the status bar. The file Tessary then writes runs in Brantide
  // unchanged, with the password that was typed and remembered stored in it.
  void copyFromButton() {
    GuiTestEnv env;
    PyFtpServer srv;
    TempDir source("tessary-run-src");
    const std::string big = RandomBytes(3 * 1024 * 1024, 7);
    source.Write("a.txt", "alpha");
    source.Write("big.bin", big);
    source.Write("skip.tmp", "no");
    QDir().mkpath(QString::fromStdString(source.Path() + "/sub"));
    source.Write("sub/c.txt", "charlie");
    const std::string ini = env.ConfigHome() + "/Tessary.ini";
    WriteTask(ini, source.Path(), "Exclude=*.tmp\nFileCount=2\nFile000=*.*\nFile001=sub\\c.txt\n",
              srv, "");

    int maxPercent = 0;
    QStringList finalLog;
    QString finalStatus;
    QString prompt;
    {
      TMainForm form({});
      form.show();
      auto* bar = form.TransferStatus().findChild<QProgressBar*>("pbTransfer");
      QVERIFY(bar != nullptr);
      connect(bar, &QProgressBar::valueChanged, this,
              [&](int value) { maxPercent = std::max(maxPercent, value); });
      ModalDriver modal;
      modal.Then(TypePassword(srv.Password(), &prompt)).Then([&](QWidget* w) {
        // The result display at the end of the run.
        finalLog = LogLines(w);
        finalStatus = w->findChild<QLabel*>("StatusLabel")->text();
        if (auto* button = w->findChild<QPushButton*>("Button")) button->click();
      });
      Find<QPushButton>(form, "btnCopy")->click();
      QCOMPARE(modal.Pending(), 0);
      QCOMPARE(prompt,
               QString::fromStdString("FTP connection|The connection to server:\n  " + srv.Host() +
                                      ":" + std::to_string(srv.Port()) + "\nfor user: \"" +
                                      srv.User() + "\" requires a password!"));
      QCOMPARE(form.Shown().FtpPar.Password, srv.Password());
      QCOMPARE(Find<QStatusBar>(form, "sbStatus")->currentMessage(), QString("3 File(s) copied"));
      QVERIFY(!form.TransferStatus().isVisible());
      QVERIFY(form.close());
    }
    QCOMPARE(ReadFile(srv.Root() + "/up/a.txt"), std::string("alpha"));
    QVERIFY(SameBytes(ReadFile(srv.Root() + "/up/big.bin"), big));
    QCOMPARE(ReadFile(srv.Root() + "/up/sub/c.txt"), std::string("charlie"));
    QVERIFY(!QFileInfo::exists(QString::fromStdString(srv.Root() + "/up/skip.tmp")));
    QCOMPARE(maxPercent, 100);
    QVERIFY2(finalLog.contains("Copy files:") && finalLog.contains("  a.txt") &&
                 finalLog.contains("  big.bin") && finalLog.contains("  sub/c.txt") &&
                 finalLog.last() == "  Done",
             qPrintable(finalLog.join("\n")));
    QCOMPARE(finalStatus, QString("3 file(s) copied"));

    // Brantide runs the file Tessary wrote, password included.
    for (const char* f : {"/up/a.txt", "/up/big.bin", "/up/sub/c.txt"})
      QVERIFY(QFile::remove(QString::fromStdString(srv.Root() + f)));
    ProcessOptions o;
    o.args = {"Upload"};
    o.env["XDG_CONFIG_HOME"] = env.ConfigHome();
    o.closeStdin = true;
    const ProcessResult r = RunProcess(TESSARY_BRANTIDE_PATH, o);
    QVERIFY2(r.exitCode == 0, r.Describe().c_str());
    QVERIFY2(r.out.find("=> 3 File(s) copied") != std::string::npos, r.out.c_str());
    QVERIFY(SameBytes(ReadFile(srv.Root() + "/up/big.bin"), big));
  }

  // A password typed for a run without "Remember password in this task"
  // serves the run only: the task and the settings file keep none.
  void typedPasswordIsNotKeptUnlessRemembered() {
    GuiTestEnv env;
    PyFtpServer srv;
    TempDir source("tessary-run-src");
    source.Write("a.txt", "alpha");
    const std::string ini = env.ConfigHome() + "/Tessary.ini";
    WriteTask(ini, source.Path(), "FileCount=1\nFile000=a.txt\n", srv, "");
    QString prompt;
    {
      TMainForm form({});
      form.show();
      ModalDriver modal;
      modal.Then(TypePassword(srv.Password(), &prompt, false)).Then([](QWidget* w) {
        if (auto* button = w->findChild<QPushButton*>("Button")) button->click();
      });
      Find<QPushButton>(form, "btnCopy")->click();
      QCOMPARE(modal.Pending(), 0);
      QVERIFY2(!prompt.contains("remember box"), qPrintable(prompt));
      QCOMPARE(Find<QStatusBar>(form, "sbStatus")->currentMessage(), QString("1 File(s) copied"));
      QVERIFY(form.Shown().FtpPar.Password.empty());
      QVERIFY(form.close());
    }
    QCOMPARE(ReadFile(srv.Root() + "/up/a.txt"), std::string("alpha"));
    const TUnicodeIniFile saved = TUnicodeIniFile::CreateForRead(ini);
    QCOMPARE(saved.ReadString("Task00", "Password", "none"), std::string());
  }

  // The password dialog left with Cancel: no connection is tried, the run
  // ends with the connection error box and the task keeps no password.
  void passwordCancelled() {
    GuiTestEnv env;
    PyFtpServer srv;
    TempDir source("tessary-run-src");
    source.Write("a.txt", "alpha");
    WriteTask(env.ConfigHome() + "/Tessary.ini", source.Path(), "FileCount=1\nFile000=a.txt\n", srv,
              "");
    TMainForm form({});
    form.show();
    bool typed = false;
    ModalDriver modal;
    modal
        .Then([&](QWidget* w) {
          auto* edit = w->findChild<QLineEdit*>("edtPwd");
          QVERIFY(edit != nullptr);
          QTest::keyClicks(edit, "not sent");
          typed = true;
          QTest::mouseClick(w->findChild<QPushButton*>("CancelBtn"), Qt::LeftButton);
        })
        .Ok();
    Find<QPushButton>(form, "btnCopy")->click();
    QVERIFY(typed);
    QCOMPARE(modal.Pending(), 0);
    QCOMPARE(modal.Seen().value(1), MessageTypeCaption(TMsgDlgType::mtError) +
                                        "|Connection to FTP server:\n" +
                                        QString::fromStdString(srv.Host()) + " failed!");
    QCOMPARE(srv.Connections(), 0);
    QVERIFY(form.Shown().FtpPar.Password.empty());
    QVERIFY(!form.TransferStatus().isVisible());
    QVERIFY(!form.Running());
  }

  // "Write communication log to file": the log goes where Brantide writes
  // its own ($TMPDIR here), never to the current folder, and the status
  // window says where it is. One that cannot be opened (a planted link, a
  // second name of the file) costs the log, not the run or the window: one
  // line says why and the files are uploaded.
  void communicationLog() {
    GuiTestEnv env;
    PyFtpOptions so;
    so.replies = {"PASS=230 Welcome, <img src=\"/nonexistent/x.png\"> \x1b[31mred"};
    PyFtpServer srv(so);
    TempDir source("tessary-run-src");
    source.Write("a.txt", "alpha");
    WriteTask(env.ConfigHome() + "/Tessary.ini", source.Path(), "FileCount=1\nFile000=a.txt\n", srv,
              EncodeStoredPassword(srv.Password()));
    const std::string logFolder = env.Root() + "/tmp";
    const std::string log = logFolder + "/FtpLog.txt";
    const std::string victim = env.Root() + "/victim.txt";
    WriteFile(victim, "untouched");
    enum class Plant { Nothing, Link, HardLink };
    for (const Plant plant : {Plant::Nothing, Plant::Link, Plant::HardLink}) {
      QFile::remove(QString::fromStdString(log));
      QFile::remove(QString::fromStdString(srv.Root() + "/up/a.txt"));
      if (plant == Plant::Link) QCOMPARE(::symlink(victim.c_str(), log.c_str()), 0);
      if (plant == Plant::HardLink) {
        WriteFile(log, "");
        QCOMPARE(::link(log.c_str(), (env.Root() + "/second-name").c_str()), 0);
      }
      QStringList lines;
      {
        TMainForm form({});
        form.show();
        form.Shown().FtpPar.WriteLog = true;
        ModalDriver modal;
        modal.Then([&](QWidget* w) {
          lines = LogLines(w);
          if (auto* button = w->findChild<QPushButton*>("Button")) button->click();
        });
        Find<QPushButton>(form, "btnCopy")->click();
        QCOMPARE(modal.Pending(), 0);
        QCOMPARE(Find<QStatusBar>(form, "sbStatus")->currentMessage(), QString("1 File(s) copied"));
        QVERIFY(form.close());
      }
      QCOMPARE(ReadFile(srv.Root() + "/up/a.txt"), std::string("alpha"));
      QVERIFY(!QFileInfo::exists(QDir::current().filePath("FtpLog.txt")));
      const QString joined = lines.join("\n");
      switch (plant) {
        case Plant::Nothing: {
          QVERIFY2(lines.contains(QString::fromStdString("  Communication log: " + log)),
                   qPrintable(joined));
          struct stat st {};
          QCOMPARE(::lstat(log.c_str(), &st), 0);
          QCOMPARE(st.st_mode & 07777, mode_t(0600));
          const std::string text = ReadFile(log);
          QVERIFY2(text.find("STOR a.txt") != std::string::npos, text.c_str());
          QVERIFY2(text.find(srv.Password()) == std::string::npos, text.c_str());
          // The server's escape sequence is spelled out, not passed on.
          QVERIFY2(text.find('\x1b') == std::string::npos, text.c_str());
          QVERIFY2(text.find("\\x1B[31mred") != std::string::npos, text.c_str());
          break;
        }
        case Plant::Link:
          QVERIFY2(joined.contains(QString::fromStdString("Cannot open the log file " + log)) &&
                       joined.contains("the task runs without the log"),
                   qPrintable(joined));
          QCOMPARE(ReadFile(victim), std::string("untouched"));
          break;
        case Plant::HardLink:
          QVERIFY2(joined.contains("more than one link") &&
                       joined.contains("the task runs without the log"),
                   qPrintable(joined));
          QCOMPARE(ReadFile(log), std::string());
          break;
      }
    }
  }

  // Cancel in the status window during a large upload, or closing the main
  // window: the bytes stop within a second, the file is not counted, no
  // further file starts, and the result says the user cancelled.
  void cancelLargeUpload() {
    GuiTestEnv env;
    PyFtpServer srv;
    TempDir source("tessary-run-src");
    const size_t size = 96u * 1024 * 1024;
    source.Write("c1.bin", RandomBytes(size, 3));
    source.Write("c2.bin", "second");
    const std::string ini = env.ConfigHome() + "/Tessary.ini";
    WriteTask(ini, source.Path(), "FileCount=2\nFile000=c1.bin\nFile001=c2.bin\n", srv,
              EncodeStoredPassword(srv.Password()));

    for (const bool byClosing : {false, true}) {
      TMainForm form({});
      form.show();
      TTransferStatus& status = form.TransferStatus();
      auto* bar = status.findChild<QProgressBar*>("pbTransfer");
      auto* cancel = status.findChild<QPushButton*>("Button");
      QVERIFY(bar != nullptr && cancel != nullptr);
      Clock::time_point cancelledAt{};
      Clock::time_point lastProgress{};
      connect(bar, &QProgressBar::valueChanged, this, [&](int value) {
        lastProgress = Clock::now();
        if (value >= 2 && cancelledAt == Clock::time_point{}) {
          cancelledAt = Clock::now();
          if (byClosing)
            QTimer::singleShot(0, &form, [&form] { form.close(); });
          else
            QTimer::singleShot(0, cancel, &QPushButton::click);
        }
      });
      Clock::time_point resultShown{};
      QStringList finalLog;
      QString finalStatus;
      ModalDriver modal;
      modal.Then([&](QWidget* w) {
        resultShown = Clock::now();
        finalLog = LogLines(w);
        finalStatus = w->findChild<QLabel*>("StatusLabel")->text();
        if (auto* button = w->findChild<QPushButton*>("Button")) button->click();
      });
      Find<QPushButton>(form, "btnCopy")->click();
      QVERIFY2(cancelledAt != Clock::time_point{}, "the upload ended before it could be cancelled");
      QCOMPARE(modal.Pending(), 0);
      const auto stopMs =
          std::chrono::duration_cast<std::chrono::milliseconds>(lastProgress - cancelledAt).count();
      const auto endMs =
          std::chrono::duration_cast<std::chrono::milliseconds>(resultShown - cancelledAt).count();
      qInfo("%s: progress stopped %lld ms and the run ended %lld ms after Cancel",
            byClosing ? "closing the window" : "Cancel", static_cast<long long>(stopMs),
            static_cast<long long>(endMs));
      QVERIFY(stopMs < 1000);
      QVERIFY(endMs < 3000);
      QVERIFY2(finalLog.contains("  ==> Terminated by user (-> Copy)"),
               qPrintable(finalLog.join("\n")));
      QVERIFY(!finalLog.contains("  c2.bin"));
      QCOMPARE(finalStatus, QString("Canceled by user!"));
      QCOMPARE(Find<QStatusBar>(form, "sbStatus")->currentMessage(), QString("0 File(s) copied"));
      // What the server holds of the first file is short, and was not counted.
      const QFileInfo kept(QString::fromStdString(srv.Root() + "/up/c1.bin"));
      QVERIFY(!kept.exists() || kept.size() < static_cast<qint64>(size));
      QVERIFY(!QFileInfo::exists(QString::fromStdString(srv.Root() + "/up/c2.bin")));
      // The window works again: a second run is not refused.
      QVERIFY(!form.Running());
    }
  }

  // Cancel in the status window in the middle of a large upload, on a server
  // that deletes the cut-off copy and on one that refuses to: a later "only
  // newer" run uploads the whole file again, byte for byte. The copy the
  // server kept is reported as failed by a "never" run in between, and the
  // full upload ends that report.
  void cancelThenOnlyNewerUploadsAgain() {
    const std::string big = RandomBytes(64u * 1024 * 1024, 5);
    for (const bool deleteRefused : {false, true}) {
      GuiTestEnv env;
      PyFtpOptions o;
      if (deleteRefused) o.disabled = {"DELE"};
      PyFtpServer srv(o);
      TempDir source("tessary-run-src");
      source.Write("big.bin", big);
      const std::string remote = srv.Root() + "/up/big.bin";
      const std::string ini = env.ConfigHome() + "/Tessary.ini";
      // One run of the task in the given overwrite mode; with cancel, Cancel
      // is clicked once the bar moved. Returns the result window's lines.
      auto run = [&](const std::string& overwrite, bool cancel) {
        WriteTask(ini, source.Path(), "FileCount=1\nFile000=big.bin\n", srv,
                  EncodeStoredPassword(srv.Password()), overwrite);
        TMainForm form({});
        form.show();
        TTransferStatus& status = form.TransferStatus();
        auto* bar = status.findChild<QProgressBar*>("pbTransfer");
        auto* button = status.findChild<QPushButton*>("Button");
        bool clicked = false;
        if (cancel)
          connect(bar, &QProgressBar::valueChanged, this, [&](int value) {
            if (value < 2 || clicked) return;
            clicked = true;
            QTimer::singleShot(0, button, &QPushButton::click);
          });
        QStringList log;
        ModalDriver modal;
        modal.Then([&](QWidget* w) {
          log = LogLines(w);
          if (auto* close = w->findChild<QPushButton*>("Button")) close->click();
        });
        Find<QPushButton>(form, "btnCopy")->click();
        if (cancel && !clicked) log << "the upload ended before it could be cancelled";
        log << Find<QStatusBar>(form, "sbStatus")->currentMessage();
        return log;
      };
      auto has = [](const QStringList& lines, const QString& text) {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const QString& line) { return line.contains(text); });
      };

      const QStringList cancelled = run("1", true);
      QVERIFY2(has(cancelled, "==> Terminated by user (-> Copy)") &&
                   cancelled.last() == "0 File(s) copied",
               qPrintable(cancelled.join("\n")));
      const QFileInfo left(QString::fromStdString(remote));
      if (deleteRefused) {
        // Kept and dated so that "only newer" replaces it. (The window's
        // status line of it is too wide and shows only its end.)
        QVERIFY(left.exists() && left.size() < static_cast<qint64>(big.size()));
        QCOMPARE(left.lastModified().toUTC().date(), QDate(1980, 1, 2));

        const qint64 leftSize = left.size();
        const QStringList never = run("2", false);
        QVERIFY2(has(never,
                     "==> big.bin: the server holds a cut-off copy from an earlier "
                     "cancelled upload; delete it on the server or run the task once "
                     "with \"always\"") &&
                     never.last() == "0 File(s) copied",
                 qPrintable(never.join("\n")));
        QCOMPARE(QFileInfo(QString::fromStdString(remote)).size(), leftSize);
      } else {
        QVERIFY2(has(cancelled, "was deleted on the server"), qPrintable(cancelled.join("\n")));
        QVERIFY(!left.exists());
      }

      const QStringList again = run("1", false);
      QVERIFY2(again.last() == "1 File(s) copied", qPrintable(again.join("\n")));
      QVERIFY(SameBytes(ReadFile(remote), big));
      if (deleteRefused) {
        // Replaced whole: "never" has nothing more to report.
        const QStringList never = run("2", false);
        QVERIFY2(!has(never, "cut-off") && never.last() == "0 File(s) copied",
                 qPrintable(never.join("\n")));
      }
    }
  }

  // A run that cannot start or connect says why in its box: a source folder
  // that is missing or not set (nothing is connected to, no remote folder
  // made), a refused connection, a refused login with the server's words.
  void failuresNameTheirCause() {
    GuiTestEnv env;
    PyFtpServer srv;
    TempDir source("tessary-run-src");
    source.Write("a.txt", "alpha");
    struct Case {
      const char* label;
      std::string source;
      int port;
      std::string password;
      QStringList expected;
    };
    const Case cases[] = {
        {"missing source folder",
         source.Path() + "/gone",
         srv.Port(),
         srv.Password(),
         {"Source folder not found:", QString::fromStdString(source.Path() + "/gone/"),
          "No such file or directory"}},
        {"no source folder", "", srv.Port(), srv.Password(), {"No source folder is set"}},
        {"refused connection",
         source.Path(),
         FindFreePort(),
         srv.Password(),
         {"Connection to FTP server:", "Connection refused"}},
        {"wrong password",
         source.Path(),
         srv.Port(),
         "wrong",
         {"Connection to FTP server:", "Login incorrect", "530"}},
    };
    for (const Case& c : cases) {
      const std::string ini = env.ConfigHome() + "/Tessary.ini";
      WriteTask(ini, c.source, "FileCount=1\nFile000=a.txt\n", srv,
                EncodeStoredPassword(c.password));
      const int connectionsBefore = srv.Connections();
      TMainForm form({});
      form.show();
      if (c.port != srv.Port()) form.Shown().FtpPar.Port = c.port;
      if (c.source.empty()) form.Shown().Source.clear();
      ModalDriver modal;
      modal.Then([](QWidget* w) {
        if (auto* box = qobject_cast<QMessageBox*>(w)) box->button(QMessageBox::Ok)->click();
        // The result window of a run that went on: fails below.
        if (auto* button = w->findChild<QPushButton*>("Button")) button->click();
      });
      Find<QPushButton>(form, "btnCopy")->click();
      QCOMPARE(modal.Pending(), 0);
      const QString box = modal.Seen().value(0);
      for (const QString& part : c.expected)
        QVERIFY2(box.contains(part), qPrintable(QString(c.label) + ": " + box));
      if (QString(c.label).contains("source")) {
        QCOMPARE(srv.Connections(), connectionsBefore);
        QVERIFY(!QFileInfo::exists(QString::fromStdString(srv.Root() + "/up")));
      }
      QVERIFY(!form.Running());
    }
  }

  // A server that accepts the connection and never sends its greeting: the
  // window keeps answering while the run waits for it, and its Cancel ends
  // the wait within a second with "Canceled by user!", long before the
  // connection's time-out.
  void cancelWhileConnectingToASilentServer() {
    GuiTestEnv env;
    SilentServer silent;
    TempDir source("tessary-run-src");
    source.Write("a.txt", "alpha");
    WriteTlsTask(env.ConfigHome() + "/Tessary.ini", source.Path(), silent.Port(), "u", "p", 0);

    TMainForm form({});
    form.show();
    TTransferStatus& status = form.TransferStatus();
    auto* cancel = status.findChild<QPushButton*>("Button");
    auto* action = status.findChild<QLabel*>("ActionLabel");
    QVERIFY(cancel != nullptr && action != nullptr);
    // Ticks of the window's event loop while the run waits.
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&] { ++ticks; });
    ticker.start(20);
    int ticksBeforeCancel = -1;
    QString shownWhileWaiting;
    Clock::time_point cancelledAt{};
    QTimer::singleShot(600, this, [&] {
      ticksBeforeCancel = ticks;
      shownWhileWaiting = status.isVisible() ? action->text() : QString("(hidden)");
      cancelledAt = Clock::now();
      cancel->click();
    });
    Clock::time_point resultShown{};
    QString result;
    ModalDriver modal;
    modal.Then([&](QWidget* w) {
      resultShown = Clock::now();
      if (auto* label = w->findChild<QLabel*>("StatusLabel")) result = label->text();
      if (auto* box = qobject_cast<QMessageBox*>(w)) {
        result = box->text();
        box->button(QMessageBox::Ok)->click();
      } else if (auto* button = w->findChild<QPushButton*>("Button")) {
        button->click();
      }
    });
    const Clock::time_point started = Clock::now();
    Find<QPushButton>(form, "btnCopy")->click();
    const auto runMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
    QCOMPARE(modal.Pending(), 0);
    QCOMPARE(shownWhileWaiting, QString("Connecting to FTP server"));
    // About 30 ticks in 600 ms; a window blocked by the connect gets none.
    QVERIFY2(ticksBeforeCancel >= 10, qPrintable(QString::number(ticksBeforeCancel)));
    const auto endMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(resultShown - cancelledAt).count();
    qInfo("the run ended %lld ms after Cancel", static_cast<long long>(endMs));
    QVERIFY2(endMs < 1000, qPrintable(QString::number(endMs)));
    QVERIFY(runMs < 10000);
    QCOMPARE(result, QString("Canceled by user!"));
    QVERIFY(!form.Running());
  }

  // "Tessary Upload /f /c" as a process: no window, the files on the
  // server, exit code 1 when files were uploaded and 0 when nothing was
  // (the opposite of Brantide's), and the settings file untouched. The
  // password was stored by Brantide's own encoder.
  void unattendedRun() {
    GuiTestEnv env;
    PyFtpServer srv;
    TempDir source("tessary-run-src");
    source.Write("a.txt", "alpha");
    source.Write("b.txt", "bravo");
    source.Write("extra.dat", "extra");
    ProcessOptions enc;
    enc.args = {"--encrypt-password"};
    enc.stdinText = srv.Password() + "\n";
    const ProcessResult stored = RunProcess(TESSARY_BRANTIDE_PATH, enc);
    QVERIFY2(stored.exitCode == 0, stored.Describe().c_str());
    std::string storedPassword = stored.out.substr(0, stored.out.find_last_not_of("\r\n") + 1);
    storedPassword = storedPassword.substr(storedPassword.find_last_of('\n') + 1);
    const std::string ini = env.ConfigHome() + "/Tessary.ini";
    WriteTask(ini, source.Path(), "FileCount=1\nFile000=*.txt\n", srv, storedPassword, "1");
    const std::string before = ReadFile(ini);

    ProcessOptions o;
    o.env["XDG_CONFIG_HOME"] = env.ConfigHome();
    o.env["QT_QPA_PLATFORM"] = "offscreen";
    o.closeStdin = true;
    o.args = {"upload", "extra.dat", "/f", "/c"};
    const ProcessResult first = RunProcess(TESSARY_TESSARY_PATH, o);
    QVERIFY2(first.exitCode == 1, first.Describe().c_str());
    QCOMPARE(ReadFile(srv.Root() + "/up/a.txt"), std::string("alpha"));
    QCOMPARE(ReadFile(srv.Root() + "/up/b.txt"), std::string("bravo"));
    QCOMPARE(ReadFile(srv.Root() + "/up/extra.dat"), std::string("extra"));
    QVERIFY(ReadFile(ini) == before);

    // Everything is up to date now: nothing is uploaded, exit code 0.
    o.args = {"Upload", "/f", "/c"};
    const ProcessResult second = RunProcess(TESSARY_TESSARY_PATH, o);
    QVERIFY2(second.exitCode == 0, second.Describe().c_str());
    QVERIFY(ReadFile(ini) == before);
  }

  // Unattended runs that end on an error show a box that nobody answers: it
  // closes by itself (after 1 s here), and Tessary ends with exit code 2.
  void unattendedRunWithAnErrorBoxEndsByItself() {
    TempDir source("tessary-run-src");
    source.Write("a.txt", "alpha");
    struct Case {
      const char* label;
      std::string source;
      int port;
    };
    const Case cases[] = {
        {"missing source folder", source.Path() + "/gone", FindFreePort()},
        {"refused connection", source.Path(), FindFreePort()},
    };
    for (const Case& c : cases) {
      GuiTestEnv env;
      WriteTlsTask(env.ConfigHome() + "/Tessary.ini", c.source, c.port, "u", "p", 0);
      const Clock::time_point started = Clock::now();
      const ProcessResult r = RunUnattendedWithShortBoxes(env);
      const auto ms =
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
      QVERIFY2(!r.timedOut && r.exitCode == 2,
               (std::string(c.label) + "\n" + r.Describe()).c_str());
      // The box waited its second.
      QVERIFY2(ms >= 1000, c.label);
    }
  }

  // The windows of an unattended run that wait for an answer close by
  // themselves, after the boxes' time (1 s here), with the answer that is
  // safe, and say so as the boxes do: the password prompt of a task without
  // a stored password is cancelled (no connection, nothing stored, the box
  // says why, exit code 2), an untrusted certificate is rejected (no login,
  // no fingerprint kept, exit code 2), the result window at the end of a run
  // without /continue closes (exit code 1). In the window and as a process.
  void unattendedWindowsCloseByThemselves() {
    const TestCerts& certs = GetTestCerts();
    PyFtpServer plain;
    PyFtpOptions po;
    po.tls = PyFtpOptions::Tls::Explicit;
    po.certFile = certs.selfSignedCert;
    po.keyFile = certs.serverKey;
    PyFtpServer selfSigned(po);
    TempDir source("tessary-run-src");
    source.Write("a.txt", "alpha");
    enum class Window { Password, Certificate, Result };
    struct Case {
      const char* label;
      Window window;
      const char* note;  // the object name of the line that says so
      int exitCode;
      const char* because;  // in the box that ends a failed run
    };
    const Case cases[] = {
        {"password prompt", Window::Password, "lblUnattended", 2,
         "Nobody entered the password: the prompt closed by itself."},
        {"certificate question", Window::Certificate, "lblUnattended", 2, "not trusted"},
        {"result window", Window::Result, "UnattendedLabel", 1, nullptr},
    };
    qputenv("TESSARY_UNATTENDED_BOX_SECONDS", "1");
    struct Unset {
      ~Unset() { qunsetenv("TESSARY_UNATTENDED_BOX_SECONDS"); }
    } unset;
    for (const Case& c : cases) {
      PyFtpServer& srv = c.window == Window::Certificate ? selfSigned : plain;
      GuiTestEnv env;
      const std::string ini = env.ConfigHome() + "/Tessary.ini";
      if (c.window == Window::Certificate)
        WriteTlsTask(ini, source.Path(), srv.Port(), srv.User(), srv.Password(), 2);
      else
        WriteTask(ini, source.Path(), "FileCount=1\nFile000=a.txt\n", srv,
                  c.window == Window::Password ? "" : EncodeStoredPassword(srv.Password()));
      const std::string before = ReadFile(ini);
      QFile::remove(QString::fromStdString(srv.Root() + "/up/a.txt"));
      const int connectionsBefore = srv.Connections();
      const size_t commandsBefore = srv.Commands().size();

      QString note;
      bool noteShown = false;
      bool stuck = false;
      Clock::time_point opened{}, closed{};
      {
        TMainForm form({"Upload", "/f"});
        ModalDriver modal;
        modal
            .Then([&](QWidget* w) {
              // Left alone: nobody is there.
              opened = Clock::now();
              const auto* line = Find<QLabel>(*w, c.note);
              note = line->text();
              noteShown = line->isVisible();
              auto* dialog = qobject_cast<QDialog*>(w);
              QVERIFY(dialog != nullptr);
              connect(dialog, &QDialog::finished, dialog, [&closed] {
                if (closed == Clock::time_point{}) closed = Clock::now();
              });
              // A window that waits for ever fails the test instead of hanging it.
              QTimer::singleShot(10000, dialog, [&stuck, dialog] {
                stuck = dialog->isVisible();
                if (stuck) dialog->reject();
              });
            })
            .Then([](QWidget*) {});  // the box that ends a failed run, left alone too
        QVERIFY(form.CheckRemote());
        QVERIFY2(!stuck, c.label);
        QCOMPARE(form.ExitCode(), c.exitCode);
        const QStringList seen = modal.Seen();
        QVERIFY2(seen.size() == (c.because != nullptr ? 2 : 1), qPrintable(seen.join("\n")));
        if (c.because != nullptr)
          QVERIFY2(seen.value(1).contains(c.because), qPrintable(seen.join("\n")));
        QVERIFY(!form.PasswordDialog().isVisible());
        QVERIFY(!form.TransferStatus().isVisible());
        // The task run keeps no typed password and trusts no certificate.
        if (c.window == Window::Password) QVERIFY(form.Task(0).FtpPar.Password.empty());
        QVERIFY(form.Task(0).FtpPar.Fingerprint.empty());
      }
      QVERIFY2(noteShown, c.label);
      QCOMPARE(note, UnattendedCloseText(1));
      // It waited its second: seen by the driver's poll (late under load),
      // not closed at once.
      const auto waitedMs =
          std::chrono::duration_cast<std::chrono::milliseconds>(closed - opened).count();
      QVERIFY2(waitedMs >= 500, qPrintable(QString("%1: %2 ms").arg(c.label).arg(waitedMs)));
      const std::vector<std::string> commands = srv.Commands();
      switch (c.window) {
        case Window::Password:
          QCOMPARE(srv.Connections(), connectionsBefore);
          break;
        case Window::Certificate:
          QVERIFY(std::none_of(commands.begin() + static_cast<std::ptrdiff_t>(commandsBefore),
                               commands.end(),
                               [](const std::string& line) { return line.rfind("USER", 0) == 0; }));
          break;
        case Window::Result:
          QCOMPARE(ReadFile(srv.Root() + "/up/a.txt"), std::string("alpha"));
          break;
      }
      QVERIFY2(ReadFile(ini) == before, c.label);

      // The program itself ends: nothing waits for a click.
      QFile::remove(QString::fromStdString(srv.Root() + "/up/a.txt"));
      const ProcessResult r = RunUnattendedWithShortBoxes(env);
      QVERIFY2(!r.timedOut && r.exitCode == c.exitCode,
               (std::string(c.label) + "\n" + r.Describe()).c_str());
      QVERIFY2(ReadFile(ini) == before, c.label);
    }
  }

  // Without a display (none set, or one that does not answer) Tessary says
  // so in one line and ends with exit code 2, also for an unattended run.
  void noDisplayIsOneLineAndExitCode2() {
    GuiTestEnv env;
    for (const char* display : {"", ":97"}) {
      ProcessOptions o;
      o.env["XDG_CONFIG_HOME"] = env.ConfigHome();
      o.env["QT_QPA_PLATFORM"] = std::nullopt;
      o.env["WAYLAND_DISPLAY"] = std::nullopt;
      o.env["DISPLAY"] = display[0] ? std::optional<std::string>(display) : std::nullopt;
      o.closeStdin = true;
      o.args = {"Upload", "/f", "/c"};
      const ProcessResult r = RunProcess(TESSARY_TESSARY_PATH, o);
      QVERIFY2(r.exitCode == 2, r.Describe().c_str());
      QVERIFY2(r.err.rfind("Tessary: cannot open a window: ", 0) == 0 &&
                   r.err.find('\n') == r.err.size() - 1 &&
                   r.err.find("Brantide") != std::string::npos,
               r.Describe().c_str());
    }
  }

  // "Require" to vsftpd and "Always" to ProFTPD from an unattended Tessary
  // with no certfiles.cfg anywhere: the system's trusted CAs (the test CA
  // through SSL_CERT_FILE) vouch for the servers, the files arrive whole.
  void unattendedTlsWithTheSystemsCas() {
    if (auto why = VsftpdServer::SkipReason(); !why.empty()) QSKIP(why.c_str());
    if (auto why = ProftpdServer::SkipReason(); !why.empty()) QSKIP(why.c_str());
    const TestCerts& certs = GetTestCerts();
    for (const bool proftpd : {false, true}) {
      const std::string label = proftpd ? "ProFTPD implicit" : "vsftpd explicit";
      std::unique_ptr<VsftpdServer> vsftpd;
      std::unique_ptr<ProftpdServer> proftp;
      if (proftpd) {
        ProftpdOptions o;
        o.tls = ProftpdOptions::Tls::Implicit;
        proftp = std::make_unique<ProftpdServer>(o);
      } else {
        VsftpdOptions o;
        o.tls = VsftpdOptions::Tls::Explicit;
        o.tlsRequired = true;
        vsftpd = std::make_unique<VsftpdServer>(o);
      }
      const std::string root = proftpd ? proftp->Root() : vsftpd->Root();
      GuiTestEnv env;
      TempDir source("tessary-run-src");
      const std::string big = RandomBytes(700000, 11);
      source.Write("t.txt", "tls");
      source.Write("big.bin", big);
      WriteTlsTask(env.ConfigHome() + "/Tessary.ini", source.Path(),
                   proftpd ? proftp->Port() : vsftpd->Port(), VsftpdServer::kUser,
                   VsftpdServer::kPassword, proftpd ? 3 : 2);
      TempDir empty("tessary-nocerts");
      ProcessOptions o;
      o.env["XDG_CONFIG_HOME"] = env.ConfigHome();
      o.env["QT_QPA_PLATFORM"] = "offscreen";
      o.env["SSL_CERT_FILE"] = certs.caCert;
      o.env["SSL_CERT_DIR"] = empty.Path();
      o.closeStdin = true;
      o.args = {"Upload", "/f", "/c"};
      const ProcessResult r = RunProcess(TESSARY_TESSARY_PATH, o);
      // Exit code 1: files were uploaded.
      QVERIFY2(r.exitCode == 1, (label + "\n" + r.Describe()).c_str());
      QVERIFY2(ReadFile(root + "/up/t.txt") == "tls", label.c_str());
      QVERIFY2(SameBytes(ReadFile(root + "/up/big.bin"), big), label.c_str());
    }
  }

  // A self-signed server: the run shows the certificate and asks. Cancel
  // ends the run with the reason, no login sent; trusting it uploads, keeps
  // the fingerprint with the task and writes it to the settings file.
  void untrustedCertificateQuestion() {
    const TestCerts& certs = GetTestCerts();
    PyFtpOptions po;
    po.tls = PyFtpOptions::Tls::Explicit;
    po.certFile = certs.selfSignedCert;
    po.keyFile = certs.serverKey;
    PyFtpServer srv(po);
    GuiTestEnv env;
    TempDir source("tessary-run-src");
    source.Write("s.txt", "self");
    const std::string ini = env.ConfigHome() + "/Tessary.ini";
    WriteTlsTask(ini, source.Path(), srv.Port(), srv.User(), srv.Password(), 2);
    {
      TMainForm form({});
      form.show();
      QString fingerprint, subject, problem, validity, box;
      {
        ModalDriver modal;
        modal
            .Then([&](QWidget* w) {
              QVERIFY(w->objectName() == "CertificateDialog");
              fingerprint = w->findChild<QLabel*>("lblFingerprint")->text();
              subject = w->findChild<QLabel*>("lblSubject")->text();
              problem = w->findChild<QLabel*>("lblProblem")->text();
              validity = w->findChild<QLabel*>("lblValidity")->text();
              QTest::mouseClick(w->findChild<QPushButton*>("CancelBtn"), Qt::LeftButton);
            })
            .Ok();
        Find<QPushButton>(form, "btnCopy")->click();
        QCOMPARE(modal.Pending(), 0);
        box = modal.Seen().value(1);
      }
      QCOMPARE(fingerprint, QString::fromStdString(certs.sha256FingerprintSelfSigned));
      QVERIFY2(subject.contains("CN=localhost"), qPrintable(subject));
      QVERIFY2(problem.contains("self-signed"), qPrintable(problem));
      QVERIFY2(QRegularExpression("^from \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d to "
                                  "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d$")
                   .match(validity)
                   .hasMatch(),
               qPrintable(validity));
      QVERIFY2(box.contains("Connection to FTP server:\nlocalhost failed!") &&
                   box.contains("not trusted") &&
                   box.contains(QString::fromStdString(certs.sha256FingerprintSelfSigned)) &&
                   box.contains("not trusted for this task") && !box.contains("CertVerify"),
               qPrintable(box));
      const std::vector<std::string> commands = srv.Commands();
      QVERIFY(std::none_of(commands.begin(), commands.end(),
                           [](const auto& c) { return c.rfind("USER", 0) == 0; }));
      QVERIFY(form.Shown().FtpPar.Fingerprint.empty());

      {
        ModalDriver trust;
        trust
            .Then([&](QWidget* w) {
              QTest::mouseClick(w->findChild<QPushButton*>("TrustBtn"), Qt::LeftButton);
            })
            .Then([&](QWidget* w) {
              if (auto* button = w->findChild<QPushButton*>("Button")) button->click();
            });
        Find<QPushButton>(form, "btnCopy")->click();
        QCOMPARE(trust.Pending(), 0);
      }
      QCOMPARE(ReadFile(srv.Root() + "/up/s.txt"), std::string("self"));
      QCOMPARE(form.Shown().FtpPar.Fingerprint, certs.sha256FingerprintSelfSigned);
      QCOMPARE(form.Shown().FtpPar.CertVerify, 2);

      // Trusted now: the next run asks nothing.
      QVERIFY(QFile::remove(QString::fromStdString(srv.Root() + "/up/s.txt")));
      ModalDriver again;
      again.Then([&](QWidget* w) {
        QVERIFY(w->objectName() != "CertificateDialog");
        if (auto* button = w->findChild<QPushButton*>("Button")) button->click();
      });
      Find<QPushButton>(form, "btnCopy")->click();
      QCOMPARE(again.Pending(), 0);
      QCOMPARE(ReadFile(srv.Root() + "/up/s.txt"), std::string("self"));
      QVERIFY(form.close());
    }
    const TUnicodeIniFile saved = TUnicodeIniFile::CreateForRead(ini);
    QCOMPARE(saved.ReadInteger("Task00", "CertVerify", 0), 2);
    QCOMPARE(saved.ReadString("Task00", "Fingerprint", ""), certs.sha256FingerprintSelfSigned);
  }
};

QTEST_MAIN(MainRunTest)
#include "MainRunTest.moc"
