#include <QLabel>

#include "Shots.h"
#include "gui/Translate.h"

// Until the main window exists: proves the pipeline end to end.
TESSARY_SHOT(placeholder) {
  QLabel label(tessary::_("Tessary"));
  label.resize(200, 60);
  ctx.Save(label, "placeholder");
}
