/*
 * Turns a command line into task runs, progress lines and an exit code. RunBrantide parses the
 * arguments, settles which stream takes the lines, then answers with the version, an option error
 * or the usage, or hands over to RunTasks. RunTasks resolves the settings and certificate files,
 * loads the task list and passes names to RunNamedTask, which looks a task up and gives it to the
 * runner. One TRunSummary is filled along the way, so a run that throws can still be summarised.
 */
#include "console/Brantide.h"

#include <csignal>
#include <cstdint>
#include <ctime>
#include <memory>

#include "BuildConfig.h"
#include "console/ConsoleFrontEnd.h"
#include "console/ConsoleRunTask.h"
#include "console/RunSummary.h"
#include "console/TaskList.h"
#include "console/TopLevelError.h"
#include "environment/CommandLine.h"
#include "environment/DisplayText.h"
#include "environment/FileUtils.h"
#include "settings/CertFiles.h"
#include "settings/CopySettings.h"

namespace tessary {
namespace {

// PrintUsage shows kMaxConnections as the upper bound of /parallel, so the help text also depends
// on the two constants agreeing.
static_assert(kMaxParallel == kMaxConnections, "/parallel offers what a task can use");

// Looks up one name and runs it; a name that is not there counts nothing.
std::uint32_t RunNamedTask(const TTaskList& tasks, const std::string& name,
                           const std::string& files, TConsoleRunner& runner, std::ostream& out,
                           TRunSummary& summary) {
  // Added before the lookup, so an unknown name appears in the summary too. The handler in
  // RunBrantide takes the last record for the task under way, which relies on this order.
  summary.Tasks.emplace_back();
  TTaskSummary& record = summary.Tasks.back();
  record.Name = name;
  record.DryRun = summary.DryRun;
  TCopySettings* task = tasks.Find(name);
  if (task == nullptr) {
    out << "Task \"" << PrintableText(name) << "\" not found!\n";
    record.Result = "not-found";
    record.Error = "Task \"" + name + "\" not found";
    return 0;
  }
  return runner.RunTask(*task, files, &record);
}

// Returns 0 when the counts add up to more than zero, 1 when they do not or no task was loaded,
// and 128 plus the signal number after a stop. Needs at least one name, because file mode takes
// Names.front().
int RunTasks(const TCommandLine& cmd, const TBrantideEnvironment& env, std::ostream& out,
             TRunSummary& summary) {
  const std::string settingsFile = SettingsFileName(cmd.IniName, env.ConfigFolder);
  summary.SettingsFile = settingsFile;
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
  options.DryRun = cmd.DryRun;
  options.Connections = cmd.Parallel;
  TConsoleRunner runner(options, out);

  std::uint32_t total = 0;
  // A stop signal ends the program after the task under way has cleaned up;
  // later tasks are not started.
  auto stopped = [&out]() -> int {
    // Zero means no signal and doubles as "go on", so callers test the result directly.
    const int sig = StopSignal();
    if (sig == 0) return 0;
    out << "Stopped by " << (sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : "a signal")
        << ": the run was cancelled\n";
    // SIGINT is 2 and gives 130, SIGTERM is 15 and gives 143, the codes PrintUsage lists.
    return 128 + sig;
  };
  if (cmd.FileMode) {
    out << '\n';
    std::string files;
    // The first name is the task, the rest are its files: T, a.txt, b.txt give "a.txt|b.txt". T
    // alone leaves the empty string that task mode passes. A "|" within a name could not be told
    // from the separator.
    for (size_t i = 1; i < cmd.Names.size(); ++i) {
      if (i > 1) files += '|';
      files += cmd.Names[i];
    }
    total = RunNamedTask(tasks, cmd.Names.front(), files, runner, out, summary);
    if (const int code = stopped()) return code;
  } else {
    for (const std::string& name : cmd.Names) {
      if (const int code = stopped()) return code;
      out << '\n';
      total += RunNamedTask(tasks, name, std::string(), runner, out, summary);
    }
    // The check in the loop runs before a task, so a signal during the last one is caught here.
    if (const int code = stopped()) return code;
  }
  // One success is enough: counts of 0 and 3 make 3 and exit with 0, even if the first task was
  // not found.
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
  if (noTask) return;
  // --help: what goes beyond the short form.
  out << "  /dry-run    - Connect, list and decide, but change nothing on the server\n"
      << "  /parallel:<N> or --parallel <N>\n"
      << "              - Upload through N connections at once (1 to " << kMaxConnections
      << "), in place\n"
      << "                of each task's own number, for this run only\n"
      << "  /summary:<File> or --summary <File>\n"
      << "              - Write a JSON summary of the run (\"-\": standard output,\n"
      << "                the lines then go to standard error)\n"
      << "Options may begin with \"/\", \"-\" or \"--\" and be abbreviated (/d, /s:x).\n"
      << "Exit codes: 0 files were uploaded (with /dry-run: would be uploaded),\n"
      << "  1 tasks were named but no file was (would be) uploaded, 2 an error ended\n"
      << "  the program, an option had a bad value or the summary could not be\n"
      << "  written, 130 and 143 SIGINT and SIGTERM stopped it.\n";
}

int RunBrantide(const std::vector<std::string>& args, const TBrantideEnvironment& env,
                std::ostream& out) {
  return RunBrantide(args, env, out, out);
}

int RunBrantide(const std::vector<std::string>& args, const TBrantideEnvironment& env,
                std::ostream& out, std::ostream& err) {
  int exitCode = 0;
  // Declared outside the try block, as are cmd and lines, because the handler and the summary step
  // below still need them after an exception.
  TRunSummary summary;
  summary.Version = buildconfig::kVersion;
  summary.Started = std::time(nullptr);
  TCommandLine cmd;
  std::ostream* lines = &out;
  try {
    cmd = ParseCommandLine(args);
    // Standard output carries the summary alone.
    if (cmd.SummaryFile == "-") lines = &err;
    // Must precede RunTasks, since RunNamedTask copies this flag into its records.
    summary.DryRun = cmd.DryRun;
    PrintBanner(*lines);
    if (cmd.ShowVersion) return 0;
    if (!cmd.Error.empty()) {
      // A command line that cannot mean what was asked runs nothing.
      *lines << PrintableText(cmd.Error) << '\n';
      exitCode = kExitError;
    } else if (cmd.ShowHelp || cmd.Names.empty()) {
      // Without names the short form follows "No task specified!"; a request for help gets the
      // full text. Both leave the exit code at 0.
      PrintUsage(*lines, !cmd.ShowHelp);
    } else {
      exitCode = RunTasks(cmd, env, *lines, summary);
    }
  } catch (...) {
    // An error that ends the program is never reported as success: scripts
    // and cron jobs must see that the runs did not complete.
    *lines << PrintableText(DescribeCurrentException()) << '\n';
    exitCode = kExitError;
    // The task under way did not end by itself.
    if (!summary.Tasks.empty() && summary.Tasks.back().Result == "done") {
      // Other results, such as "not-found", are kept as they were recorded.
      summary.Tasks.back().Result = "failed";
      summary.Tasks.back().Error = DescribeCurrentException();
    }
  }
  if (!cmd.SummaryFile.empty()) {
    summary.ExitCode = exitCode;
    summary.Ended = std::time(nullptr);
    // The summary goes to out even when the lines go to err. An empty return means it was written.
    if (const std::string why = WriteSummary(summary, cmd.SummaryFile, out); !why.empty()) {
      *lines << "The summary could not be written: " << PrintableText(why) << '\n';
      // Raises 0 or 1 to the error code but keeps 130 or 143, so a stop by signal stays visible to
      // the caller.
      if (exitCode < kExitError) exitCode = kExitError;
    }
  }
  lines->flush();
  out.flush();
  return exitCode;
}

}  // namespace tessary
