// Tessary's main window in a process of its own, driven by lines on
// standard input, for tests of several windows on one settings file and of
// signals:
//   add NAME       a new task (its source folder browser cancelled)
//   prefix TEXT    types TEXT as the shown task's prefix (not saved yet)
//   quit           closes the window
// Each command is answered with a line "done <command>" once handled.
// Arguments are Tessary's command line.

#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QTest>
#include <QToolButton>
#include <cstdio>
#include <string>
#include <vector>

#include "gui/MainForm.h"
#include "gui/MsgDialogs.h"
#include "support/ModalDriver.h"
#include "support/Widgets.h"

using namespace tessary;
using tessary::test::Find;

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  std::vector<std::string> args(argv + 1, argv + argc);
  TMainForm form(args);
  form.WatchQuitSignals();
  form.show();

  std::string pending;
  auto handle = [&](const std::string& line) {
    const size_t space = line.find(' ');
    const std::string command = line.substr(0, space);
    const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
    if (command == "add") {
      SetNextTextAnswers({QString::fromStdString(value)});
      test::ModalDriver browser;
      browser.Cancel();
      Find<QToolButton>(form, "btnNewtask")->click();
    } else if (command == "prefix") {
      // Typed over the whole field, as a user replaces it.
      auto* prefix = Find<QLineEdit>(form, "edPrefix");
      prefix->setFocus();
      prefix->selectAll();
      QTest::keyClick(prefix, Qt::Key_Delete);
      QTest::keyClicks(prefix, QString::fromStdString(value));
    } else if (command == "quit") {
      if (form.close()) QCoreApplication::quit();
    }
    std::printf("done %s\n", line.c_str());
    std::fflush(stdout);
  };
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    char buffer[256];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) {
      input.setEnabled(false);
      return;
    }
    pending.append(buffer, static_cast<size_t>(n));
    for (size_t end; (end = pending.find_first_of("\r\n")) != std::string::npos;) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (!line.empty()) handle(line);
    }
  });
  std::printf("ready\n");
  std::fflush(stdout);
  return app.exec();
}
