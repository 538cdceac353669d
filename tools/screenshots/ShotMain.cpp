/*
 * Pictures the main window filled from a settings file written just for the shot. WriteSettings
 * builds three tasks, stores them with the task count, the last used task and a source history in
 * main.ini, and returns its path. The shot hands that path to the form as an /ini: argument, so
 * the data reaches the window through its settings file. The status text is set by hand; the shot
 * itself starts no transfer.
 */
#include <QStatusBar>
#include <string>
#include <vector>

#include "Shots.h"
#include "gui/MainForm.h"
#include "gui/Translate.h"
#include "settings/TaskSection.h"
#include "settings/UnicodeIniFile.h"

namespace {

using namespace tessary;

// Fills the fields that all three tasks set; the others keep what the TCopySettings constructor
// gave them until the caller changes them.
TCopySettings Task(const std::string& name, const std::string& source,
                   std::vector<std::string> files, const std::string& host, const std::string& user,
                   const std::string& dir, int secure) {
  TCopySettings task(name);
  task.Source = source;
  task.SFiles = std::move(files);
  task.FtpPar.Host = host;
  task.FtpPar.Username = user;
  task.FtpPar.Directory = dir;
  task.FtpPar.SecureMode = secure;
  return task;
}

// A settings file of someone who keeps a website, monthly reports and a
// backup archive up to date; the website task is the one shown.
std::string WriteSettings(const QString& folder) {
  std::vector<TCopySettings> tasks;
  tasks.push_back(Task("Monthly reports", "/home/anna/Documents/Reports/", {"*.pdf"},
                       "files.example.org", "anna", "reports/2026", 2));
  TCopySettings site = Task("Website", "/home/anna/Projects/website/",
                            {"index.html", "about.html", "css\\*.css", "img\\*.png", "img\\*.jpg",
                             "js\\main.js", "downloads\\*.pdf"},
                            "www.example.org", "webmaster", "htdocs", 1);
  site.Exclude = "*.bak,*~";
  site.OvWrMode = kOverwriteNewer;
  // push_back stores a copy, so changes to site have to come before it.
  tasks.push_back(site);
  TCopySettings backup = Task("Backup archive", "/home/anna/Backups/", {"backup.tar.gz"},
                              "nas.local", "backup", "archive", 0);
  backup.Rename = true;
  backup.NewName = "latest/backup.tar.gz";
  backup.OvWrMode = kOverwriteAlways;
  tasks.push_back(backup);

  const std::string ini = (folder + "/main.ini").toStdString();
  TUnicodeIniFile file = TUnicodeIniFile::CreateForWrite(ini, true);
  file.WriteInteger("Config", "TaskCount", static_cast<int>(tasks.size()));
  // Counts from 0 like the section names below: 0 is Monthly reports, 1 is Website, 2 is Backup
  // archive. Reordering the tasks means changing this number.
  file.WriteInteger("Config", "LastTask", 1);
  for (size_t i = 0; i < tasks.size(); ++i)
    WriteTaskSection(file, TaskSectionName(static_cast<int>(i)), tasks[i]);
  file.WriteString("Source", "History0", "/home/anna/Projects/website/");
  file.WriteString("Source", "History1", "/home/anna/Documents/Reports/");
  file.WriteString("Source", "History2", "/home/anna/Backups/");
  file.UpdateFile();
  return ini;
}

}  // namespace

// The main window with the website task shown, after a run.
TESSARY_SHOT(main) {
  TMainForm form({"/ini:" + WriteSettings(ctx.ScratchFolder())});
  form.show();
  // The number is put in as text after translation, so a translation has to keep the %u for the 12
  // to appear.
  form.ShowStatusText(_("%u File(s) copied").replace("%u", "12"));
  ctx.Save(form, "main");
}
