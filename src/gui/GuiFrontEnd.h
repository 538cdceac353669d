#pragma once

#include <cstdint>
#include <string>

#include "transfer/TaskRunner.h"

class QWidget;

namespace tessary {

class TMainForm;

// The windowed face of the task runner: message boxes for failures that end
// a run, the password dialog, the transfer status window, the status bar,
// progress carried onto the GUI thread and Qt events pumped at every wait,
// so that the window stays responsive and its Cancel button works.
class TGuiFrontEnd final : public TRunnerFrontEnd {
 public:
  explicit TGuiFrontEnd(TMainForm& form);

  void TaskStarted(const TCopySettings& task) override;
  void NothingToCopy() override;
  void NoHostOrUser() override;
  void SourceFolderFailed(const std::string& folder, int error) override;
  void ConfigureLog(TExtFtp& ftp, const TCopySettings& task) override;
  bool AskPassword(TFtpParams& params) override;
  bool AskProxyPassword(TFtpProxyParams& proxy) override;
  void Connecting(const std::string& url) override;
  bool CanConfirmCertificate() const override { return true; }
  bool ConfirmCertificate(const TCerticateInfo& info) override;
  void NotEncrypted(const std::string& url) override;
  void ConnectError(const std::string& error) override;
  void ConnectFailed(const std::string& host) override;
  void TargetDirFailed(const std::string& directory) override;
  void FileListFailed() override;
  void RunFailed(const std::string& host) override;
  void CopyStarted(const TCopySettings& task, const std::string& url) override;
  void SubDirFailed(const std::string& subDir, const std::string& host) override;
  void StatusLine(const std::string& line) override;
  void FileStarted(const std::string& line) override;
  void FileNotFound(const std::string& path) override;
  void FileUndecided(const std::string& line) override;
  void FileCutOff(const std::string& line) override;
  void NameChangedByServer(const std::string& name) override;
  void CountChanged(std::uint32_t count) override;
  void CopyFinished(std::uint32_t count) override;
  void Disconnected() override;
  void ProcessMessages() override;
  bool Stopped() override;
  TFileProgressEvent ProgressHandler() override;
  TMainThreadSync* Sync() override;
  bool CheckTimeOfExtraFiles() const override { return false; }

  // Removes the passwords typed during the run that the user did not ask
  // the task to remember.
  void ForgetTypedPasswords(TCopySettings& task) const;
  // The run ended on an error (not a cancel) before or instead of copying.
  bool Failed() const { return failed_; }

 private:
  void Summary(std::uint32_t count);
  void NoPasswordTyped();

  TMainForm& form_;
  bool statusShown_ = false;
  bool failed_ = false;
  bool notEncrypted_ = false;
  bool forgetPassword_ = false, forgetProxyPassword_ = false;
  std::string connectError_;  // why the connection failed, for the error box
  std::string logNote_;       // where the communication log is, or why there is none
};

// The window's communication log: "FtpLog.txt" in the folder where Brantide
// writes its own ($TMPDIR, else the user's runtime or state folder).
std::string GuiLogFileName();

// A text from outside (a server's reply, a file name) as a status line may
// show it: control characters cannot break or forge lines.
std::string StatusLineText(const std::string& text);

}  // namespace tessary
