#include "transfer/CopyThread.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <ext/stdio_filebuf.h>
#include <fstream>
#include <ios>
#include <sstream>
#include <streambuf>

#include "environment/ErrorWords.h"
#include "environment/FileUtils.h"
#include "environment/Translation.h"
#include "ftp/ExtFtp.h"

namespace tessary {

namespace {

// The copy (second file) is the verification download.
constexpr std::int32_t kErrNoDestName = esError | ecCreate;
constexpr std::int32_t kErrOpenSource = esError | ecOpen;
constexpr std::int32_t kErrCreateCopy = esError2 | ecCreate;
constexpr std::int32_t kErrReadSource = esError | ecRead;
constexpr std::int32_t kErrReadCopy = esError2 | ecRead;
constexpr std::int32_t kErrSizeMismatch = esError | ecSizeMismatch;
constexpr std::int32_t kErrDifferent = esError | ecContent;
constexpr std::int32_t kErrUserBreak = ecUserBreak;

// Threads that run file jobs and stay for the next one: a run of many small
// files would otherwise create and join a thread per file. A job goes to an
// idle thread; when none is idle a new one starts, so a job never waits
// behind another (one that waits for the main thread, say).
class TWorkerPool {
 public:
  static TWorkerPool& Instance() {
    static TWorkerPool pool;
    return pool;
  }

  void Run(std::function<void()> job) {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    if (idle_ < jobs_.size()) workers_.emplace_back([this] { Work(); });
    wake_.notify_one();
  }

  ~TWorkerPool() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : workers_) t.join();
  }

 private:
  TWorkerPool() = default;

  void Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      wake_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
      --idle_;
      if (jobs_.empty()) return;  // stopping
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> workers_;
  std::size_t idle_ = 0;
  bool stop_ = false;
};

// The bytes of a file being uploaded, read straight into the client's
// buffer. Positions are kept here, so that asking for the size and the
// start costs no system call; the descriptor is moved only when a read
// must begin elsewhere. Owns the descriptor.
class TUploadSourceBuf : public std::streambuf {
 public:
  TUploadSourceBuf(int fd, std::int64_t size) : fd_(fd), size_(size) {}
  ~TUploadSourceBuf() override { ::close(fd_); }
  TUploadSourceBuf(const TUploadSourceBuf&) = delete;
  TUploadSourceBuf& operator=(const TUploadSourceBuf&) = delete;

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    const std::size_t n = ReadAt(one_, sizeof one_);
    if (n == 0) return traits_type::eof();
    setg(one_, one_, one_ + n);
    return traits_type::to_int_type(*gptr());
  }

  std::streamsize xsgetn(char* s, std::streamsize count) override {
    std::streamsize got = std::min<std::streamsize>(count, egptr() - gptr());
    if (got > 0) {
      std::memcpy(s, gptr(), static_cast<std::size_t>(got));
      gbump(static_cast<int>(got));
    }
    while (got < count) {
      const std::size_t want = static_cast<std::size_t>(count - got);
      const std::size_t n = ReadAt(s + got, want);
      if (n == 0) break;
      got += static_cast<std::streamsize>(n);
      // A short read at or past the size the file had when it was opened
      // is its end: no further call to learn that nothing follows.
      if (n < want && next_ >= size_) break;
    }
    return got;
  }

  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override {
    const std::int64_t current = next_ - (egptr() - gptr());
    const std::int64_t base = dir == std::ios_base::beg ? 0 : dir == std::ios_base::cur ? current
                                                                                          : size_;
    const std::int64_t target = base + off;
    if (target < 0) return pos_type(off_type(-1));
    setg(one_, one_, one_);
    next_ = target;
    return pos_type(target);
  }

  pos_type seekpos(pos_type pos, std::ios_base::openmode which) override {
    return seekoff(off_type(pos), std::ios_base::beg, which);
  }

 private:
  // Reads at next_; 0 at the end. A read error is raised as the stream
  // expects (it sets badbit).
  std::size_t ReadAt(char* to, std::size_t count) {
    if (offset_ != next_) {
      if (::lseek(fd_, next_, SEEK_SET) < 0) throw std::ios_base::failure("cannot seek");
      offset_ = next_;
    }
    ssize_t n;
    do {
      n = ::read(fd_, to, count);
    } while (n < 0 && errno == EINTR);
    if (n < 0) throw std::ios_base::failure("cannot read");
    offset_ += n;
    next_ = offset_;
    return static_cast<std::size_t>(n);
  }

  int fd_;
  std::int64_t size_;
  std::int64_t next_ = 0;    // where the next read begins
  std::int64_t offset_ = 0;  // the descriptor's own position
  char one_[4096];           // for reads a byte at a time
};

}  // namespace

std::int32_t OpenUploadSource(const std::string& sourceName, int& fd, std::int64_t& size,
                              int& sysError, std::string& why, TDateTime* utcTime) {
  // A FIFO or device put in the file's place (or named as an extra file)
  // would block the open or never end: only a regular file is read.
  const int err = OpenRegularFile(XlPath(sourceName), fd, size, utcTime);
  if (err == 0) return 0;
  if (err == kNotARegularFile) {
    why = TranslateText("Not a regular file: ") + sourceName;
  } else if (XlFileExists(sourceName, true)) {
    // A file that is gone says no more than that it could not be opened.
    sysError = err;
  }
  return kErrOpenSource;
}

TStoreResult StoreLocalFile(TExtFtp& ftp, const std::string& sourceName,
                            const std::string& destName,
                            const std::function<bool(std::int64_t size)>& opened) {
  TStoreResult result;
  int fd = -1;
  int sysError = 0;
  result.Error =
      OpenUploadSource(sourceName, fd, result.Size, sysError, result.Why, &result.Time);
  if (result.Error != 0) {
    if (result.Why.empty() && sysError != 0)
      result.Why = SafeFormat(TranslateText("System error: %s"), SysErrorMessage(sysError));
    return result;
  }
  TUploadSourceBuf sourceFile(fd, result.Size);
  std::istream source(&sourceFile);
  if (opened && !opened(result.Size)) {
    result.Error = kErrUserBreak;
    return result;
  }
  result.Error = static_cast<std::int32_t>(ftp.Flush(source, destName, false));
  return result;
}

TCopyThread::TCopyThread(std::string sourceName, std::string destName, std::uint32_t bufSize)
    : FSysErrMsg(),
      SourceName(std::move(sourceName)),
      DestName(std::move(destName)),
      // The buffer and the temporary folder serve only the check of an
      // upload: made when it runs, not for every small file.
      FBufSize(bufSize == 0 ? 0x40000 : bufSize) {
}

TCopyThread::~TCopyThread() {
  Join();
}

void TCopyThread::Start() {
  {
    std::lock_guard lock(FDoneMutex);
    if (FStarted || Done()) return;
    FStarted = true;
  }
  TWorkerPool::Instance().Run([this] {
    {
      std::lock_guard lock(FDoneMutex);
      FWorker = std::this_thread::get_id();
    }
    Run();
    // Notified under the lock: once Join sees the flag, the worker no longer
    // touches this object.
    std::lock_guard lock(FDoneMutex);
    FReturned = true;
    FDoneCv.notify_all();
  });
}

void TCopyThread::Join() {
  std::unique_lock lock(FDoneMutex);
  if (!FStarted || FWorker == std::this_thread::get_id()) return;
  FDoneCv.wait(lock, [this] { return FReturned; });
}

bool TCopyThread::WaitDone(std::chrono::milliseconds timeout) {
  std::unique_lock lock(FDoneMutex);
  return FDoneCv.wait_for(lock, timeout, [this] { return Done(); });
}

void TCopyThread::Run() {
  Execute();
}

void TCopyThread::Execute() {
  Finish(0);
}

void TCopyThread::Finish(std::int32_t errorCode) {
  if (FSysError != 0) FSysErrMsg = SafeFormat(TranslateText("System error: %s"), SysErrorMessage(FSysError));
  if (errorCode != 0) FError.store(errorCode | FErrFlag, std::memory_order_release);
  {
    // Under the lock, so that a waiter cannot miss the wake-up between its
    // test of Done and its wait.
    std::lock_guard lock(FDoneMutex);
    FTerminated.store(true, std::memory_order_release);
  }
  FDoneCv.notify_all();
}

void TCopyThread::DoProgress(TFileAction action, bool speedLimit, std::int64_t count) {
  if (!FOnProgress) return;
  FAction = action;
  FEnableSpLimit = speedLimit;
  FCount = count;
  if (FSync != nullptr)
    FSync->Synchronize([this] { FOnProgress(FAction, FCount, FEnableSpLimit); });
  else
    FOnProgress(FAction, FCount, FEnableSpLimit);
}

void TCopyThread::CancelThread() {
  FUserBreak.store(true, std::memory_order_release);
}

std::int32_t TCopyThread::SysFailure(std::int32_t code, int err) {
  FSysError = err;
  return code;
}

TWriteFtpThread::TWriteFtpThread(TExtFtp& ftp, const std::string& sourceName,
                                 const std::string& destDir, const std::string& destName,
                                 bool verify, bool suspend, std::uint32_t bufSize)
    : TCopyThread(sourceName, destName, bufSize), FFtp(ftp), FDestDir(destDir) {
  FVerify = verify;
  FErrFlag = eaCopy;
  FFtp.SetValidDirectoryListing(false);
  FFtp.OnWork = [this](std::int64_t count) { FtpWork(count); };
  if (!suspend) Start();
}

TWriteFtpThread::~TWriteFtpThread() {
  // A running upload is asked to stop first: its transfer is not retried
  // any more, so the join does not wait through every reconnect round.
  if (!Done()) {
    TCopyThread::CancelThread();
    FFtp.AbortTransfer();
  }
  Join();
  FFtp.OnWork = nullptr;
}

void TWriteFtpThread::Execute() {
  Finish(Upload());
}

void TWriteFtpThread::Finish(std::int32_t errorCode) {
  TCopyThread::Finish(errorCode);
}

void TWriteFtpThread::CancelThread() {
  TCopyThread::CancelThread();
  // Only a flag: the transfer under way is not retried any more. The client
  // is not asked whether it is connected, since the worker drives it now.
  FFtp.AbortTransfer();
  while (!WaitDone(std::chrono::milliseconds(10))) {
    if (FSync != nullptr) FSync->ProcessMessages();
  }
}

void TWriteFtpThread::FtpWork(std::int64_t count) {
  DoProgress(FReading ? acFtpRead : acFtpWrite, true, count);
}

std::int32_t TWriteFtpThread::Upload() {
  if (!XlFileExists(SourceName, true)) return kErrOpenSource;
  if (DestName.empty()) return kErrNoDestName;
  int fd = -1;
  std::int64_t size = 0;
  if (const std::int32_t error = OpenUploadSource(SourceName, fd, size, FSysError, FSysErrMsg);
      error != 0)
    return error;
  __gnu_cxx::stdio_filebuf<char> sourceFile(fd, std::ios::in | std::ios::binary);
  std::istream source(&sourceFile);

  DoProgress(acFtpWrite, false, -size);
  // A cancel that came before the transfer began would be lost: the client
  // clears its abort flag when a transfer starts.
  auto result =
      UserBreak() ? kErrUserBreak : static_cast<std::int32_t>(FFtp.Flush(source, DestName, false));
  FFileSize = size;

  if (UserBreak()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    result = kErrUserBreak;
  }
  if (FVerify && result == 0) result = VerifyUpload(source, size);
  return result;
}

std::int32_t TWriteFtpThread::VerifyUpload(std::istream& source, std::int64_t size) {
  DoProgress(acVerify, false, -size);
  std::unique_ptr<__gnu_cxx::stdio_filebuf<char>> copyFile;  // outlives the stream on it
  std::unique_ptr<std::iostream> copy;
  if (size > kVerifyInMemoryLimit) {
    // A private file of a name of its own, never one another user could
    // have made or linked first, and gone from the folder at once.
    std::string path =
        (FFtp.TempDir().empty() ? GetTempFolder() : FFtp.TempDir()) + "compare-XXXXXX.tmp";
    const int fd = ::mkostemps(path.data(), 4, O_CLOEXEC);
    if (fd < 0) return SysFailure(kErrCreateCopy, errno);
    ::unlink(path.c_str());
    copyFile = std::make_unique<__gnu_cxx::stdio_filebuf<char>>(
        fd, std::ios::binary | std::ios::in | std::ios::out);
    copy = std::make_unique<std::iostream>(copyFile.get());
  } else {
    copy = std::make_unique<std::stringstream>(std::ios::binary | std::ios::in | std::ios::out);
  }
  DoProgress(acFtpRead, false, -size);
  FReading = true;
  auto result = static_cast<std::int32_t>(FFtp.Fill(DestName, *copy));
  FReading = false;
  if (result == 0) result = CompareStreams(source, *copy, size);
  return result;
}

std::int32_t TWriteFtpThread::CompareStreams(std::istream& source, std::iostream& copy,
                                             std::int64_t size) {
  DoProgress(acVerify, false, -size);
  copy.clear();
  copy.seekg(0, std::ios::end);
  const std::int64_t copySize = copy.tellg();
  if (copySize != size) return kErrSizeMismatch;
  source.clear();
  source.seekg(0);
  copy.seekg(0);
  FBuffer.resize(FBufSize);
  std::vector<char> second(FBufSize);
  std::int64_t done = 0;
  while (done < size) {
    const auto n = static_cast<std::streamsize>(std::min<std::int64_t>(FBufSize, size - done));
    if (!source.read(FBuffer.data(), n) || source.gcount() != n) {
      return SysFailure(kErrReadSource, errno);
    }
    done += n;
    DoProgress(acVerify, false, done);
    if (!copy.read(second.data(), n) || copy.gcount() != n) return SysFailure(kErrReadCopy, errno);
    if (UserBreak()) return kErrUserBreak;
    if (std::memcmp(FBuffer.data(), second.data(), static_cast<std::size_t>(n)) != 0)
      return kErrDifferent;
  }
  return 0;
}

}  // namespace tessary
