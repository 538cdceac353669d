#include "console/ConsoleRunTask.h"

#include "settings/CopySettings.h"

namespace tessary {

struct TConsoleRunner::TState {
  TConsoleRunOptions options;
  std::ostream& out;
};

TConsoleRunner::TConsoleRunner(const TConsoleRunOptions& options, std::ostream& out)
    : state_(std::make_unique<TState>(TState{options, out})) {}

TConsoleRunner::~TConsoleRunner() = default;

std::uint32_t TConsoleRunner::RunTask(TCopySettings& settings, const std::string& /*files*/) {
  // Announces the task; uploading is not wired in yet, so nothing is copied.
  state_->out << "Task: " << settings.TaskName << '\n';
  return 0;
}

}  // namespace tessary
