#include "console/Brantide.h"

#include <csignal>
#include <cstdint>
#include <memory>

#include "BuildConfig.h"
#include "console/ConsoleFrontEnd.h"
#include "console/ConsoleRunTask.h"
#include "console/TaskList.h"
#include "console/TopLevelError.h"
#include "environment/CommandLine.h"
#include "environment/DisplayText.h"
#include "environment/FileUtils.h"
#include "settings/CertFiles.h"
#include "settings/CopySettings.h"

namespace tessary {
namespace {

// Looks up one name and runs it; a name that is not there counts nothing.
std::uint32_t RunNamedTask(const TTaskList& tasks, const std::string& name,
                           const std::string& files, TConsoleRunner& runner, std::ostream& out) {
  TCopySettings* task = tasks.Find(name);
  if (task == nullptr) {
    out << "Task \"" << PrintableText(name) << "\" not found!\n";
    return 0;
  }
  return runner.RunTask(*task, files);
}

int RunTasks(const TCommandLine& cmd, const TBrantideEnvironment& env, std::ostream& out) {
  const std::string settingsFile = SettingsFileName(cmd.IniName, env.ConfigFolder);
  const TCertFiles certs = FindCertFiles(env.ConfigFolder, env.ProgramFolder);

  TTaskList tasks = LoadTaskList(settingsFile);
  if (tasks.Count() == 0) {
    // Tasks were named: a missing, empty or unreadable settings file is a
    // failure, or a cron job whose settings vanished would report success.
    out << "No tasks found in \"" << PrintableText(settingsFile) << "\"!\n";
    return 1;
  }

  TConsoleRunOptions options;
  options.CertFolder = certs.Folder;
  options.RootCertFile = certs.RootCertFile;
  options.CertFile = certs.CertFile;
  options.KeyFile = certs.KeyFile;
  options.SSLPassword = certs.SSLPassword;
  options.WriteLog = cmd.WriteLog;
  TConsoleRunner runner(options, out);

  std::uint32_t total = 0;
  // A stop signal ends the program after the task under way has cleaned up;
  // later tasks are not started.
  auto stopped = [&out]() -> int {
    const int sig = StopSignal();
    if (sig == 0) return 0;
    out << "Stopped by " << (sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : "a signal")
        << ": the run was cancelled\n";
    return 128 + sig;
  };
  if (cmd.FileMode) {
    out << '\n';
    std::string files;
    for (size_t i = 1; i < cmd.Names.size(); ++i) {
      if (i > 1) files += '|';
      files += cmd.Names[i];
    }
    total = RunNamedTask(tasks, cmd.Names.front(), files, runner, out);
    if (const int code = stopped()) return code;
  } else {
    for (const std::string& name : cmd.Names) {
      if (const int code = stopped()) return code;
      out << '\n';
      total += RunNamedTask(tasks, name, std::string(), runner, out);
    }
    if (const int code = stopped()) return code;
  }
  return total == 0 ? 1 : 0;
}

}  // namespace

void PrintBanner(std::ostream& out) {
  out << "Update files on FTP server\n"
      << "Brantide " << buildconfig::kVersion << " - uploads the copy tasks of "
      << buildconfig::kProductName << '\n';
}

void PrintUsage(std::ostream& out, bool noTask) {
  if (noTask) out << "No task specified!\n\n";
  out << "Calling: Brantide <task1> <task2> ... [Options]\n"
      << "  <task#>     - Name of task as defined in Tessary or files\n"
      << "                Enclose in quotes if the task name contains spaces!\n"
      << "  /file       - Use file mode\n"
      << "  /ini:<Name> - Use other than default ini file\n"
      << "  /log        - Write FTP communication log\n";
}

int RunBrantide(const std::vector<std::string>& args, const TBrantideEnvironment& env,
                std::ostream& out) {
  int exitCode = 0;
  try {
    PrintBanner(out);
    const TCommandLine cmd = ParseCommandLine(args);
    if (cmd.ShowVersion) return 0;
    if (cmd.ShowHelp || cmd.Names.empty()) {
      PrintUsage(out, !cmd.ShowHelp);
      return 0;
    }
    exitCode = RunTasks(cmd, env, out);
  } catch (...) {
    // An error that ends the program is never reported as success: scripts
    // and cron jobs must see that the runs did not complete.
    out << PrintableText(DescribeCurrentException()) << '\n';
    exitCode = kExitError;
  }
  out.flush();
  return exitCode;
}

}  // namespace tessary
