#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

#include "transfer/TaskRunner.h"

namespace tessary {

struct TTaskSummary;

// Asks for a password after printing prompt (no line end); the console
// program reads it from the terminal or from standard input.
using TPasswordReader = std::function<std::string(const std::string& prompt)>;

// SIGINT and SIGTERM ask the run to stop: the upload under way is cancelled
// and what it left on the server cleaned up, then the program ends with
// 128 + the signal's number. Installs the handlers (the program's start).
void InstallStopSignals();
// The signal that asked to stop, 0 while none did.
int StopSignal();
// For tests: as if the signal had come.
void RaiseStopSignal(int sig);

// The console face of the task runner: one printed line per step, passwords
// from the console, cancelled by a stop signal. With liveProgress (standard output is a
// terminal) a file that takes more than a moment shows a progress line that
// is erased before the next line is printed.
class TConsoleFrontEnd final : public TRunnerFrontEnd {
 public:
  TConsoleFrontEnd(std::ostream& out, TPasswordReader readPassword, bool writeLog,
                   std::string logName, bool liveProgress);

  void TaskStarted(const TCopySettings& task) override;
  void NothingToCopy() override;
  void NoHostOrUser() override;
  void SourceFolderFailed(const std::string& folder, int error) override;
  void ConfigureLog(TExtFtp& ftp, const TCopySettings& task) override;
  bool AskPassword(TFtpParams& params) override;
  bool AskProxyPassword(TFtpProxyParams& proxy) override;
  void Connecting(const std::string& url) override;
  void ConnectError(const std::string& error) override;
  void NotEncrypted(const std::string& url) override;
  void ConnectFailed(const std::string& host) override;
  void TargetDirFailed(const std::string& directory) override;
  void FileListFailed() override;
  void RunFailed(const std::string& host) override;
  void CopyStarted(const TCopySettings& task, const std::string& url) override;
  void SubDirFailed(const std::string& subDir, const std::string& host) override;
  void StatusLine(const std::string& line) override;
  void FileStarted(const std::string& line) override;
  void FileNotFound(const std::string& path) override;
  void EntrySearchFailed(const std::string& entry, int error) override;
  void FileLeftUndecided(const TFileItem& file) override;
  void FileLeftCutOff(const TFileItem& file) override;
  void FileUploadFailed(const TFileItem& file, std::uint32_t error) override;
  void FileStoredElsewhere(const TFileItem& file, const std::string& name) override;
  void FileUploaded(const TFileItem& file, std::int64_t bytes, double seconds,
                    bool timeSet) override;
  void FileSkipped(const TFileItem& file, const TFileDecision& decision) override;
  void FileExcluded(const TFileItem& file, const std::string& mask) override;
  bool DryRun() const override { return dryRun_; }
  void DryRunStarted(bool clockChecked) override;
  void DirectoryWouldBeCreated(const std::string& directory) override;
  void FileWouldUpload(const TFileItem& file, std::int64_t bytes,
                       const TFileDecision& decision) override;
  void CopyFinished(std::uint32_t count) override;
  void Disconnected() override;
  void ProcessMessages() override;
  TFileProgressEvent ProgressHandler() override;
  bool CheckTimeOfExtraFiles() const override { return true; }
  // A stop signal came.
  bool Stopped() override { return StopSignal() != 0; }
  // Cancels the run's upload under way (TTaskRun::Cancel).
  void SetCancel(std::function<bool()> cancel) { cancel_ = std::move(cancel); }
  // Decide and show, change nothing on the server.
  void SetDryRun(bool dryRun) { dryRun_ = dryRun; }
  // Where the run's outcome is recorded; null for nowhere.
  void SetSummary(TTaskSummary* summary) { summary_ = summary; }

  // The progress line for done of size bytes at rate bytes per second.
  static std::string ProgressText(std::int64_t done, std::int64_t size, double rate);

 private:
  void Line(const std::string& text, bool flush = true);
  // A dry run's line about one file: "upload  web/index.html  (new)".
  void PlanLine(const std::string& verb, const std::string& path, const std::string& why);
  // The run ended before its end; error says why.
  void TaskFailed(const std::string& error);
  void RecordFailure(const TFileItem& file, const std::string& error, const std::string& message,
                     std::uint32_t code = 0);
  void EraseProgress();

  std::ostream& out_;
  TPasswordReader readPassword_;
  bool writeLog_;
  std::string logName_;
  bool liveProgress_;

  // Written by the upload thread, read by the main thread.
  std::atomic<std::int64_t> size_{0};
  std::atomic<std::int64_t> done_{0};
  std::chrono::steady_clock::time_point fileStart_;
  std::chrono::steady_clock::time_point lastDraw_;
  bool fileRunning_ = false;
  bool progressShown_ = false;
  std::function<bool()> cancel_;
  bool cancelAsked_ = false;
  bool dryRun_ = false;
  TTaskSummary* summary_ = nullptr;
};

}  // namespace tessary
