#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "environment/FileProgress.h"

namespace tessary {

class TCopySettings;
struct TCerticateInfo;
class TExtFtp;
struct TFtpParams;
struct TFtpProxyParams;
class TMainThreadSync;

// Why a found file is uploaded or not. A dry run decides exactly as a real
// run does; only the upload itself is left out.
enum class TDecisionReason {
  drAlways,        // overwrite mode "always"
  drNew,           // the server has no file of that name (or no such folder)
  drNoRemoteTime,  // "only newer": the server lists the file without a usable time
  drNewer,         // "only newer": the local file is newer
  drUpToDate,      // "only newer": both times agree within the tolerance
  drRemoteNewer,   // "only newer": the server's copy is newer
  drExists,        // "never": the server has the file
  drCutOff,        // "never": the server's copy is the cut-off one an earlier upload left
  drUnknown,       // the server tells neither whether it has the file nor its time
};

struct TFileDecision {
  bool Upload = false;
  TDecisionReason Reason = TDecisionReason::drUnknown;
  // UTC date-time values; both set when "only newer" compared them.
  double LocalTime = 0;
  double RemoteTime = 0;
};

// A stable word for the reason ("new", "up-to-date", ...).
std::string DecisionKeyword(const TFileDecision& decision);
// The reason as a person reads it: "new", "newer by 3 h 12 min",
// "up to date", "exists; never overwrite".
std::string DecisionText(const TFileDecision& decision);
// Why a file whose server copy is the cut-off one an earlier upload left
// (see TRemnantRecord) is not uploaded in "never", and what to do.
std::string CutOffCopyText();

// A time span in at most two units: "45 s", "12 min 5 s", "3 h 12 min", "2 d 4 h".
std::string SpanText(double seconds);

// One found file on its way through a run.
struct TFileItem {
  std::string SourcePath;  // the local file
  std::string RemotePath;  // below the target directory, "/"-separated
  std::string Line;        // the file as status lines name it
};

// Why the source folder cannot serve a run, in words: "No source folder
// is set" or "Source folder not found: <folder> (<system's reason>)".
std::string SourceFolderProblem(const std::string& folder, int error);

// Everything in which the windowed and the console runner differ: how they
// report, ask for passwords, drive the status window, pump events and learn
// of a cancel request. The task runner calls these in the order of its steps.
class TRunnerFrontEnd {
 public:
  virtual ~TRunnerFrontEnd() = default;

  // The run begins.
  virtual void TaskStarted(const TCopySettings& task) = 0;
  // Neither file entries nor extra files.
  virtual void NothingToCopy() = 0;
  virtual void NoHostOrUser() = 0;
  // The source folder that the task's entries (or relative extra files)
  // are read from is not set (folder empty, error 0) or cannot be used
  // (error: the system's error number); the run ends before connecting.
  virtual void SourceFolderFailed(const std::string& folder, int error) {
    StatusLine("=> " + SourceFolderProblem(folder, error));
  }
  // Sets the client's communication log up for this run.
  virtual void ConfigureLog(TExtFtp& ftp, const TCopySettings& task) = 0;
  // FtpPar.Password is empty: asks for it and stores what the user gave.
  // False stops the run before connecting.
  virtual bool AskPassword(TFtpParams& params) = 0;
  // The proxy password is empty: asks for it and stores what the user gave.
  virtual bool AskProxyPassword(TFtpProxyParams& proxy) = 0;
  // Connecting to url (the connection without its directory) begins.
  virtual void Connecting(const std::string& url) = 0;
  // The server's certificate is not accepted as it is (not trusted, or not
  // the one stored with the task): true trusts it for this task, which then
  // keeps its fingerprint. Asked during the connection attempt, and only of
  // a front end that has someone to ask.
  virtual bool CanConfirmCertificate() const { return false; }
  virtual bool ConfirmCertificate(const TCerticateInfo& /*info*/) { return false; }
  // The task asks for TLS "if available" and the session runs without it;
  // url is the connection as it is (ftp://).
  virtual void NotEncrypted(const std::string& /*url*/) {}
  // The connection attempt raised; error is the client's error text.
  virtual void ConnectError(const std::string& error) = 0;
  // The connection failed (after ConnectError).
  virtual void ConnectFailed(const std::string& host) = 0;
  // The target directory can be neither entered nor created.
  virtual void TargetDirFailed(const std::string& directory) = 0;
  // The listing of the target directory cannot be read.
  virtual void FileListFailed() = 0;
  // The run ends before copying (password refused, connection or directory
  // failure, cancel); called after the client was disconnected.
  virtual void RunFailed(const std::string& host) = 0;

  // Copy phase: reports the target directory and the source.
  virtual void CopyStarted(const TCopySettings& task, const std::string& url) = 0;
  // A remote subdirectory cannot be created; the run ends.
  virtual void SubDirFailed(const std::string& subDir, const std::string& host) = 0;
  // A line beginning with "==> " (failed search or upload).
  virtual void StatusLine(const std::string& line) = 0;
  // Before the decision about a found file.
  virtual void FileFound(const std::string& /*sourcePath*/) {}
  // An upload begins; line names the file.
  virtual void FileStarted(const std::string& line) = 0;
  // A found file is not uploaded ("never", "only newer") because the server
  // tells neither whether it has the file nor how old its copy is; line
  // names the file as FileStarted would. The file counts as failed.
  virtual void FileUndecided(const std::string& line) {
    StatusLine("==> Not uploaded, the server does not say whether it has " + line);
  }
  // "Never": the server holds the cut-off copy that an earlier cancelled or
  // failed upload of this name left and could not delete; line names the
  // file as FileStarted would. The file counts as failed.
  virtual void FileCutOff(const std::string& line) {
    StatusLine("==> " + line + ": " + CutOffCopyText());
  }
  // The record of cut-off copies could not be written; why says why.
  virtual void RemnantRecordFailed(const std::string& why) {
    StatusLine("==> The record of cut-off copies cannot be written: " + why);
  }
  // The server took the upload, but the name does not exist afterwards: it
  // stored the file under a changed name. The file counts as failed.
  virtual void NameChangedByServer(const std::string& name) {
    StatusLine("==> The server changed the name, the file is not where expected: \"" + name +
               "\"");
  }
  // An extra file does not exist.
  virtual void FileNotFound(const std::string& path) = 0;
  // A further connection of a run through several (number 2 and up) could
  // not be opened; the run goes on through the others.
  virtual void ConnectionNotOpened(int number, const std::string& why);

  // The hooks below carry each file's fate with its paths; by default they
  // report as the lines above do.
  // A file entry found nothing (error: the errno of the search).
  virtual void EntrySearchFailed(const std::string& /*entry*/, int error);
  // The server left the file undecided (see FileUndecided).
  virtual void FileLeftUndecided(const TFileItem& file) { FileUndecided(file.Line); }
  // The server holds a cut-off copy (see FileCutOff).
  virtual void FileLeftCutOff(const TFileItem& file) { FileCutOff(file.Line); }
  // The upload failed with the error word.
  virtual void FileUploadFailed(const TFileItem& file, std::uint32_t error);
  // Stored under a changed name (see NameChangedByServer); name as sent.
  virtual void FileStoredElsewhere(const TFileItem& /*file*/, const std::string& name) {
    NameChangedByServer(name);
  }
  // Uploaded: bytes in seconds; timeSet: the command that dates the remote
  // copy like the local one was sent.
  virtual void FileUploaded(const TFileItem& /*file*/, std::int64_t /*bytes*/,
                            double /*seconds*/, bool /*timeSet*/) {}
  // Not uploaded by the overwrite mode's decision.
  virtual void FileSkipped(const TFileItem& /*file*/, const TFileDecision& /*decision*/) {}
  // Matches the exclusion mask.
  virtual void FileExcluded(const TFileItem& /*file*/, const std::string& /*mask*/) {}

  // A dry run connects, lists and decides as a real run does but changes
  // nothing on the server: no upload, no folder, no time stamp, no delete.
  virtual bool DryRun() const { return false; }
  // Dry run, after connecting: clockChecked is false when "only newer" would
  // have to learn the server's clock by storing a file, and the server's
  // times are then taken for UTC.
  virtual void DryRunStarted(bool /*clockChecked*/) {}
  // Dry run: a remote folder (below the login directory for the target
  // directory, else below the target directory, with a trailing "/") that a
  // real run would create. Its files are decided as absent.
  virtual void DirectoryWouldBeCreated(const std::string& /*directory*/) {}
  // Dry run: the file would be uploaded (bytes: its size now).
  virtual void FileWouldUpload(const TFileItem& /*file*/, std::int64_t /*bytes*/,
                               const TFileDecision& /*decision*/) {}
  // After each file entry and at the end of the copy phase.
  virtual void CountChanged(std::uint32_t /*count*/) {}
  // End of the copy phase (not reached when a subdirectory failed).
  virtual void CopyFinished(std::uint32_t count) = 0;
  // The client was disconnected at the end of the run.
  virtual void Disconnected() = 0;

  // Called while the runner waits (at most every poll interval).
  virtual void ProcessMessages() {}
  // True once the user asked to stop.
  virtual bool Stopped() { return false; }
  // Progress handler of the uploads (called on the run's thread); empty for none.
  virtual TFileProgressEvent ProgressHandler() { return {}; }
  // Carries progress events to the main thread; null for none.
  virtual TMainThreadSync* Sync() { return nullptr; }
  // Whether extra files get the future-time check when stamped.
  virtual bool CheckTimeOfExtraFiles() const = 0;
};

// 0 when folder is an existing folder, else the error number (ENOENT for
// an empty name).
int CheckSourceFolder(const std::string& folder);

// The reason of a failed connection attempt as the user reads it: text,
// the client's report of error, named as a refused login (with the
// server's words), a refused connection or a server that did not answer
// within the time-out. connectTimeoutMs and readTimeoutMs: the client's
// time-outs (0: 60 s).
std::string ConnectFailureReason(const std::exception& error, const std::string& text,
                                 int connectTimeoutMs, int readTimeoutMs);

// Constants of the runner.
inline constexpr int kPollIntervalMs = 10;
inline constexpr int kTransferTimeoutMs = 60000;
inline constexpr std::uint32_t kUploadBufferSize = 0x40000;
inline constexpr int kTimeStampDelta = 2;

}  // namespace tessary
