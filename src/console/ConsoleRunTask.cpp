#include "console/ConsoleRunTask.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "console/ConsoleFrontEnd.h"
#include "console/ConsolePwd.h"
#include "console/RunSummary.h"
#include "environment/FileUtils.h"
#include "environment/ProgramPaths.h"
#include "environment/StrUtils.h"
#include "settings/CopySettings.h"
#include "transfer/TaskRun.h"

namespace tessary {

struct TConsoleRunner::TState {
  TConsoleRunOptions options;
  std::ostream& out;
  TTaskRun run;
};

TConsoleRunner::TConsoleRunner(const TConsoleRunOptions& options, std::ostream& out)
    : state_(std::unique_ptr<TState>(
          new TState{options,
                     out,
                     {options.CertFolder, options.RootCertFile, options.CertFile, options.KeyFile,
                      options.SSLPassword}})) {}

TConsoleRunner::~TConsoleRunner() = default;

std::uint32_t TConsoleRunner::RunTask(TCopySettings& settings, const std::string& files,
                                      TTaskSummary* summary) {
  std::ostream& out = state_->out;
  // The progress line only for a person watching: never in logs or pipes.
  // The lines go to standard error when standard output carries the summary.
  const bool live = (&out == &std::cout && ::isatty(STDOUT_FILENO) == 1) ||
                    (&out == &std::cerr && ::isatty(STDERR_FILENO) == 1);
  TConsoleFrontEnd frontEnd(
      out,
      [&out](const std::string& prompt) {
        out.flush();
        // The prompt goes where the lines go.
        if (&out == &std::cerr) {
          std::fflush(stderr);
          return ReadConsolePassword(prompt, STDIN_FILENO, STDERR_FILENO);
        }
        return ReadConsolePassword(prompt);
      },
      state_->options.WriteLog, JoinPath(GetLogFolder(), "Brantide.log"), live);

  std::vector<std::string> extraFiles;
  std::string rest = files;
  while (!rest.empty()) {
    std::string name = ReadNextItem(rest, U'|');
    if (!name.empty()) extraFiles.push_back(name);
  }
  frontEnd.SetCancel([this] { return state_->run.Cancel(); });
  frontEnd.SetDryRun(state_->options.DryRun);
  frontEnd.SetSummary(summary);
  // The option holds for this run only: the task keeps its own count.
  const std::int32_t ownConnections = settings.FtpPar.Connections;
  if (state_->options.Connections > 0) settings.FtpPar.Connections = state_->options.Connections;
  const std::uint32_t count = state_->run.Execute(frontEnd, settings, extraFiles);
  settings.FtpPar.Connections = ownConnections;
  if (summary != nullptr && StopSignal() != 0) summary->Result = "cancelled";
  return count;
}

}  // namespace tessary
