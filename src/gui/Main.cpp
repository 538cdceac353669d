#include <QApplication>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "environment/DateTime.h"
#include "gui/InitProg.h"
#include "gui/MainForm.h"

namespace {

constexpr int kNoDisplayExitCode = 2;

bool Set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0';
}

[[noreturn]] void NoDisplay(const char* why) {
  std::fprintf(stderr,
               "Tessary: cannot open a window: %s. Run tasks without a display with Brantide.\n",
               why);
  std::fflush(stderr);
  std::_Exit(kNoDisplayExitCode);
}

// What Qt says while the application connects to the display: held back,
// so that a failure ends the program with one line and exit code 2 instead
// of Qt's abort, and shown as Qt would once the connection stands.
QStringList& PlatformNotes() {
  static QStringList notes;
  return notes;
}

void PlatformMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type != QtFatalMsg) {
    PlatformNotes().append(message);
    return;
  }
  QString why = message.section('\n', 0, 0).trimmed();
  for (const QString& note : PlatformNotes())
    if (note.contains("display", Qt::CaseInsensitive)) why = note.trimmed();
  if (why.endsWith('.')) why.chop(1);
  NoDisplay(qPrintable(why));
}

}  // namespace

int main(int argc, char** argv) {
  tessary::PinLocalTimeZone();
  if (!Set("QT_QPA_PLATFORM") && !Set("DISPLAY") && !Set("WAYLAND_DISPLAY"))
    NoDisplay("no display is set (DISPLAY and WAYLAND_DISPLAY are empty)");
  const QtMessageHandler previous = qInstallMessageHandler(PlatformMessages);
  QApplication app(argc, argv);
  qInstallMessageHandler(previous);
  for (const QString& note : PlatformNotes()) std::fprintf(stderr, "%s\n", qPrintable(note));
  PlatformNotes().clear();
  tessary::SetUpDesktopIdentity();
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);

  // The language is settled before the first window builds its texts.
  tessary::InitProgram(std::string(), std::string(), args);
  tessary::TMainForm form(args);
  // An unattended run ends the program without showing the window.
  if (form.CheckRemote()) return form.ExitCode();
  form.WatchQuitSignals();
  form.show();
  return app.exec();
}
