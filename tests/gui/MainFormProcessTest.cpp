#include <signal.h>

#include <QtTest>
#include <string>
#include <vector>

#include "settings/TaskFile.h"
#include "settings/UnicodeIniFile.h"
#include "support/GuiTestEnv.h"
#include "support/Process.h"

using namespace tessary;
using namespace tessary::test;

namespace {

// One main window in its own process (see MainFormDriver.cpp).
class Window {
 public:
  explicit Window(const std::string& ini) : process_(TESSARY_MAINFORM_DRIVER_PATH, Options(ini)) {}

  bool Ready() { return process_.WaitFor("ready\r\n"); }
  // Sends a command and waits until it has been handled.
  bool Do(const std::string& command) {
    const size_t from = process_.Screen().size();
    process_.Write(command + "\r");
    return process_.WaitFor("done " + command + "\r\n", std::chrono::seconds(20), from);
  }
  PtyProcess& Process() { return process_; }

 private:
  static ProcessOptions Options(const std::string& ini) {
    ProcessOptions o;
    o.env["QT_QPA_PLATFORM"] = "offscreen";
    o.args = {"/ini:" + ini};
    return o;
  }
  PtyProcess process_;
};

// Task name -> prefix of the tasks in the file, in order.
QStringList TasksIn(const std::string& ini) {
  TUnicodeIniFile file = TUnicodeIniFile::CreateForRead(ini);
  QStringList tasks;
  for (const auto& task : ReadTasks(file))
    tasks << QString::fromStdString(task->TaskName + "=" + task->Prefix);
  return tasks;
}

void WriteOneTask(const std::string& ini) {
  TUnicodeIniFile file = TUnicodeIniFile::CreateForWrite(ini, true);
  file.SetText("[Config]\nTaskCount=1\nLastTask=0\n[Task00]\nTaskName=Old\nPrefix=o\n");
  file.UpdateFile();
}

}  // namespace

class MainFormProcessTest : public QObject {
  Q_OBJECT

 private slots:
  // Two windows on one settings file each add a task and type into it; the
  // file keeps the old task and both new ones with what was typed, whichever
  // window is closed first.
  void twoWindowsKeepBothTasks() {
    for (bool firstQuitsFirst : {true, false}) {
      GuiTestEnv env;
      const std::string ini = env.Root() + "/tasks.ini";
      WriteOneTask(ini);
      Window first(ini);
      Window second(ini);
      QVERIFY2(first.Ready() && second.Ready(),
               (first.Process().Screen() + second.Process().Screen()).c_str());
      QVERIFY(first.Do("add First"));
      QVERIFY(second.Do("add Second"));
      QVERIFY(first.Do("prefix p1"));
      QVERIFY(second.Do("prefix p2"));
      Window& one = firstQuitsFirst ? first : second;
      Window& other = firstQuitsFirst ? second : first;
      QVERIFY(one.Do("quit"));
      const ProcessResult oneEnd = one.Process().Wait();
      QVERIFY2(oneEnd.exitCode == 0, oneEnd.Describe().c_str());
      QVERIFY(other.Do("quit"));
      const ProcessResult otherEnd = other.Process().Wait();
      QVERIFY2(otherEnd.exitCode == 0, otherEnd.Describe().c_str());
      QCOMPARE(TasksIn(ini), QStringList({"Old=o", "First=p1", "Second=p2"}));
    }
  }

  // SIGTERM and SIGINT while a task is being edited: the edit is saved and
  // the window ends with 128 + the signal.
  void signalKeepsTheEdit() {
    for (int signal : {SIGTERM, SIGINT}) {
      GuiTestEnv env;
      const std::string ini = env.Root() + "/tasks.ini";
      WriteOneTask(ini);
      Window window(ini);
      QVERIFY(window.Ready());
      QVERIFY(window.Do("prefix typed"));
      QCOMPARE(TasksIn(ini), QStringList({"Old=o"}));
      QCOMPARE(::kill(window.Process().Pid(), signal), 0);
      const ProcessResult end = window.Process().Wait();
      QVERIFY2(end.exitCode == 128 + signal, end.Describe().c_str());
      QCOMPARE(TasksIn(ini), QStringList({"Old=typed"}));
    }
  }
};

QTEST_MAIN(MainFormProcessTest)
#include "MainFormProcessTest.moc"
