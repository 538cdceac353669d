/*
 * Turns the steps of a task run into printed lines and, when a summary is attached, into records
 * of the same outcome. Event lines go through Line, which first wipes a progress line still on
 * screen, so both can share one stream. The upload thread stores its byte counts in two atomics
 * through the callback from ProgressHandler; ProcessMessages reads them to draw the progress line,
 * and also passes a stop signal on to the cancel callback. Cancel callback, dry-run flag and
 * summary have to be set before the run starts, as TaskStarted already uses the last two.
 */
#include "console/ConsoleFrontEnd.h"

#include <cerrno>
#include <csignal>

#include <cstdio>

#include "console/RunSummary.h"
#include "environment/DisplayText.h"
#include "environment/ErrorWords.h"
#include "environment/FileUtils.h"
#include "ftp/ExtFtp.h"
#include "settings/CopySettings.h"

namespace tessary {

namespace {

// A file shows its progress line only after this long, so short uploads
// print exactly their own lines.
constexpr auto kProgressDelay = std::chrono::milliseconds(700);
// Least time between two drawings of a visible progress line, so that frequent ProcessMessages
// calls do not flood the terminal.
constexpr auto kProgressRedraw = std::chrono::milliseconds(250);

// Divides by 1024 until the number is below 1024 or the last unit is reached: 500 gives "500 B"
// without decimals, 1536 gives "1.5 KiB". The bound of 4 keeps the index inside the table, so
// larger amounts stay in TiB.
std::string Amount(double bytes) {
  static const char* const units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  int unit = 0;
  while (bytes >= 1024.0 && unit < 4) {
    bytes /= 1024.0;
    ++unit;
  }
  char buf[32];
  if (unit == 0)
    std::snprintf(buf, sizeof buf, "%.0f %s", bytes, units[unit]);
  else
    std::snprintf(buf, sizeof buf, "%.1f %s", bytes, units[unit]);
  return buf;
}

}  // namespace

// The stream is kept by reference and must outlive this object.
TConsoleFrontEnd::TConsoleFrontEnd(std::ostream& out, TPasswordReader readPassword, bool writeLog,
                                   std::string logName, bool liveProgress)
    : out_(out),
      readPassword_(std::move(readPassword)),
      writeLog_(writeLog),
      logName_(std::move(logName)),
      liveProgress_(liveProgress) {}

void TConsoleFrontEnd::Line(const std::string& text, bool flush) {
  // The progress line has no line end of its own; without the erase the text would start on the
  // same row.
  EraseProgress();
  // Replies and names come from servers and folders that others control: no
  // escape sequence of theirs may reach the terminal.
  out_ << PrintableText(text) << '\n';
  if (flush) out_.flush();
}

void TConsoleFrontEnd::EraseProgress() {
  if (!progressShown_) return;
  out_ << "\r\033[K";
  progressShown_ = false;
}

void TConsoleFrontEnd::PlanLine(const std::string& verb, const std::string& path,
                                const std::string& why) {
  std::string padded = verb;
  // Six is the length of "upload" and "create", so paths line up below each other. The size check
  // keeps resize from cutting a longer verb: "exclude" stays whole and moves its path by one
  // column.
  if (padded.size() < 6) padded.resize(6, ' ');
  // Thousands of these come in a row: the next line that ends a step
  // flushes them.
  Line(padded + "  " + path + "  (" + why + ")", false);
}

void TConsoleFrontEnd::TaskFailed(const std::string& error) {
  if (summary_ == nullptr) return;
  summary_->Result = "failed";
  // The first reason is the one that ended the run.
  if (summary_->Error.empty()) summary_->Error = error;
}

void TConsoleFrontEnd::RecordFailure(const TFileItem& file, const std::string& error,
                                     const std::string& message, std::uint32_t code) {
  // Records the file only and leaves the summary's Result alone: unlike TaskFailed, one failed
  // file does not mark the task as failed here.
  if (summary_ != nullptr) summary_->Failed.push_back({file.RemotePath, error, message, code});
}

void TConsoleFrontEnd::TaskStarted(const TCopySettings& task) {
  Line("Task: " + task.TaskName);
  if (summary_ == nullptr) return;
  summary_->Server = GetFtpUrl(task.FtpPar, false);
  summary_->RemoteDirectory = task.FtpPar.Directory;
  summary_->Mode = task.OvWrMode == kOverwriteAlways  ? "always"
                   : task.OvWrMode == kOverwriteNewer ? "newer"
                                                      : "never";
  // The count in force for this run: RunTask puts the "parallel" option into the settings before
  // Execute and restores the task's own number afterwards.
  summary_->Connections = task.FtpPar.Connections;
  summary_->DryRun = dryRun_;
}

void TConsoleFrontEnd::NothingToCopy() {
  Line("=> No files specified!");
  TaskFailed("No files specified");
}

void TConsoleFrontEnd::NoHostOrUser() {
  Line("No FTP host or username");
  TaskFailed("No FTP host or username");
}

void TConsoleFrontEnd::SourceFolderFailed(const std::string& folder, int error) {
  TRunnerFrontEnd::SourceFolderFailed(folder, error);
  TaskFailed(SourceFolderProblem(folder, error));
}

void TConsoleFrontEnd::ConfigureLog(TExtFtp& ftp, const TCopySettings& /*task*/) {
  // One FTP client serves the tasks one after the other, so logging is put back to off before this
  // run's option is looked at.
  ftp.SetWriteLogFile(false);
  ftp.SetLogname(logName_);
  if (!writeLog_) return;
  // The uploads matter more than their log (another run may hold it): say
  // why there is none and go on without it.
  if (const std::string why = ftp.OpenLog(logName_); !why.empty())
    Line(why + " - the task runs without the log");
}

bool TConsoleFrontEnd::AskPassword(TFtpParams& params) {
  Line(SafeFormat("The connection to server: %s:%u requires a password!", params.Host,
                  static_cast<std::uint32_t>(params.Port)));
  // The prompt does not pass through Line, so it needs its own PrintableText.
  params.Password =
      readPassword_(PrintableText(SafeFormat("Enter password for user \"%s\": ", params.Username)));
  // An empty entry counts as no password. ReadConsolePassword also returns one for a piped line
  // longer than kMaxPasswordLength.
  return !params.Password.empty();
}

bool TConsoleFrontEnd::AskProxyPassword(TFtpProxyParams& proxy) {
  Line(SafeFormat("The connection to FTP proxy server: %s:%u requires a password!", proxy.Server,
                  static_cast<std::uint32_t>(proxy.Port)));
  proxy.Password = readPassword_(
      PrintableText(SafeFormat("Enter proxy password for user \"%s\": ", proxy.Username)));
  // An empty proxy password is accepted, where AskPassword would return false.
  return true;
}

void TConsoleFrontEnd::Connecting(const std::string& url) {
  Line("Connecting to server " + url);
}

void TConsoleFrontEnd::ConnectError(const std::string& error) {
  Line(error);
  TaskFailed(error);
}

void TConsoleFrontEnd::NotEncrypted(const std::string& url) {
  Line("Connected to " + url + " - not encrypted: the server does not offer TLS");
}

void TConsoleFrontEnd::ConnectFailed(const std::string& host) {
  Line(SafeFormat("=> Connection to FTP server: %s failed!", host));
  TaskFailed(SafeFormat("Connection to FTP server: %s failed", host));
}

void TConsoleFrontEnd::TargetDirFailed(const std::string& directory) {
  Line(SafeFormat("=> Creation of remote directory: %s failed!", directory));
  TaskFailed(SafeFormat("Creation of remote directory: %s failed", directory));
}

// Printed only: the summary's Result and Error stay as they are.
void TConsoleFrontEnd::FileListFailed() {
  Line("Could not read FTP file list!");
}

void TConsoleFrontEnd::RunFailed(const std::string& /*host*/) {
  // A refused password, or a cancel while connecting, names no other reason.
  TaskFailed("The run ended before copying");
}

void TConsoleFrontEnd::CopyStarted(const TCopySettings& task, const std::string& /*url*/) {
  Line("Remote directory: /" + task.FtpPar.Directory);
  Line(SafeFormat("Copy files from %s", task.Source));
}

void TConsoleFrontEnd::SubDirFailed(const std::string& subDir, const std::string& host) {
  Line(SafeFormat("Cannot create remote directory: %s on %s!", subDir, host));
  TaskFailed(SafeFormat("Cannot create remote directory: %s on %s", subDir, host));
}

void TConsoleFrontEnd::StatusLine(const std::string& line) {
  // Stops the progress display until the next FileStarted; otherwise ProcessMessages would draw
  // the old counts again below this line.
  fileRunning_ = false;
  Line(line);
}

void TConsoleFrontEnd::FileStarted(const std::string& line) {
  Line("  -> " + line);
  // Without the reset the progress line could show the previous file's counts until the upload
  // thread reports its first numbers.
  size_.store(0);
  done_.store(0);
  fileStart_ = std::chrono::steady_clock::now();
  fileRunning_ = true;
}

void TConsoleFrontEnd::FileNotFound(const std::string& path) {
  Line("==> File not found: " + path);
  // There is no file item for a path that was not found, so one is built with the given path in
  // each field.
  RecordFailure({path, path, path}, "not-found", "File not found");
}

void TConsoleFrontEnd::EntrySearchFailed(const std::string& entry, int error) {
  TRunnerFrontEnd::EntrySearchFailed(entry, error);
  RecordFailure({entry, ToForwardSlashes(entry), entry}, error == ENOENT ? "not-found" : "search",
                SysErrorMessage(error));
}

void TConsoleFrontEnd::FileLeftUndecided(const TFileItem& file) {
  // In a dry run the plan line replaces the base class's handling; the failure is recorded in both
  // cases.
  if (dryRun_) {
    PlanLine("skip", file.Line, "the server does not say whether it has the file");
  } else {
    TRunnerFrontEnd::FileLeftUndecided(file);
  }
  RecordFailure(file, "undecided", "The server does not say whether it has the file");
}

void TConsoleFrontEnd::FileLeftCutOff(const TFileItem& file) {
  if (dryRun_) {
    PlanLine("skip", file.Line, CutOffCopyText());
  } else {
    TRunnerFrontEnd::FileLeftCutOff(file);
  }
  std::string message = CutOffCopyText();
  // Overwrites the first letter to give the summary a capital. This relies on CutOffCopyText being
  // non-empty and beginning with "t".
  message.front() = 'T';
  RecordFailure(file, "cut-off", message);
}

void TConsoleFrontEnd::FileUploadFailed(const TFileItem& file, std::uint32_t error) {
  TRunnerFrontEnd::FileUploadFailed(file, error);
  RecordFailure(file, "upload", ErrorCodeText(error, "", ""), error);
}

void TConsoleFrontEnd::FileStoredElsewhere(const TFileItem& file, const std::string& name) {
  TRunnerFrontEnd::FileStoredElsewhere(file, name);
  // The summary gets the expected path; the name the server chose is handed only to the base
  // class.
  RecordFailure(file, "name-changed",
                "The server changed the name, the file is not where expected");
}

void TConsoleFrontEnd::FileUploaded(const TFileItem& file, std::int64_t bytes, double seconds,
                                    bool timeSet) {
  if (summary_ != nullptr) summary_->Uploaded.push_back({file.RemotePath, bytes, seconds, timeSet});
}

void TConsoleFrontEnd::FileSkipped(const TFileItem& file, const TFileDecision& decision) {
  // A real run prints nothing here for a skipped file and only records it.
  if (dryRun_) PlanLine("skip", file.Line, DecisionText(decision));
  if (summary_ != nullptr)
    summary_->Skipped.push_back(
        {file.RemotePath, DecisionKeyword(decision), DecisionText(decision)});
}

void TConsoleFrontEnd::FileExcluded(const TFileItem& file, const std::string& mask) {
  if (dryRun_) PlanLine("exclude", file.Line, mask);
  if (summary_ != nullptr) summary_->Excluded.push_back({file.RemotePath, mask});
}

void TConsoleFrontEnd::DryRunStarted(bool clockChecked) {
  Line(clockChecked ? "Dry run: nothing is changed on the server"
                    : "Dry run: nothing is changed on the server; its clock could not be checked "
                      "without an upload, its times are taken as UTC");
  if (summary_ != nullptr) summary_->ClockChecked = clockChecked;
}

void TConsoleFrontEnd::DirectoryWouldBeCreated(const std::string& directory) {
  PlanLine("create", directory, "new directory");
  if (summary_ != nullptr) summary_->CreatedDirectories.push_back(directory);
}

void TConsoleFrontEnd::FileWouldUpload(const TFileItem& file, std::int64_t bytes,
                                       const TFileDecision& decision) {
  PlanLine("upload", file.Line, DecisionText(decision));
  // Planned uploads share the list with real ones, with no duration and no time set; the summary's
  // DryRun tells them apart.
  if (summary_ != nullptr) summary_->Uploaded.push_back({file.RemotePath, bytes, 0, false});
}

void TConsoleFrontEnd::CopyFinished(std::uint32_t count) {
  fileRunning_ = false;
  Line(dryRun_ ? SafeFormat("=> %u file(s) would be copied", count)
               : SafeFormat("=> %u File(s) copied", count));
}

void TConsoleFrontEnd::Disconnected() {
  fileRunning_ = false;
  Line("Disconnected from FTP server");
}

// The returned callback holds a pointer to this object, which therefore has to outlive the upload.
// Without live progress the function is empty.
TFileProgressEvent TConsoleFrontEnd::ProgressHandler() {
  if (!liveProgress_) return {};
  // Runs on the upload thread: it only stores two numbers.
  return [this](TFileAction action, std::int64_t count, bool /*speedLimit*/) {
    if (action != acFtpWrite) return;
    // A negative count announces the file's size, any other is the amount done: -5000 sets size
    // 5000 and done 0, then 1250 shows as 25.0%. Relaxed order is enough, since the numbers are
    // only displayed and a mismatched pair lasts until the next redraw.
    if (count < 0) {
      size_.store(-count, std::memory_order_relaxed);
      done_.store(0, std::memory_order_relaxed);
    } else {
      done_.store(count, std::memory_order_relaxed);
    }
  };
}

namespace {
volatile std::sig_atomic_t gStopSignal = 0;

// Only stores the number, because very little is allowed inside a signal handler; ProcessMessages
// acts on it later.
extern "C" void OnStopSignal(int sig) {
  gStopSignal = sig;
}
}  // namespace

void InstallStopSignals() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  // System calls that can be restarted resume after the signal instead of failing with EINTR.
  action.sa_flags = SA_RESTART;
  for (int sig : {SIGINT, SIGTERM}) {
    struct sigaction old {};
    // A signal the caller ignores (nohup, a background job) stays ignored.
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(sig, &action, nullptr);
  }
}

int StopSignal() {
  return gStopSignal;
}

void RaiseStopSignal(int sig) {
  gStopSignal = sig;
}

void TConsoleFrontEnd::ProcessMessages() {
  // Checked before the early return below, so that a stop also works without live progress.
  if (StopSignal() != 0 && !cancelAsked_ && cancel_) {
    // Once: the run cancels the upload and cleans up after it.
    cancelAsked_ = true;
    // The flag is already set, so a nested ProcessMessages call would not cancel a second time.
    cancel_();
  }
  if (!liveProgress_ || !fileRunning_) {
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  if (now - fileStart_ < kProgressDelay) return;
  // Line clears progressShown_, so after a printed line the progress returns without waiting.
  // Otherwise a file drawn first at 700 ms is drawn again no earlier than 950 ms.
  if (progressShown_ && now - lastDraw_ < kProgressRedraw) return;
  const double seconds = std::chrono::duration<double>(now - fileStart_).count();
  const std::int64_t done = done_.load(std::memory_order_relaxed);
  // The delay above guarantees at least 0.7 seconds, so the rate never divides by zero. The escape
  // code after the text clears what a longer earlier text left on the row.
  out_ << '\r' << ProgressText(done, size_.load(std::memory_order_relaxed), done / seconds)
       << "\033[K";
  out_.flush();
  progressShown_ = true;
  lastDraw_ = now;
}

std::string TConsoleFrontEnd::ProgressText(std::int64_t done, std::int64_t size, double rate) {
  // A size of 0, also when none was reported yet, counts as 100% and avoids a division by zero; a
  // done above size is capped at 100. For example, 1536 of 6144 bytes at 1024 per second gives
  // "1.5 KiB of 6.0 KiB   25.0%  1.0 KiB/s" after the indent.
  const double percent =
      size > 0 ? 100.0 * static_cast<double>(done) / static_cast<double>(size) : 100.0;
  char pct[16];
  std::snprintf(pct, sizeof pct, "%5.1f%%", percent > 100.0 ? 100.0 : percent);
  return "     " + Amount(static_cast<double>(done)) + " of " + Amount(static_cast<double>(size)) +
         "  " + pct + "  " + Amount(rate) + "/s";
}

}  // namespace tessary
