#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

namespace tessary {

class TCopySettings;
struct TTaskSummary;

// What every task run of one Brantide start shares.
struct TConsoleRunOptions {
  std::string CertFolder;  // where certfiles.cfg was found: relative file names lie there
  std::string RootCertFile;
  std::string CertFile;
  std::string KeyFile;
  std::string SSLPassword;
  bool WriteLog = false;  // the "log" option: FTP communication log of every task
  bool DryRun = false;    // decide and show, change nothing on the server
  // Connections of every task in place of its own (the "parallel" option);
  // 0 leaves each task's own. The task itself keeps its own.
  std::int32_t Connections = 0;
};

// Runs copy tasks for the console program and reports on `out`. It owns the
// FTP client that serves all tasks of one start, one after the other; make it
// only when there are tasks to run, and release it after the last one.
class TConsoleRunner {
 public:
  TConsoleRunner(const TConsoleRunOptions& options, std::ostream& out);
  ~TConsoleRunner();
  TConsoleRunner(const TConsoleRunner&) = delete;
  TConsoleRunner& operator=(const TConsoleRunner&) = delete;

  // Runs one task. `files` holds extra files separated by "|" (file mode),
  // empty otherwise. The task may be changed only by storing a password that
  // was asked for. Returns the number of files uploaded (in a dry run: that
  // would be). The run's outcome is recorded in summary unless it is null.
  std::uint32_t RunTask(TCopySettings& settings, const std::string& files,
                        TTaskSummary* summary = nullptr);

 private:
  struct TState;
  std::unique_ptr<TState> state_;
};

}  // namespace tessary
