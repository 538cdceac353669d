#include <QLineEdit>
#include <QTimer>

#include "Shots.h"
#include "environment/ErrorWords.h"
#include "gui/ListSelectDialog.h"
#include "gui/MainForm.h"
#include "gui/PasswordDialog.h"
#include "gui/SelectDialog.h"
#include "gui/Translate.h"

using namespace tessary;

// The password prompt of a run whose task holds no password, partly typed.
TESSARY_SHOT(password) {
  TPasswordDialog dialog;
  const QString prompt =
      QString::fromStdString(
          SafeFormat(_("The connection to server:\r\n  %s:%u\r\nfor user: \"%s\" requires a "
                       "password!")
                         .toStdString(),
                     "www.example.org", 21u, "webmaster"))
          .replace("\r\n", "\n");
  std::string password;
  ctx.SaveModal("password", [&] {
    // Typed once the dialog runs (Execute empties the field first).
    QTimer::singleShot(0, &dialog,
                       [&] { dialog.findChild<QLineEdit*>("edtPwd")->setText("secret"); });
    bool remember = false;
    dialog.Execute(_("FTP connection"), prompt, password, remember);
  });
}

// The choice dialog as the directory browser asks before deleting a folder.
TESSARY_SHOT(choice) {
  ctx.SaveModal("choice", [] {
    SelectOption(_d("Delete directory"),
                 _d("Delete \"%s\"").replace("%s", "/home/anna/Projects/old-website"),
                 TMsgDlgType::mtConfirmation, fsBold, {_d("Definitely"), _d("To Trash")},
                 QString(), 0, -1, QString());
  });
}

// Closing when the settings file cannot be written: the reason and the
// three ways on.
TESSARY_SHOT(save_elsewhere) {
  const std::string ini = ctx.ScratchFolder().toStdString() + "/missing/Tessary.ini";
  TMainForm form({"/ini:" + ini});
  ctx.SaveModal("save-elsewhere", [&] { form.close(); });
}

// The drop-down list of subfolders in the file selection dialog.
TESSARY_SHOT(list) {
  TListSelectDialog list;
  for (const char* dir : {"..", "css", "downloads", "fonts", "img", "js", "templates"})
    list.Add(QString::fromUtf8(dir));
  list.ShowList(QPoint(100, 100), 0);
  ctx.Save(list, "list");
}
