#include <QApplication>
#include <QLabel>

#include "gui/Translate.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QLabel label(tessary::_("Tessary"));
  label.show();
  return app.exec();
}
