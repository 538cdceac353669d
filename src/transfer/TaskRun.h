#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tessary {

class TCopySettings;
class TExtFtp;
class TRunnerFrontEnd;

// Runs copy tasks one after the other with the FTP client it owns, and owns
// what a cancel needs while a task runs: whether an upload or the connection
// attempt is under way, and the size of the file being uploaded.
// The front ends drive it; a window only shows it and asks it to cancel.
class TTaskRun {
 public:
  // A client without certificate files.
  TTaskRun();
  // A client whose certificate files are resolved against certFolder.
  TTaskRun(const std::string& certFolder, const std::string& rootCertFile,
           const std::string& certFile, const std::string& keyFile, const std::string& sslPassword);
  ~TTaskRun();
  TTaskRun(const TTaskRun&) = delete;
  TTaskRun& operator=(const TTaskRun&) = delete;

  // Executes one copy task, reporting through frontEnd. extraFiles are the
  // files of file mode (or of an unattended windowed run). The task changes
  // only by a password that was asked for. Returns the number of files
  // uploaded.
  std::uint32_t Execute(TRunnerFrontEnd& frontEnd, TCopySettings& task,
                        const std::vector<std::string>& extraFiles);

  // Stops the upload under way (its store ends after the current block; it
  // is neither retried nor counted), or ends the connection attempt at
  // once; otherwise does nothing. True when there was something to stop.
  // Safe from any thread: it only sets flags, which the client reads after
  // each block and the thread running Execute at its next check.
  bool Cancel();

  // True during the connection attempt.
  bool Connecting() const { return connecting_.load(std::memory_order_acquire); }
  // Size of the file being uploaded, in bytes (0 before the first upload).
  std::int64_t FileSize() const { return fileSize_.load(std::memory_order_acquire); }

  // The client, for front ends and tests that look at it between runs.
  TExtFtp& Ftp() { return *ftp_; }
  // A new client with the certificate files of this one.
  std::unique_ptr<TExtFtp> NewClient() const;

 private:
  // The steps of a run (TaskRunner.cpp) keep this state up to date.
  friend class TRun;

  struct TCertFiles {
    std::string folder, root, cert, key, password;
  };
  std::optional<TCertFiles> certFiles_;
  std::unique_ptr<TExtFtp> ftp_;
  std::atomic<bool> uploading_{false};
  // Cancel asked for the upload under way.
  std::atomic<bool> cancelUpload_{false};
  std::atomic<bool> connecting_{false};
  // Set while a run uploads through several connections.
  std::atomic<bool> parallel_{false};
  std::atomic<std::int64_t> fileSize_{0};
};

}  // namespace tessary
