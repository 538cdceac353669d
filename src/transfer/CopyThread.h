#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "environment/DateTime.h"
#include "environment/ErrorWords.h"
#include "environment/FileProgress.h"
#include "transfer/MainThreadSync.h"

namespace tessary {

class TExtFtp;

// Base of the file threads: names, work buffer, result and progress callback.
// The thread starts only after the most derived constructor has finished, so
// concrete classes are final and start themselves at the end of their
// constructor unless asked to stay suspended.
class TCopyThread {
 public:
  TCopyThread(const TCopyThread&) = delete;
  TCopyThread& operator=(const TCopyThread&) = delete;
  // Waits for the thread to end.
  virtual ~TCopyThread();

  // Starts a thread created suspended; a second call does nothing.
  void Start();

  // True once Finish has run.
  bool Done() const { return FTerminated.load(std::memory_order_acquire); }
  // Waits at most timeout for Done; wakes as soon as the thread is done.
  bool WaitDone(std::chrono::milliseconds timeout);

  std::int32_t ErrorCode() const { return FError.load(std::memory_order_acquire); }
  std::int32_t ErrorType() const { return FErrFlag; }  // no caller in the programs
  // Valid after Done; no caller in the programs.
  const std::string& SysErrorMsg() const { return FSysErrMsg; }

  const TFileProgressEvent& OnProgress() const { return FOnProgress; }
  // Set before Start: the thread reads it without a lock.
  void SetOnProgress(TFileProgressEvent handler) { FOnProgress = std::move(handler); }
  // Set before Start; without one the progress callback runs on the worker.
  void SetSync(TMainThreadSync* sync) { FSync = sync; }

  // Asks the thread to stop.
  virtual void CancelThread();

 protected:
  TCopyThread(std::string sourceName, std::string destName, std::uint32_t bufSize);

  virtual void Execute();
  virtual void Finish(std::int32_t errorCode);
  virtual void DoProgress(TFileAction action, bool speedLimit, std::int64_t count);

  // Joins the worker; derived destructors call it before their members go.
  void Join();
  bool UserBreak() const { return FUserBreak.load(std::memory_order_acquire); }
  // Sets FSysError from errno and returns code.
  std::int32_t SysFailure(std::int32_t code, int err);

  TFileProgressEvent FOnProgress;
  TMainThreadSync* FSync = nullptr;
  bool FCheckTime = true;
  int FSysError = 0;
  bool FEnableSpLimit = false;
  std::atomic<std::int32_t> FError{0};
  std::int32_t FErrFlag = eaCopy;
  std::string FSysErrMsg;
  std::string SourceName;
  std::string DestName;
  std::vector<char> FBuffer;
  std::uint32_t FBufSize = 0;
  std::atomic<bool> FUserBreak{false};
  bool FCopyTimeStamp = true;
  bool FVerify = false;
  TFileAction FAction = acNone;
  std::int64_t FCount = 0;

 private:
  void Run();

  std::atomic<bool> FTerminated{false};
  // The job runs on a thread of a pool; these are under FDoneMutex.
  bool FStarted = false;
  bool FReturned = false;
  std::thread::id FWorker;
  std::mutex FDoneMutex;
  std::condition_variable FDoneCv;
};

// Uploads one local file through the borrowed FTP client and, on request,
// reads it back to compare.
class TWriteFtpThread final : public TCopyThread {
 public:
  TWriteFtpThread(TExtFtp& ftp, const std::string& sourceName, const std::string& destDir,
                  const std::string& destName, bool verify, bool suspend, std::uint32_t bufSize);
  ~TWriteFtpThread() override;

  void CancelThread() override;
  std::int64_t DestSize() const { return FFileSize; }  // no caller in the programs

 protected:
  void Execute() override;
  void Finish(std::int32_t errorCode) override;

 private:
  std::int32_t Upload();
  std::int32_t VerifyUpload(std::istream& source, std::int64_t size);
  std::int32_t CompareStreams(std::istream& source, std::iostream& copy, std::int64_t size);
  // The client's byte counter during Flush and Fill.
  void FtpWork(std::int64_t count);

  TExtFtp& FFtp;
  std::string FDestDir;
  std::int64_t FFileSize = 0;
  bool FReading = false;  // the client's transfer is the verification download
};

// Opens sourceName for an upload, only when it is a regular file: 0, or
// the error word with the errno in sysError or the reason in why.
std::int32_t OpenUploadSource(const std::string& sourceName, int& fd, std::int64_t& size,
                              int& sysError, std::string& why, TDateTime* utcTime = nullptr);

// What storing one local file came to.
struct TStoreResult {
  std::int32_t Error = 0;  // error word; 0: stored
  std::int64_t Size = 0;   // the file's size when it was opened
  TDateTime Time = 0;      // its modification time then (UTC); 0: not opened
  std::string Why;         // why the local file could not be read, when known
};

// Stores sourceName as destName in ftp's current directory on the calling
// thread. opened (when set) learns the size once the file is open; false
// from it ends the upload before anything is sent (terminated by user).
TStoreResult StoreLocalFile(TExtFtp& ftp, const std::string& sourceName,
                            const std::string& destName,
                            const std::function<bool(std::int64_t size)>& opened = {});

// Size above which a verification copy goes to a file instead of memory.
inline constexpr std::int64_t kVerifyInMemoryLimit = 52428800;

}  // namespace tessary
