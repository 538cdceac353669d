/*
 * Takes pictures of the directory browser and the file selection dialog over a made-up home
 * folder. Each shot builds that folder tree, queues a zero-delay timer and then enters the
 * dialog's Execute. The timer callback fires once the dialog handles events, sets up the widgets,
 * saves the picture and rejects the dialog so that Execute can return. The two browser shots also
 * redirect the user's folders through environment variables, which are put back when the shot
 * ends.
 */
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QListWidget>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Shots.h"
#include "gui/OpenFilesDialog.h"
#include "gui/ShellDirDialog.h"
#include "gui/Translate.h"

using namespace tessary;

namespace {

// A home folder with documents of a few kinds, made once in the scratch folder.
QString MakeHome(const QString& scratch) {
  const QString home = scratch + "/anna";
  const QString docs = home + "/Documents";
  // mkpath creates missing parents too, so Documents ends up with five direct subfolders and
  // Reports with two (Archive, Drafts). The row counts awaited in the shots depend on these
  // numbers.
  for (const char* dir :
       {"Desktop", "Documents/Reports/Archive", "Documents/Reports/Drafts", "Documents/Invoices",
        "Documents/Photos/Holiday 2026", "Documents/Projects/website/css", "Documents/Letters"})
    QDir().mkpath(home + "/" + dir);
  const struct {
    const char* name;
    int size;
  } files[] = {
      {"quarterly-summary.pdf", 1298432},
      {"sales-figures-q3.ods", 88576},
      {"presentation-october.odp", 13421773},
      {"minutes-2026-11-28.odt", 24310},
      {"budget-2027.xlsx", 51200},
      {"customer-list.csv", 7340},
      {"README", 912},
      {"notes.txt", 2048},
      {"logo.png", 40960},
      {"annual-report-2025.pdf", 3355443},
  };
  for (const auto& f : files) {
    QFile file(docs + "/Reports/" + f.name);
    // Opening creates the file and resize gives it its length without writing content, so a
    // listing shows a plausible size. A file that cannot be opened is skipped silently.
    if (file.open(QIODevice::WriteOnly)) file.resize(f.size);
  }
  return home;
}

// The user's folders point into the scratch home while a shot runs.
class ScratchHome {
 public:
  explicit ScratchHome(const QString& home) {
    for (const char* name : {"HOME", "XDG_CONFIG_HOME"}) {
      const char* value = std::getenv(name);
      // The value is copied because a later setenv may invalidate the pointer from getenv. An
      // unset variable is kept as nullopt, distinct from one set to an empty string.
      saved_.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
    }
    const std::string h = home.toStdString();
    QDir().mkpath(home + "/.config");
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // variables point to it. The .config folder has to exist by then, as ofstream creates no
    // folders.
    std::ofstream(h + "/.config/user-dirs.dirs") << "XDG_DESKTOP_DIR=\"" << h << "/Desktop\"\n"
                                                 << "XDG_DOCUMENTS_DIR=\"" << h << "/Documents\"\n";
    setenv("HOME", h.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (h + "/.config").c_str(), 1);
  }
  ~ScratchHome() {
    for (const auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Runs the window loop until ready() holds (at most three seconds), so that
// folders read in the background are in the picture.
void WaitFor(const std::function<bool()>& ready) {
  // Gives up after 300 rounds of 10 ms without telling the caller, so a shot goes on with whatever
  // has loaded by then.
  for (int i = 0; i < 300 && !ready(); ++i) {
    QApplication::processEvents();
    QThread::msleep(10);
  }
}

}  // namespace

// The directory browser on the documents folder with the file view shown.
TESSARY_SHOT(browser) {
  const QString home = MakeHome(ctx.ScratchFolder());
  // Declared before the dialog, so the redirected folders are in place when the dialog is
  // constructed and until after it is destroyed.
  ScratchHome env(home);
  const QString reports = home + "/Documents/Reports";
  TShellDirDialog dialog;
  dialog.AddDir(home + "/Documents/Projects/website");
  dialog.AddDir(home + "/Documents/Invoices");
  dialog.findChild<QCheckBox*>("cbxFiles")->setChecked(true);
  QTimer::singleShot(0, &dialog, [&] {
    dialog.findChild<QToolButton*>("spbMyFiles")->click();
    auto* tree = dialog.findChild<QTreeView*>("ShellTreeView");
    auto* model = qobject_cast<QFileSystemModel*>(tree->model());
    WaitFor([&] { return model->rowCount(tree->rootIndex()) >= 5; });
    tree->setCurrentIndex(model->index(reports));
    tree->expand(model->index(reports));
    auto* list = dialog.findChild<QTreeView*>("ShellListView");
    // MakeHome puts ten files into Reports; waiting for ten rows keeps a half-filled list out of
    // the picture.
    WaitFor([&] { return list->model()->rowCount(list->rootIndex()) >= 10; });
    WaitFor([&] { return model->rowCount(model->index(reports)) >= 2; });
    ctx.Save(dialog, "browser");
    dialog.reject();
  });
  QString dir = reports;
  dialog.Execute(_("Select source directory"), true, true, true, home + "/Documents", dir);
}

// The file selection dialog on the same folder, two files selected.
TESSARY_SHOT(files) {
  const QString home = MakeHome(ctx.ScratchFolder());
  TOpenFilesDialog dialog;
  QTimer::singleShot(0, &dialog, [&] {
    for (const char* name : {"quarterly-summary.pdf", "sales-figures-q3.ods"}) {
      auto* fileList = dialog.findChild<QListWidget*>("FileListBox");
      // The whole item text has to match; a name that is not listed selects nothing and the shot
      // continues.
      for (QListWidgetItem* item : fileList->findItems(name, Qt::MatchExactly))
        item->setSelected(true);
    }
    ctx.Save(dialog, "files");
    dialog.reject();
  });
  QStringList entries;
  dialog.Execute(_("File(s) to copy"), home + "/Documents/Reports/", entries, true);
}

// The directory browser as it first opens: the tree alone, on the computer
// root at a folder below the home folder.
TESSARY_SHOT(browser_tree) {
  const QString home = MakeHome(ctx.ScratchFolder());
  ScratchHome env(home);
  TShellDirDialog dialog;
  QTimer::singleShot(0, &dialog, [&] {
    auto* tree = dialog.findChild<QTreeView*>("ShellTreeView");
    auto* model = qobject_cast<QFileSystemModel*>(tree->model());
    // Five is the number of subfolders MakeHome creates directly in Documents.
    WaitFor([&] { return model->rowCount(model->index(home + "/Documents")) >= 5; });
    ctx.Save(dialog, "browser-tree");
    dialog.reject();
  });
  QString dir = home + "/Documents/Projects";
  dialog.Execute(_("Select source directory"), true, true, true, home + "/Documents", dir);
}
