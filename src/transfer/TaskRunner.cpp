#include "transfer/TaskRunner.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <ctime>
#include <memory>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "environment/ErrorWords.h"
#include "environment/FileUtils.h"
#include "environment/StrUtils.h"
#include "environment/Translation.h"
#include "ftp/ExtFtp.h"
#include "settings/CopySettings.h"
#include "settings/RemnantRecord.h"
#include "transfer/CopyThread.h"
#include "transfer/LocalScan.h"
#include "transfer/TaskRun.h"
#include "transfer/UploadPool.h"

namespace tessary {

namespace {

// File part of a local path.
std::string LocalFilePart(const std::string& path) {
  const auto pos = path.rfind('/');
  return pos == std::string::npos ? path : path.substr(pos + 1);
}

// Files whose remote times (or existence) are asked in one go in "only
// newer" (or "never").
constexpr std::size_t kTimesAskedTogether = 1000;

// Why ftp's connection attempt raised error, as the user reads it.
std::string FailedConnectReason(TExtFtp& ftp, const std::exception& error) {
  // The component raises without recording; keep its message for the report.
  ftp.SetIndyError(error.what());
  return ConnectFailureReason(error, ftp.IndyError(), ftp.ConnectTimeout, ftp.ReadTimeout);
}

// Names that servers are known to store changed (pure-ftpd trims blanks
// and tabs): after such an upload the name is looked up again.
bool NameAServerMayChange(const std::string& name) {
  if (name.empty()) return false;
  const auto edge = [](char c) { return c == ' ' || c == '\t'; };
  return edge(name.front()) || edge(name.back()) || name.find('\t') != std::string::npos;
}

}  // namespace

std::string SpanText(double seconds) {
  long long s = std::llround(std::fabs(seconds));
  struct Unit {
    long long size;
    const char* name;
  };
  static constexpr Unit units[] = {{86400, "d"}, {3600, "h"}, {60, "min"}, {1, "s"}};
  for (std::size_t i = 0; i < std::size(units); ++i) {
    if (s < units[i].size && i + 1 < std::size(units)) continue;
    std::string text = std::to_string(s / units[i].size) + " " + units[i].name;
    if (i + 1 < std::size(units)) {
      const long long rest = (s % units[i].size) / units[i + 1].size;
      if (rest != 0) text += " " + std::to_string(rest) + " " + units[i + 1].name;
    }
    return text;
  }
  return "0 s";
}

namespace {

// The keyword and text of each reason, in the order of TDecisionReason. The
// texts of "newer" and "remote-newer" go on with the time between the copies.
struct TReasonWords {
  TDecisionReason reason;
  const char* keyword;
  const char* text;
};
constexpr const char* kCutOffCopyText =
    "the server holds a cut-off copy from an earlier cancelled upload; delete it on the server "
    "or run the task once with \"always\"";
constexpr TReasonWords kReasonWords[] = {
    {TDecisionReason::drAlways, "always", "always overwrite"},
    {TDecisionReason::drNew, "new", "new"},
    {TDecisionReason::drNoRemoteTime, "no-remote-time", "the server gives no time for its copy"},
    {TDecisionReason::drNewer, "newer", "newer by "},
    {TDecisionReason::drUpToDate, "up-to-date", "up to date"},
    {TDecisionReason::drRemoteNewer, "remote-newer", "the server's copy is newer by "},
    {TDecisionReason::drExists, "exists", "exists; never overwrite"},
    {TDecisionReason::drCutOff, "cut-off", kCutOffCopyText},
    {TDecisionReason::drUnknown, "unknown", "the server does not say whether it has the file"},
};

const TReasonWords& WordsOf(TDecisionReason reason) {
  const auto index = static_cast<std::size_t>(reason);
  return index < std::size(kReasonWords) && kReasonWords[index].reason == reason
             ? kReasonWords[index]
             : kReasonWords[std::size(kReasonWords) - 1];
}

}  // namespace

std::string CutOffCopyText() {
  return kCutOffCopyText;
}

std::string DecisionKeyword(const TFileDecision& decision) {
  return WordsOf(decision.Reason).keyword;
}

std::string DecisionText(const TFileDecision& decision) {
  std::string text = WordsOf(decision.Reason).text;
  if (decision.Reason == TDecisionReason::drNewer ||
      decision.Reason == TDecisionReason::drRemoteNewer)
    text += SpanText((decision.LocalTime - decision.RemoteTime) * 86400.0);
  return text;
}

void TRunnerFrontEnd::EntrySearchFailed(const std::string& /*entry*/, int error) {
  StatusLine("==> " + SysErrorMessage(error));
}

void TRunnerFrontEnd::ConnectionNotOpened(int number, const std::string& why) {
  StatusLine("==> " + SafeFormat(TranslateText("Connection %s could not be opened, the others go "
                                               "on: %s"),
                                 std::to_string(number), why));
}

void TRunnerFrontEnd::FileUploadFailed(const TFileItem& /*file*/, std::uint32_t error) {
  StatusLine("==> " + ErrorCodeText(error, "", ""));
}

class TRun {
 public:
  TRun(TRunnerFrontEnd& fe, TTaskRun& run, TCopySettings& task)
      : fe_(fe), run_(run), ftp_(*run.ftp_), task_(task) {}

  std::uint32_t Execute(const std::vector<std::string>& extraFiles);

 private:
  // What became of one upload, told by the connection that did it.
  struct TUploadOutcome {
    std::int32_t Error = 0;  // error word; 0: stored
    std::string Why;         // why the local file could not be read
    TExtFtp::TRemnant Remnant = TExtFtp::rmNone;
    std::string RemnantWhy;  // why the cut-off copy is left
    std::vector<std::string> RecordFailures;
    bool StoredElsewhere = false;
    bool TimeSet = false;
    std::int64_t Bytes = 0;
    TDateTime SourceTime = 0;  // the local file's time when it was opened (UTC)
    double Seconds = 0;
  };
  // What a store begun at `started` came to, with the store's own error word.
  static TUploadOutcome StoreOutcome(const TStoreResult& stored,
                                     std::chrono::steady_clock::time_point started);

  bool Prepare();
  // The task's connection settings on a client (not its log or passwords).
  void ConfigureClient(TExtFtp& ftp);
  // The run uploads through several connections: the others are opened.
  void OpenConnections();
  // A further connection, number `number`, set up like the first.
  std::unique_ptr<TExtFtp> NewConnection(int number);
  // Uploads the rest through every connection and waits for the last file.
  void FinishParallel();
  // Runs what the other connections reported; cancels them on a cancel.
  void PumpConnections(std::chrono::milliseconds wait);
  bool Cancelled();
  // Hands a decided file to the connections.
  void Queue(const TFileItem& file, const std::string& destName, bool checkTime);
  // On a connection's thread: the upload of one job, without front end calls.
  TUploadOutcome UploadOn(TExtFtp& ftp, const TUploadJob& job);
  // After a store ended with outcome.Error: the remnant of a failed one, or
  // the check of the name and the time stamp of a stored one.
  void AfterStore(TExtFtp& ftp, const std::string& destName,
                  bool checkTime, TUploadOutcome& outcome);
  void Report(const TFileItem& file, const std::string& destName, const TUploadOutcome& outcome);
  bool Connect();
  // Starts reading the entries' local folders, while the run connects.
  void StartScan();
  // The listing of the folder just entered; madeNow: the ForceDir that
  // entered it made it.
  bool ListFolder(bool madeNow);
  // False when the run has to end (a remote subdirectory failed).
  bool CopyEntries();
  // Into an entry's remote subdirectory, made when missing; in a dry run
  // only entered when it exists (dirMissing tells). False when it failed.
  bool EnterEntryDir(const std::string& subDir, bool& dirMissing);
  // The files an entry found in localDir, less the excluded ones, each
  // decided and handled; renamedTo: the one remote name of a rename entry.
  void CopyFoundFiles(const TEntryScan& scan, const std::string& localDir,
                      const std::string& subDir, const std::string* renamedTo, bool dirMissing);
  void CopyExtraFiles(const std::vector<std::string>& extraFiles);
  // The overwrite mode's decision about a found file. localTime: the
  // source's UTC time when already read (0: not yet); dirMissing: its remote
  // folder does not exist (dry run), so it is absent without asking.
  TFileDecision Decide(const TFileItem& file, const std::string& destName, double localTime,
                       bool dirMissing);
  // The two careful modes against what the server says about destName.
  void DecideOnlyNewer(const TFileItem& file, const std::string& destName, double localTime,
                       TFileDecision& decision);
  void DecideNever(const std::string& destName, TFileDecision& decision);
  // Decides about a found file and uploads it (or, in a dry run, reports
  // that it would).
  void Handle(const TFileItem& file, const std::string& destName, double localTime,
              bool dirMissing, bool checkTime);
  void ReturnToBase();
  // Dry run: enters a remote folder that exists, never creating one.
  bool EnterExistingDir(const std::string& dir);
  void Upload(const TFileItem& file, const std::string& destName, bool checkTime);
  // After a store that broke off part-way: what is left must never look
  // like a current copy.
  void DisposeRemnant(TExtFtp& ftp, const std::string& destName, TUploadOutcome& outcome);
  // The record's name for destName in ftp's current remote directory.
  TRemnantKey RemnantKey(const TExtFtp& ftp, const std::string& destName) const;
  // "Never" found destName on the server: whether it is the cut-off copy
  // the record names. An entry whose copy was replaced is removed.
  bool IsRecordedRemnant(const std::string& destName);
  // destName is gone or replaced on the server: its entry, if any, goes.
  void ForgetRemnant(const std::string& destName);
  // The same for ftp's current directory; "" or why the record failed.
  std::string ForgetRemnantIn(const TExtFtp& ftp, const std::string& destName);
  void Close();

  TRunnerFrontEnd& fe_;
  TTaskRun& run_;
  TExtFtp& ftp_;
  TCopySettings& task_;
  std::uint32_t count_ = 0;
  std::string baseDir_;
  // A dry run: the server is only read.
  const bool dryRun_ = fe_.DryRun();
  // Dry run: the target directory does not exist yet.
  bool baseMissing_ = false;
  // Dry run: whether "only newer" compares with a known server clock.
  bool clockChecked_ = true;
  // Dry run: folders already reported as to be created.
  std::set<std::string> newDirs_;
  // Dry run: remote paths an earlier file of this run would have stored,
  // with that file's UTC time; a later file of the same name is decided
  // against it, as a real run decides against the copy it left.
  std::map<std::string, double> wouldStore_;
  // Cut-off copies that servers would not delete.
  TRemnantRecord remnants_{TRemnantRecord::DefaultFileName()};
  // The connections of the run write the record from their threads.
  std::mutex remnantsMutex_;
  // Several connections: the first lists and decides, the others upload
  // from the start, and the first joins them once every file is decided.
  std::unique_ptr<TUploadPool> pool_;
  // The entries' local folders, read ahead; stopped first when the run ends.
  std::unique_ptr<TLocalScan> scan_;
};

std::uint32_t TRun::Execute(const std::vector<std::string>& extraFiles) {
  fe_.TaskStarted(task_);
  if (task_.SFiles.empty() && extraFiles.empty()) {
    fe_.NothingToCopy();
    return 0;
  }
  const TFtpParams& par = task_.FtpPar;
  if (par.Host.empty() || par.Username.empty()) {
    fe_.NoHostOrUser();
    return 0;
  }
  // Nothing is connected to, and no remote folder made, for a source that
  // is not there.
  const bool needsSource =
      !task_.SFiles.empty() || std::any_of(extraFiles.begin(), extraFiles.end(),
                                           [](const std::string& f) { return !IsFullPath(f); });
  if (needsSource) {
    if (const int error = CheckSourceFolder(task_.Source); error != 0) {
      fe_.SourceFolderFailed(task_.Source, task_.Source.empty() ? 0 : error);
      return 0;
    }
  }
  StartScan();
  if (!Prepare() || !Connect()) {
    scan_.reset();
    if (ftp_.Connected()) ftp_.Disconnect();
    fe_.RunFailed(par.Host);
    fe_.Disconnected();
    return 0;
  }

  count_ = 0;
  fe_.ProcessMessages();
  std::string url = GetFtpUrl(par, false);
  if (par.SecureMode > 0 && !ftp_.UsingSFTP()) {
    // Shown as it is: a server that refused TLS gets the files in clear.
    TFtpParams plain = par;
    plain.SecureMode = 0;
    url = GetFtpUrl(plain, false);
    fe_.NotEncrypted(url);
  }
  if (dryRun_) fe_.DryRunStarted(clockChecked_);
  fe_.CopyStarted(task_, url);
  if (baseMissing_) fe_.DirectoryWouldBeCreated(ToForwardSlashes(par.Directory) + "/");
  baseDir_ = ftp_.CurrentDir();
  if (!dryRun_ && task_.FtpPar.Connections > 1) OpenConnections();
  const bool copied = CopyEntries();
  scan_.reset();
  if (!copied) {
    // The files decided before the failure are uploaded still.
    if (pool_) FinishParallel();
    ftp_.FinishCommandsAhead();
    Close();
    return 0;
  }
  CopyExtraFiles(extraFiles);
  if (pool_) FinishParallel();
  // Every time stamp is set before the run waits on anything (a result box
  // may stay open longer than the server keeps an idle connection).
  ftp_.FinishCommandsAhead();
  fe_.CopyFinished(count_);
  Close();
  return count_;
}

// Client settings and passwords; false when a password was refused.
bool TRun::Prepare() {
  TFtpParams& par = task_.FtpPar;
  ConfigureClient(ftp_);
  // A run of several connections marks the lines of each in the log.
  ftp_.SetLogConnection(!dryRun_ && par.Connections > 1 ? 1 : 0);
  fe_.ConfigureLog(ftp_, task_);

  bool ok = true;
  if (par.Password.empty()) ok = fe_.AskPassword(par);
  if (!ok) return false;
  if (par.Proxy.Mode != 0 && par.Proxy.Password.empty()) ok = fe_.AskProxyPassword(par.Proxy);
  return ok;
}

void TRun::ConfigureClient(TExtFtp& ftp) {
  const TFtpParams& par = task_.FtpPar;
  ftp.SetSecureTransfer(par.SecureMode);
  ftp.Host = par.Host;
  ftp.Port = static_cast<std::uint16_t>(par.Port);
  ftp.Username = par.Username;
  ftp.Passive = par.Passive;
  ftp.SetForceUtf8(par.ForceUtf8);
  ftp.UseHOST = par.UseHost;
  ftp.SetCaseMode(par.CaseMode);
  ftp.SetVerifyPeerMode(par.CertVerify);
  ftp.SetPeerFingerprint(par.Fingerprint);
  // The task's own server clock, else the one the server shows.
  if (par.UseTimeOffset) {
    ftp.SetTimeOffset(par.TimeOffset);
  } else {
    ftp.ClearTimeOffset();
  }
  ftp.TransferTimeout = kTransferTimeoutMs;
  const TFtpProxyParams& proxy = par.Proxy;
  // A task without proxy after one with a proxy connects directly.
  ftp.ProxySettings = FtpProxySettings();
  if (proxy.Mode != 0) {
    ftp.ProxySettings.ProxyType = static_cast<FtpProxyType>(proxy.Mode);
    ftp.ProxySettings.Host = proxy.Server;
    ftp.ProxySettings.Port = static_cast<std::uint16_t>(proxy.Port);
    ftp.ProxySettings.UserName = proxy.Username;
  }
}

void TRun::OpenConnections() {
  pool_ = std::make_unique<TUploadPool>(
      [this](TExtFtp& ftp, const TUploadJob& job) -> TUploadPool::TReport {
        TUploadOutcome outcome = UploadOn(ftp, job);
        return [this, job, outcome = std::move(outcome)] { Report(job.File, job.DestName, outcome); };
      });
  run_.parallel_.store(true, std::memory_order_release);
  const int count = std::min(task_.FtpPar.Connections, kMaxConnections);
  for (int number = 2; number <= count; ++number) {
    pool_->Open(NewConnection(number), [this, number](TExtFtp& ftp,
                                                     TUploadPool::TReport& report) {
      try {
        ftp.Connect();
        return true;
      } catch (const std::exception& e) {
        // A connection that a cancel ended is no news.
        if (pool_->Stopping()) return false;
        report = [this, number, why = FailedConnectReason(ftp, e)] {
          fe_.ConnectionNotOpened(number, why);
        };
        return false;
      }
    });
  }
}

std::unique_ptr<TExtFtp> TRun::NewConnection(int number) {
  std::unique_ptr<TExtFtp> ftp = run_.NewClient();
  ConfigureClient(*ftp);
  ftp->ShareLog(ftp_);
  ftp->SetLogConnection(number);
  ftp->Password = task_.FtpPar.Password;
  if (task_.FtpPar.Proxy.Mode != 0) ftp->ProxySettings.Password = task_.FtpPar.Proxy.Password;
  if (ftp_.UsingSFTP()) {
    // Only the server the first connection accepted, however it was accepted.
    ftp->SetVerifyPeerMode(2);
    ftp->SetPeerFingerprint(ftp_.CertInfo().Fingerprint);
  }
  // The server's clock as the first connection knows it.
  if (!ftp_.NeedsTimeOffset()) ftp->SetTimeOffset(ftp_.TimeOffset());
  return ftp;
}

void TRun::Queue(const TFileItem& file, const std::string& destName, bool checkTime) {
  // A later file of the same name is decided against this one, as a run of
  // one connection decides against the copy it left.
  wouldStore_[file.RemotePath] = GetFileUtcDateTime(file.SourcePath, true);
  pool_->Add({file, ftp_.CurrentDir(), destName, checkTime, GetFileSizeOf(file.SourcePath)});
  PumpConnections(std::chrono::milliseconds(0));
}

void TRun::PumpConnections(std::chrono::milliseconds wait) {
  if (!pool_->Stopping() && (run_.cancelUpload_.load() || fe_.Stopped())) pool_->Stop();
  pool_->Pump(wait);
}

bool TRun::Cancelled() {
  if (fe_.Stopped()) return true;
  return pool_ && (pool_->Stopping() || run_.cancelUpload_.load());
}

void TRun::FinishParallel() {
  pool_->Lend(ftp_);
  pool_->Close();
  for (;;) {
    if (!pool_->Stopping() && (run_.cancelUpload_.load() || fe_.Stopped())) pool_->Stop();
    if (!pool_->Pump(std::chrono::milliseconds(kPollIntervalMs))) break;
    fe_.ProcessMessages();
  }
  pool_.reset();
  run_.parallel_.store(false, std::memory_order_release);
}

bool TRun::Connect() {
  TFtpParams& par = task_.FtpPar;
  fe_.Connecting(GetFtpUrl(par, false));
  if (par.Proxy.Mode != 0) ftp_.ProxySettings.Password = par.Proxy.Password;
  ftp_.Password = par.Password;

  bool ok = true;
  bool connectFailed = false;
  // The client keeps the first error until it is read: one left over from
  // the previous task must not be reported as the reason for this one.
  (void)ftp_.IndyError();
  run_.connecting_.store(true, std::memory_order_release);
  if (fe_.CanConfirmCertificate())
    ftp_.SetOnConfirmCert([this](const TCerticateInfo& info) {
      if (!fe_.ConfirmCertificate(info)) return false;
      // Trusted for this task: later runs know the certificate by its fingerprint.
      TFtpParams& p = task_.FtpPar;
      p.Fingerprint = info.Fingerprint;
      if (p.CertVerify <= 0 || p.CertVerify == 2) p.CertVerify = 2;
      ftp_.SetVerifyPeerMode(p.CertVerify);
      ftp_.SetPeerFingerprint(p.Fingerprint);
      return true;
    });
  struct ConfirmReset {
    TExtFtp& ftp;
    ~ConfirmReset() { ftp.SetOnConfirmCert(nullptr); }
  } confirmReset{ftp_};
  try {
    ftp_.Connect();
  } catch (const std::exception& e) {
    ok = false;
    connectFailed = true;
    fe_.ConnectError(FailedConnectReason(ftp_, e));
  }
  fe_.ProcessMessages();
  run_.connecting_.store(false, std::memory_order_release);
  if (fe_.Stopped()) ok = false;

  if (ok && ftp_.Connected()) {
    if (dryRun_ && !EnterExistingDir(par.Directory)) {
      // A real run would create it: nothing there to list or compare.
      baseMissing_ = true;
    } else if (!dryRun_ && !ftp_.ForceDir(par.Directory)) {
      ok = false;
      fe_.TargetDirFailed(par.Directory);
    } else if (!ListFolder(!dryRun_ && ftp_.MadeDir())) {
      fe_.FileListFailed();
    }
    // "Only newer" compares remote times before anything is stored: a
    // server whose MDTM may answer in its local time shows its clock first.
    // That takes storing a file, which a dry run must not.
    if (task_.OvWrMode == 1) {
      if (dryRun_)
        clockChecked_ = !ftp_.NeedsTimeOffset();
      else
        ftp_.ProbeTimeOffset();
    }
  }
  if (connectFailed) fe_.ConnectFailed(par.Host);
  return ok;
}

void TRun::StartScan() {
  if (task_.SFiles.empty()) return;
  std::vector<TScanEntry> entries;
  entries.reserve(task_.SFiles.size());
  for (const std::string& entry : task_.SFiles)
    entries.push_back({JoinPath(task_.Source, EntryDirPart(entry)), EntryFilePart(entry)});
  // "Only newer" compares each file's time; a folder the server lacks (dry
  // run) needs none, which the scan cannot know yet.
  scan_ = std::make_unique<TLocalScan>(std::move(entries), task_.Exclude, task_.OvWrMode == 1);
}

bool TRun::ListFolder(bool madeNow) {
  // Mode "always" looks at no remote file: a folder made just now, empty
  // for certain, is not listed.
  if (task_.OvWrMode == 0 && madeNow) ftp_.AssumeEmptyListing();
  return ftp_.GetFileList();
}

bool TRun::CopyEntries() {
  for (std::size_t i = 0; i < task_.SFiles.size(); ++i) {
    if (Cancelled()) break;
    const std::string& entry = task_.SFiles[i];
    ReturnToBase();

    const bool renameEntry = i == 0 && task_.Rename && !task_.NewName.empty();
    // Directory parts keep their trailing "/".
    const std::string entryDir = EntryDirPart(entry);
    std::string subDir;
    std::string renamedTo;
    if (renameEntry) {
      subDir = ToForwardSlashes(EntryDirPart(task_.NewName));
      renamedTo = EntryFilePart(task_.NewName);
    } else if (!entryDir.empty()) {
      subDir = ToForwardSlashes(task_.Prefix + entryDir);
    }
    const std::string localDir = JoinPath(task_.Source, entryDir);

    bool dirMissing = baseMissing_;
    if (!subDir.empty() && !EnterEntryDir(subDir, dirMissing)) return false;

    // Read while the run connected, or else waited for here; the window
    // stays answering and a cancel ends the wait.
    const std::optional<TEntryScan> scan =
        scan_->Take(i, std::chrono::milliseconds(kPollIntervalMs), [this] {
          if (pool_) PumpConnections(std::chrono::milliseconds(0));
          fe_.ProcessMessages();
          return !Cancelled();
        });
    if (!scan) break;
    if (scan->Error != 0) {
      fe_.EntrySearchFailed(entry, scan->Error);
    } else {
      CopyFoundFiles(*scan, localDir, subDir, renameEntry ? &renamedTo : nullptr, dirMissing);
    }
    fe_.CountChanged(count_);
  }
  return true;
}

bool TRun::EnterEntryDir(const std::string& subDir, bool& dirMissing) {
  if (dryRun_) {
    dirMissing = baseMissing_ || !EnterExistingDir(subDir);
    if (!dirMissing) {
      ftp_.GetFileList();
    } else if (newDirs_.insert(subDir).second) {
      fe_.DirectoryWouldBeCreated(subDir);
    }
    return true;
  }
  if (ftp_.ForceDir(subDir)) {
    ListFolder(ftp_.MadeDir());
    return true;
  }
  fe_.SubDirFailed(subDir, task_.FtpPar.Host);
  return false;
}

void TRun::CopyFoundFiles(const TEntryScan& scan, const std::string& localDir,
                          const std::string& subDir, const std::string* renamedTo,
                          bool dirMissing) {
  struct Candidate {
    const std::string* name;
    std::string destName;
    double localTime = 0;
  };
  // A folder the server lacks needs no times: its files are new there.
  const bool timed = task_.OvWrMode == 1 && !dirMissing;
  std::vector<Candidate> candidates;
  candidates.reserve(scan.Found.size());
  for (std::size_t k = 0; k < scan.Found.size(); ++k) {
    const std::string& name = scan.Found[k];
    if (const std::string& mask = scan.ExcludedBy[k]; !mask.empty()) {
      fe_.FileExcluded({JoinPath(localDir, name), ToForwardSlashes(JoinPath(subDir, name)),
                        ToForwardSlashes(JoinPath(subDir, name))},
                       mask);
      continue;
    }
    candidates.push_back(
        {&name, renamedTo != nullptr ? *renamedTo : name, timed ? scan.Times[k] : 0});
  }
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (Cancelled()) break;
    if (task_.OvWrMode != 0 && task_.OvWrMode != 1 && !dirMissing &&
        i % kTimesAskedTogether == 0) {
      // Names the listing lacks are asked about in a few round trips.
      std::vector<std::string> names;
      for (std::size_t k = i; k < std::min(candidates.size(), i + kTimesAskedTogether); ++k) {
        names.push_back(candidates[k].destName);
      }
      ftp_.PrefetchPresence(names);
    }
    if (timed && i % kTimesAskedTogether == 0) {
      // The remote times of the next files are asked in a few round
      // trips, not one per file (servers without MLSD); in parts, so
      // that a cancel and the window are not kept waiting.
      std::vector<std::pair<std::string, double>> times;
      for (std::size_t k = i; k < std::min(candidates.size(), i + kTimesAskedTogether); ++k)
        times.emplace_back(candidates[k].destName, candidates[k].localTime);
      ftp_.PrefetchTimeStamps(times, kTimeStampDelta, true);
    }
    const Candidate& c = candidates[i];
    const std::string remotePath = ToForwardSlashes(JoinPath(subDir, c.destName));
    const TFileItem file{JoinPath(localDir, *c.name), remotePath,
                         renamedTo != nullptr ? *c.name + TranslateText(" to ") + c.destName
                                              : remotePath};
    Handle(file, c.destName, c.localTime, dirMissing, true);
  }
}

void TRun::CopyExtraFiles(const std::vector<std::string>& extraFiles) {
  if (extraFiles.empty()) return;
  ReturnToBase();
  for (const std::string& name : extraFiles) {
    if (Cancelled()) break;
    // A source folder without its trailing "/" would otherwise glue folder
    // and name together.
    const std::string path = IsFullPath(name) ? name : JoinPath(task_.Source, name);
    if (XlFileExists(path, true)) {
      const std::string destName = LocalFilePart(path);
      Handle({path, destName, destName}, destName, 0, baseMissing_, fe_.CheckTimeOfExtraFiles());
    } else {
      fe_.FileNotFound(path);
    }
  }
}

// Back in the base directory with its file list. Still there with a list
// that no upload has outdated (every upload marks it invalid), nothing needs
// to be sent: a large directory is then listed once, not once per entry.
void TRun::ReturnToBase() {
  // Dry run: the target directory does not exist, nothing was entered.
  if (baseMissing_) return;
  if (ftp_.CurrentDir() == baseDir_ && ftp_.ValidDirectoryListing()) return;
  if (ftp_.ChangeToDir(baseDir_)) ftp_.GetFileList();
}

bool TRun::EnterExistingDir(const std::string& dir) {
  if (dir.empty()) return true;
  // As ForceDir names it, without the folders it would make on the way.
  const bool entered = ftp_.ChangeToDir(ftp_.ModifyName(dir));
  // Failing to enter is the expected answer for a folder yet to be made.
  (void)ftp_.IndyError();
  return entered;
}

// A remote file is taken for absent only when the server says so; a file
// the server tells nothing about is left alone and reported.
TFileDecision TRun::Decide(const TFileItem& file, const std::string& destName, double localTime,
                           bool dirMissing) {
  fe_.FileFound(file.SourcePath);
  const auto stored = wouldStore_.find(file.RemotePath);
  const bool wouldBeStored = stored != wouldStore_.end();
  TFileDecision decision;
  if (!wouldBeStored && dirMissing) {
    decision.Upload = true;
    decision.Reason = TDecisionReason::drNew;
  } else if (task_.OvWrMode == 0) {
    decision.Upload = true;
    decision.Reason = TDecisionReason::drAlways;
  } else if (wouldBeStored) {
    // Against the copy an earlier file of this run left under the name.
    decision.RemoteTime = stored->second;
    if (task_.OvWrMode == 1) {
      decision.LocalTime = localTime != 0 ? localTime : GetFileUtcDateTime(file.SourcePath, true);
      const long long diffMs =
          std::llround((decision.RemoteTime - decision.LocalTime) * 86400000.0);
      const long long deltaMs = kTimeStampDelta * 1000LL;
      decision.Upload = diffMs < -deltaMs;
      decision.Reason = diffMs < -deltaMs  ? TDecisionReason::drNewer
                        : diffMs > deltaMs ? TDecisionReason::drRemoteNewer
                                           : TDecisionReason::drUpToDate;
    } else {
      decision.Reason = TDecisionReason::drExists;
    }
  } else if (task_.OvWrMode == 1) {
    DecideOnlyNewer(file, destName, localTime, decision);
  } else {
    DecideNever(destName, decision);
  }
  return decision;
}

void TRun::DecideOnlyNewer(const TFileItem& file, const std::string& destName, double localTime,
                           TFileDecision& decision) {
  // In UTC on both sides.
  decision.LocalTime = localTime != 0 ? localTime : GetFileUtcDateTime(file.SourcePath, true);
  const int compared = ftp_.CheckTimeStamp(destName, decision.LocalTime, kTimeStampDelta,
                                           decision.RemoteTime, true);
  decision.Upload = compared == 0 || compared == 1;
  switch (compared) {
    case 0:
      // Absent, or listed without a time.
      decision.Reason = ftp_.FileList().IndexOf(destName) >= 0 ? TDecisionReason::drNoRemoteTime
                                                               : TDecisionReason::drNew;
      break;
    case 1:
      decision.Reason = TDecisionReason::drNewer;
      break;
    case 2:
      decision.Reason = TDecisionReason::drUpToDate;
      break;
    case 3:
      decision.Reason = TDecisionReason::drRemoteNewer;
      break;
    default:
      decision.Reason = TDecisionReason::drUnknown;
      break;
  }
}

void TRun::DecideNever(const std::string& destName, TFileDecision& decision) {
  switch (ftp_.RemotePresence(destName)) {
    case TRemotePresence::rpAbsent:
      decision.Upload = true;
      decision.Reason = TDecisionReason::drNew;
      ForgetRemnant(destName);
      break;
    case TRemotePresence::rpPresent:
      // A cut-off copy must not pass for the file that "never" keeps.
      decision.Reason =
          IsRecordedRemnant(destName) ? TDecisionReason::drCutOff : TDecisionReason::drExists;
      break;
    case TRemotePresence::rpUnknown:
      decision.Reason = TDecisionReason::drUnknown;
      break;
  }
}

void TRun::Handle(const TFileItem& file, const std::string& destName, double localTime,
                  bool dirMissing, bool checkTime) {
  const TFileDecision decision = Decide(file, destName, localTime, dirMissing);
  if (decision.Reason == TDecisionReason::drUnknown) {
    fe_.FileLeftUndecided(file);
  } else if (decision.Reason == TDecisionReason::drCutOff) {
    fe_.FileLeftCutOff(file);
  } else if (!decision.Upload) {
    fe_.FileSkipped(file, decision);
  } else if (dryRun_) {
    ++count_;
    wouldStore_[file.RemotePath] =
        decision.LocalTime != 0 ? decision.LocalTime : GetFileUtcDateTime(file.SourcePath, true);
    fe_.FileWouldUpload(file, GetFileSizeOf(file.SourcePath), decision);
  } else if (pool_) {
    Queue(file, destName, checkTime);
  } else {
    fe_.FileStarted(file.Line);
    Upload(file, destName, checkTime);
  }
}

void TRun::Upload(const TFileItem& file, const std::string& destName, bool checkTime) {
  const std::string& sourcePath = file.SourcePath;
  const auto started = std::chrono::steady_clock::now();
  // The upload runs here, on the run's own thread: a small file costs no
  // hand-over to another thread and back. The client reports each block;
  // that is where progress is shown, events are pumped and a cancel is
  // taken up.
  const TFileProgressEvent progress = fe_.ProgressHandler();
  TMainThreadSync* const sync = fe_.Sync();
  const auto show = [&](std::int64_t count, bool speedLimit) {
    if (!progress) return;
    if (sync != nullptr)
      sync->Synchronize([&] { progress(acFtpWrite, count, speedLimit); });
    else
      progress(acFtpWrite, count, speedLimit);
  };
  auto pumped = started;
  ftp_.OnWork = [&](std::int64_t count) {
    show(count, true);
    if (const auto now = std::chrono::steady_clock::now();
        now - pumped >= std::chrono::milliseconds(kPollIntervalMs)) {
      pumped = now;
      fe_.ProcessMessages();
    }
    // Also when the cancel came while the transfer began and cleared the
    // client's abort flag.
    if (run_.cancelUpload_.load()) {
      ftp_.AbortTransfer();
      ftp_.Abort();
    }
  };
  struct TWorkReset {
    TExtFtp& ftp;
    ~TWorkReset() { ftp.OnWork = nullptr; }
  } workReset{ftp_};
  ftp_.ForgetStore();
  ftp_.SetValidDirectoryListing(false);
  run_.cancelUpload_.store(false);
  run_.uploading_.store(true);

  const TStoreResult stored = StoreLocalFile(ftp_, sourcePath, destName, [&](std::int64_t size) {
    run_.fileSize_.store(size, std::memory_order_release);
    fe_.ProcessMessages();
    show(-size, false);
    // Cancelled before anything was sent: the store does not begin.
    return !run_.cancelUpload_.load();
  });
  TUploadOutcome outcome = StoreOutcome(stored, started);
  run_.uploading_.store(false);
  // A store that a cancel broke off is reported as such, whatever the
  // client made of the abort; one that was done stays done.
  if (run_.cancelUpload_.load() && (outcome.Error != 0 || !ftp_.StoreOpened()))
    outcome.Error = ecUserBreak;
  if (outcome.Error != 0) outcome.Error |= eaCopy;
  AfterStore(ftp_, destName, checkTime, outcome);
  Report(file, destName, outcome);
}

TRun::TUploadOutcome TRun::StoreOutcome(const TStoreResult& stored,
                                        std::chrono::steady_clock::time_point started) {
  TUploadOutcome outcome;
  outcome.Error = stored.Error;
  outcome.Why = stored.Why;
  outcome.Bytes = stored.Size;
  outcome.SourceTime = stored.Time;
  outcome.Seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return outcome;
}

TRun::TUploadOutcome TRun::UploadOn(TExtFtp& ftp, const TUploadJob& job) {
  const auto started = std::chrono::steady_clock::now();
  ftp.ForgetStore();
  if (ftp.CurrentDir() != job.Dir && !ftp.ChangeToDir(job.Dir)) {
    TUploadOutcome outcome;
    outcome.Error = eaCopy | esError | ecFtpConnect;
    outcome.Why = ftp.IndyError();
    return outcome;
  }
  // No thread of its own: the connection's thread is the upload's.
  const TStoreResult stored = StoreLocalFile(ftp, job.File.SourcePath, job.DestName);
  TUploadOutcome outcome = StoreOutcome(stored, started);
  // A store that a cancel broke off is reported as such, whatever the
  // client made of the abort.
  if (stored.Error != 0)
    outcome.Error = (pool_->Stopping() ? static_cast<std::int32_t>(ecUserBreak) : stored.Error) | eaCopy;
  AfterStore(ftp, job.DestName, job.CheckTime, outcome);
  return outcome;
}

void TRun::AfterStore(TExtFtp& ftp, const std::string& destName,
                      bool checkTime, TUploadOutcome& outcome) {
  // Whatever the outcome, what was known about the remote file is old now:
  // a later file of the same name is decided against the server's new state.
  ftp.ForgetRemoteName(destName);
  if (outcome.Error != 0) {
    // Only a store that reached its data connection can have left a part;
    // one refused before keeps the remote file as it was.
    if (ftp.StoreOpened()) DisposeRemnant(ftp, destName, outcome);
    return;
  }
  if (NameAServerMayChange(ftp.ModifyName(destName)) && !ftp.StoredUnderName(destName)) {
    // Stored under another name: neither counted nor given a time, which
    // would land on whatever file has the changed name.
    outcome.StoredElsewhere = true;
    return;
  }
  // Before the time is set, the new file shows the server's clock.
  ftp.LearnTimeOffset(destName);
  // The time the file had when it was opened and read: one changed since
  // is not taken for the copy on the server. Its reply is read with the
  // next command's: one round trip less per file.
  outcome.TimeSet = ftp.SetTimeStampOfLocal(outcome.SourceTime, destName, checkTime, false);
  if (std::string why = ForgetRemnantIn(ftp, destName); !why.empty())
    outcome.RecordFailures.push_back(std::move(why));
  // Not held back for the next file's first command: there may be none
  // for a while.
  ftp.SendCommandsAhead();
}

void TRun::Report(const TFileItem& file, const std::string& destName,
                  const TUploadOutcome& outcome) {
  if (pool_) fe_.FileStarted(file.Line);
  if (outcome.Error != 0) {
    fe_.FileUploadFailed(file, static_cast<std::uint32_t>(outcome.Error));
    if (!outcome.Why.empty()) fe_.StatusLine("==> " + outcome.Why);
  } else if (outcome.StoredElsewhere) {
    fe_.FileStoredElsewhere(file, destName);
  } else {
    ++count_;
    fe_.FileUploaded(file, outcome.Bytes, outcome.Seconds, outcome.TimeSet);
  }
  switch (outcome.Remnant) {
    case TExtFtp::rmDeleted:
      fe_.StatusLine("==> " + SafeFormat(TranslateText("The incomplete copy of %s was deleted on "
                                                       "the server"),
                                         destName));
      break;
    case TExtFtp::rmDated:
      fe_.StatusLine("==> " + SafeFormat(TranslateText("The incomplete copy of %s is left on the "
                                                       "server, dated 1980-01-02 (not deleted: %s)"),
                                         destName, outcome.RemnantWhy));
      break;
    case TExtFtp::rmLeft:
      fe_.StatusLine("==> " + SafeFormat(TranslateText("An incomplete copy of %s may be left on "
                                                       "the server (%s)"),
                                         destName, outcome.RemnantWhy));
      break;
    case TExtFtp::rmNone:
      break;
  }
  for (const std::string& why : outcome.RecordFailures) fe_.RemnantRecordFailed(why);
}

void TRun::DisposeRemnant(TExtFtp& ftp, const std::string& destName, TUploadOutcome& outcome) {
  (void)ftp.IndyError();  // the reason of the failure is reported already
  outcome.Remnant = ftp.DisposeRemnant(destName);
  if (outcome.Remnant == TExtFtp::rmDated || outcome.Remnant == TExtFtp::rmLeft)
    outcome.RemnantWhy = ftp.IndyError();
  std::string why;
  if (outcome.Remnant == TExtFtp::rmDeleted || outcome.Remnant == TExtFtp::rmNone) {
    why = ForgetRemnantIn(ftp, destName);
  } else {
    // Left on the server: later runs in "never" must not take it for the file.
    const std::optional<std::int64_t> size = ftp.AskSize(destName);
    const std::lock_guard lock(remnantsMutex_);
    why = remnants_.Put({RemnantKey(ftp, destName), size.value_or(-1), std::time(nullptr)});
  }
  if (!why.empty()) outcome.RecordFailures.push_back(std::move(why));
}

TRemnantKey TRun::RemnantKey(const TExtFtp& ftp, const std::string& destName) const {
  const TFtpParams& par = task_.FtpPar;
  const std::string& dir = ftp.CurrentDir();
  return {par.Host, par.Port, par.Username,
          dir.empty() || dir.back() != '/' ? dir + "/" + destName : dir + destName};
}

bool TRun::IsRecordedRemnant(const std::string& destName) {
  std::optional<TRemnantEntry> entry;
  {
    const std::lock_guard lock(remnantsMutex_);
    entry = remnants_.Find(RemnantKey(ftp_, destName));
  }
  if (!entry) return false;
  // A copy whose size was never learnt, or that the server will not size
  // now, cannot be told from the cut-off one.
  if (entry->Size < 0) return true;
  const std::optional<std::int64_t> size = ftp_.AskSize(destName);
  if (!size || *size == entry->Size) return true;
  ForgetRemnant(destName);
  return false;
}

void TRun::ForgetRemnant(const std::string& destName) {
  if (const std::string why = ForgetRemnantIn(ftp_, destName); !why.empty())
    fe_.RemnantRecordFailed(why);
}

std::string TRun::ForgetRemnantIn(const TExtFtp& ftp, const std::string& destName) {
  // A dry run leaves the record as it is.
  if (dryRun_) return {};
  const std::lock_guard lock(remnantsMutex_);
  return remnants_.Remove(RemnantKey(ftp, destName));
}

void TRun::Close() {
  if (ftp_.Connected()) ftp_.Disconnect();
  fe_.Disconnected();
}

std::string SourceFolderProblem(const std::string& folder, int error) {
  if (folder.empty()) return "No source folder is set";
  return "Source folder not found: " + folder + " (" + SysErrorMessage(error) + ")";
}

int CheckSourceFolder(const std::string& folder) {
  if (folder.empty()) return ENOENT;
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return errno;
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

std::string ConnectFailureReason(const std::exception& error, const std::string& text,
                                 int connectTimeoutMs, int readTimeoutMs) {
  constexpr int kDefaultMs = 60000;
  const auto seconds = [](int ms) { return std::to_string((ms > 0 ? ms : kDefaultMs) / 1000); };
  if (const auto* refused = dynamic_cast<const FtpCommandRefused*>(&error)) {
    // 530 is the refused login; the server's own words follow.
    if (refused->Code() == 530 && PosNoCase("login incorrect", text) == 0)
      return "Login incorrect - " + text;
    return text;
  }
  if (dynamic_cast<const FtpReadTimeout*>(&error) != nullptr)
    return "No answer within " + seconds(readTimeoutMs) + " s - " + text;
  if (const auto* socket = dynamic_cast<const FtpSocketError*>(&error)) {
    if (socket->SysError() == ETIMEDOUT)
      return "No answer within " + seconds(connectTimeoutMs) + " s - " + text;
    if (socket->SysError() == ECONNREFUSED && PosNoCase("connection refused", text) == 0)
      return "Connection refused - " + text;
  }
  return text;
}

TTaskRun::TTaskRun() : ftp_(NewClient()) {}

TTaskRun::TTaskRun(const std::string& certFolder, const std::string& rootCertFile,
                   const std::string& certFile, const std::string& keyFile,
                   const std::string& sslPassword)
    : certFiles_(TCertFiles{certFolder, rootCertFile, certFile, keyFile, sslPassword}),
      ftp_(NewClient()) {}

std::unique_ptr<TExtFtp> TTaskRun::NewClient() const {
  if (!certFiles_) return std::make_unique<TExtFtp>();
  const TCertFiles& f = *certFiles_;
  return std::make_unique<TExtFtp>(f.folder, f.root, f.cert, f.key, f.password);
}

TTaskRun::~TTaskRun() = default;

std::uint32_t TTaskRun::Execute(TRunnerFrontEnd& frontEnd, TCopySettings& task,
                                const std::vector<std::string>& extraFiles) {
  // Long directory work of the client keeps the front end answering, for
  // this run only.
  ftp_->SetOnProcessEvents([&frontEnd] { frontEnd.ProcessMessages(); });
  // A cancel of an earlier run ends neither this one's connection nor its
  // uploads.
  ftp_->ClearInterrupt();
  cancelUpload_.store(false);
  struct TEventsReset {
    TExtFtp& ftp;
    ~TEventsReset() { ftp.SetOnProcessEvents(nullptr); }
  } reset{*ftp_};
  TRun run(frontEnd, *this, task);
  return run.Execute(extraFiles);
}

bool TTaskRun::Cancel() {
  if (uploading_.load() || parallel_.load()) {
    cancelUpload_.store(true);
    // The upload is driven by the run's thread, which may wait for the
    // server now: the client ends the transfer after its current block.
    if (uploading_.load()) {
      ftp_->AbortTransfer();
      ftp_->Abort();
    }
    return true;
  }
  if (Connecting()) {
    // Wakes the wait for the server at once; the run then ends.
    ftp_->Interrupt();
    return true;
  }
  return false;
}

}  // namespace tessary
