#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "transfer/TaskRunner.h"

namespace tessary {

// A front end for a run on a worker thread: every report and question goes
// to the front end it wraps on the main thread (the worker waits until it
// has run there), so that the main thread only shows and answers while the
// run's waits happen elsewhere. A stop request is a flag the run reads
// without a round trip.
class TSyncedFrontEnd final : public TRunnerFrontEnd {
 public:
  TSyncedFrontEnd(TRunnerFrontEnd& inner, TMainThreadSync& sync) : inner_(inner), sync_(sync) {}

  // Any thread: the run stops at its next check.
  void Stop() { stopped_.store(true); }

  void TaskStarted(const TCopySettings& task) override;
  void NothingToCopy() override;
  void NoHostOrUser() override;
  void SourceFolderFailed(const std::string& folder, int error) override;
  void ConfigureLog(TExtFtp& ftp, const TCopySettings& task) override;
  bool AskPassword(TFtpParams& params) override;
  bool AskProxyPassword(TFtpProxyParams& proxy) override;
  void Connecting(const std::string& url) override;
  bool CanConfirmCertificate() const override { return inner_.CanConfirmCertificate(); }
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
  void FileFound(const std::string& sourcePath) override;
  void FileStarted(const std::string& line) override;
  void FileUndecided(const std::string& line) override;
  void FileCutOff(const std::string& line) override;
  void NameChangedByServer(const std::string& name) override;
  void FileNotFound(const std::string& path) override;
  void CountChanged(std::uint32_t count) override;
  void CopyFinished(std::uint32_t count) override;
  void Disconnected() override;
  // The main thread runs its own event loop; the worker has none.
  void ProcessMessages() override {}
  bool Stopped() override { return stopped_.load(); }
  // Made on the worker; the handler itself runs on the main thread through Sync().
  TFileProgressEvent ProgressHandler() override { return inner_.ProgressHandler(); }
  TMainThreadSync* Sync() override { return inner_.Sync(); }
  bool CheckTimeOfExtraFiles() const override { return inner_.CheckTimeOfExtraFiles(); }

 private:
  void OnMain(const std::function<void()>& call);

  TRunnerFrontEnd& inner_;
  TMainThreadSync& sync_;
  std::atomic<bool> stopped_{false};
};

}  // namespace tessary
