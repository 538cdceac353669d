#include "console/ConsoleFrontEnd.h"

#include <csignal>

#include <cstdio>

#include "environment/DisplayText.h"
#include "environment/ErrorWords.h"
#include "ftp/ExtFtp.h"
#include "settings/CopySettings.h"

namespace tessary {

namespace {

// A file shows its progress line only after this long, so short uploads
// print exactly their own lines.
constexpr auto kProgressDelay = std::chrono::milliseconds(700);
constexpr auto kProgressRedraw = std::chrono::milliseconds(250);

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

TConsoleFrontEnd::TConsoleFrontEnd(std::ostream& out, TPasswordReader readPassword, bool writeLog,
                                   std::string logName, bool liveProgress)
    : out_(out),
      readPassword_(std::move(readPassword)),
      writeLog_(writeLog),
      logName_(std::move(logName)),
      liveProgress_(liveProgress) {}

void TConsoleFrontEnd::Line(const std::string& text) {
  EraseProgress();
  // Replies and names come from servers and folders that others control: no
  // escape sequence of theirs may reach the terminal.
  out_ << PrintableText(text) << '\n';
  out_.flush();
}

void TConsoleFrontEnd::EraseProgress() {
  if (!progressShown_) return;
  out_ << "\r\033[K";
  progressShown_ = false;
}

void TConsoleFrontEnd::TaskStarted(const TCopySettings& task) {
  Line("Task: " + task.TaskName);
}

void TConsoleFrontEnd::NothingToCopy() {
  Line("=> No files specified!");
}

void TConsoleFrontEnd::NoHostOrUser() {
  Line("No FTP host or username");
}

void TConsoleFrontEnd::ConfigureLog(TExtFtp& ftp, const TCopySettings& /*task*/) {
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
  params.Password =
      readPassword_(PrintableText(SafeFormat("Enter password for user \"%s\": ", params.Username)));
  return !params.Password.empty();
}

bool TConsoleFrontEnd::AskProxyPassword(TFtpProxyParams& proxy) {
  Line(SafeFormat("The connection to FTP proxy server: %s:%u requires a password!", proxy.Server,
                  static_cast<std::uint32_t>(proxy.Port)));
  proxy.Password = readPassword_(
      PrintableText(SafeFormat("Enter proxy password for user \"%s\": ", proxy.Username)));
  return true;
}

void TConsoleFrontEnd::Connecting(const std::string& url) {
  Line("Connecting to server " + url);
}

void TConsoleFrontEnd::ConnectError(const std::string& error) {
  Line(error);
}

void TConsoleFrontEnd::NotEncrypted(const std::string& url) {
  Line("Connected to " + url + " - not encrypted: the server does not offer TLS");
}

void TConsoleFrontEnd::ConnectFailed(const std::string& host) {
  Line(SafeFormat("=> Connection to FTP server: %s failed!", host));
}

void TConsoleFrontEnd::TargetDirFailed(const std::string& directory) {
  Line(SafeFormat("=> Creation of remote directory: %s failed!", directory));
}

void TConsoleFrontEnd::FileListFailed() {
  Line("Could not read FTP file list!");
}

void TConsoleFrontEnd::RunFailed(const std::string& /*host*/) {}

void TConsoleFrontEnd::CopyStarted(const TCopySettings& task, const std::string& /*url*/) {
  Line("Remote directory: /" + task.FtpPar.Directory);
  Line(SafeFormat("Copy files from %s", task.Source));
}

void TConsoleFrontEnd::SubDirFailed(const std::string& subDir, const std::string& host) {
  Line(SafeFormat("Cannot create remote directory: %s on %s!", subDir, host));
}

void TConsoleFrontEnd::StatusLine(const std::string& line) {
  fileRunning_ = false;
  Line(line);
}

void TConsoleFrontEnd::FileStarted(const std::string& line) {
  Line("  -> " + line);
  size_.store(0);
  done_.store(0);
  fileStart_ = std::chrono::steady_clock::now();
  fileRunning_ = true;
}

void TConsoleFrontEnd::FileNotFound(const std::string& path) {
  Line("==> File not found: " + path);
}

void TConsoleFrontEnd::CopyFinished(std::uint32_t count) {
  fileRunning_ = false;
  Line(SafeFormat("=> %u File(s) copied", count));
}

void TConsoleFrontEnd::Disconnected() {
  fileRunning_ = false;
  Line("Disconnected from FTP server");
}

TFileProgressEvent TConsoleFrontEnd::ProgressHandler() {
  if (!liveProgress_) return {};
  // Runs on the upload thread: it only stores two numbers.
  return [this](TFileAction action, std::int64_t count, bool /*speedLimit*/) {
    if (action != acFtpWrite) return;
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

extern "C" void OnStopSignal(int sig) {
  gStopSignal = sig;
}
}  // namespace

void InstallStopSignals() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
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
  if (StopSignal() != 0 && !cancelAsked_ && cancel_) {
    // Once: the run cancels the upload and cleans up after it.
    cancelAsked_ = true;
    cancel_();
  }
  if (!liveProgress_ || !fileRunning_) {
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  if (now - fileStart_ < kProgressDelay) return;
  if (progressShown_ && now - lastDraw_ < kProgressRedraw) return;
  const double seconds = std::chrono::duration<double>(now - fileStart_).count();
  const std::int64_t done = done_.load(std::memory_order_relaxed);
  out_ << '\r' << ProgressText(done, size_.load(std::memory_order_relaxed), done / seconds)
       << "\033[K";
  out_.flush();
  progressShown_ = true;
  lastDraw_ = now;
}

std::string TConsoleFrontEnd::ProgressText(std::int64_t done, std::int64_t size, double rate) {
  const double percent =
      size > 0 ? 100.0 * static_cast<double>(done) / static_cast<double>(size) : 100.0;
  char pct[16];
  std::snprintf(pct, sizeof pct, "%5.1f%%", percent > 100.0 ? 100.0 : percent);
  return "     " + Amount(static_cast<double>(done)) + " of " + Amount(static_cast<double>(size)) +
         "  " + pct + "  " + Amount(rate) + "/s";
}

}  // namespace tessary
