#include <QApplication>
#include <string>
#include <vector>

#include "environment/DateTime.h"
#include "gui/InitProg.h"
#include "gui/MainForm.h"

int main(int argc, char** argv) {
  tessary::PinLocalTimeZone();
  QApplication app(argc, argv);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);

  // The language is settled before the first window builds its texts.
  tessary::InitProgram(std::string(), std::string(), args);
  tessary::TMainForm form(args);
  // An unattended run ends the program without showing the window.
  if (form.CheckRemote()) return form.ExitCode();
  form.show();
  return app.exec();
}
