#pragma once

// TExtFtp: the FTP client both programs use. It adds to the FTP client
// component: TLS availability from certificate files, a task's connection
// parameters, the control-channel encoding, connecting with repeated attempts
// and an optional certificate check, recovery after lost connections, remote
// names and directories, listings with sizes and time stamps, and stream
// transfers that report error words.
//
// Remote operations never raise for server refusals or lost connections: they
// answer Booleans, counts or error words and keep the first error text in
// IndyError until it is read. Only FtpChangeDir raises (the component's
// exception family). One thread drives an object at a time; AbortTransfer and
// Connected may be called from another thread while a transfer runs.

#include <atomic>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "environment/ErrorWords.h"
#include "environment/FileProgress.h"
#include "environment/StrUtils.h"
#include "ftp/FtpClient.h"

namespace tessary {

struct TFtpParams;
class FtpLogFile;

// Control-channel text encoding.
enum TFtpEncoding { feASCII, fe8Bit, feUtf8 };

// The server certificate as the last TLS handshake presented it.
struct TCerticateInfo {
  std::int32_t Version = 0;
  std::int32_t SerialNumber = 0;
  std::string Server;
  std::string Issuer;
  std::string Fingerprint;  // SHA-256, upper-case hex pairs joined by ":"
  double ValidUntil = 0;    // date-time value
  std::string Subject;
  std::string Md5Fingerprint;  // the form older settings files hold
  double ValidFrom = 0;        // date-time value
  bool Trusted = false;        // the library trusts it (chain, host name, validity)
  std::string Problem;         // why it is not accepted as it is; empty when it is

  // Numbers 0, texts empty, ValidUntil the current time.
  void Clear();
};

// Supplies the password of the client key file.
using TGetPassword = std::function<void(std::string& password)>;
// Approves a server certificate (true accepts it).
using TConfirmPeerCert = std::function<bool(const TCerticateInfo& info)>;
// Lets the user interface handle pending events during long directory walks.
using TProcessEvents = std::function<void()>;

// One remote entry of a listing.
class TFtpFileInfo {
 public:
  TFtpFileInfo(std::string AFilename, std::int64_t ASize, double AMd, double AMdG)
      : FFileName(std::move(AFilename)), FSize(ASize), FModifiedDate(AMd), FModifiedDateGMT(AMdG) {}

  std::string FFileName;    // the name exactly as the server listed it
  std::int64_t FSize;       // size in bytes as listed
  double FModifiedDate;     // local modification time (date-time value)
  double FModifiedDateGMT;  // UTC modification time (date-time value)
  // For plain files from a listing: the time in the listing's own clock and
  // its precision in seconds (see FtpListItem); 0 otherwise.
  double FListedTime = 0;
  int FTimePrecision = 0;
};

// Entries of a listing in listing order, each with its name mapped back
// (RetrieveName). The list shares the listing it was made from (the entries
// are not copied: a listing may hold millions) and keeps positions and hash
// indexes by name beside it. Lookups are case-sensitive and find the first
// entry of a name; a task looks up every local file in the list.
class TFtpInfoList {
 public:
  using TMapName = std::function<std::string(const std::string& listedName)>;

  TFtpInfoList() = default;
  TFtpInfoList(const TFtpInfoList&) = delete;
  TFtpInfoList& operator=(const TFtpInfoList&) = delete;
  virtual ~TFtpInfoList() = default;

  int Count() const { return static_cast<int>(rows_.size()); }
  // The name mapped back.
  std::string Strings(int index) const;
  // The entry as listed. A link's or other entry's listed time is left out
  // (FListedTime, FTimePrecision 0): MDTM answers with its target's.
  TFtpFileInfo Objects(int index) const;
  // Position of the first entry with this (mapped back) name, -1 when absent.
  int IndexOf(const std::string& name) const;
  // Position of the first entry the server listed under exactly this name
  // (FFileName), -1 when absent.
  int IndexOfListedName(const std::string& listedName) const;
  // Replaces the entries with those of `listing` at which `keep` is true,
  // their names mapped back by `mapName`.
  void Assign(std::shared_ptr<const FtpListing> listing,
              const std::function<bool(std::size_t)>& keep, const TMapName& mapName);
  void Clear();

 private:
  std::string_view ListedName(std::size_t index) const { return listing_->Name(rows_[index]); }
  std::string_view MappedName(std::size_t index) const;

  std::shared_ptr<const FtpListing> listing_;
  std::vector<std::uint32_t> rows_;  // positions in listing_
  // The positions (in this list, ascending) whose mapped-back name differs
  // from the listed one, with that name; byName_ is kept only when there are any.
  std::vector<std::pair<std::uint32_t, std::string>> mapped_;
  NameIndex byListedName_;
  NameIndex byName_;
};

// Entries that are not directories (files, links, anything else).
class TFileList : public TFtpInfoList {};
// Directory entries other than "." and "..".
class TDirectoryList : public TFtpInfoList {};

// The directory a CWD reply line names: a double-quoted path (doubled quotes
// inside stand for one), else the text from the first "/" on; empty when the
// line names none.
std::string DirFromChangeReply(const std::string& line);
// The path a MKD reply line names: the line up to its last double quote,
// unquoted when it begins with one; empty when the line holds no quote.
std::string PathFromMakeDirReply(const std::string& line);

// Byte length of the part of `path` that is the directory `dir` (compared
// ignoring case), which must end at a path component boundary; npos when
// `path` does not lie in `dir`.
std::size_t PathPrefixNoCase(const std::string& path, const std::string& dir);

// Whether a remote file exists, as far as the server lets the client know.
enum class TRemotePresence { rpAbsent, rpPresent, rpUnknown };

class TExtFtp : public FtpClient {
 public:
  // CheckTimeStamp's answer when the server tells neither whether the file
  // exists nor how old it is.
  static constexpr int kRemoteTimeUnknown = -1;
  // A recovering operation gives up after this many reconnect rounds and
  // fails with its first error, so a server that accepts connections but
  // breaks every command cannot keep it busy forever.
  static constexpr int kMaxReconnectRounds = 5;
  // Pause before every reconnect and between connection attempts.
  static constexpr int kRetryDelayMs = 200;
  // A recovering operation also gives up once its tries, reconnects
  // included, have waited this many times in silence (see Silences): a
  // server that stops reading an upload must not hold one file for hours.
  static constexpr unsigned kMaxSilences = 2;

  // No TLS.
  TExtFtp();
  // TLS is available when the TLS library works and the files named load
  // (CheckTlsAvailability). Names that are not absolute lie in Path (a
  // folder with a trailing "/"). Without Root the system's trusted CAs are
  // used; the client certificate is presented only when Cert and Key are
  // both given. Pwd is the password of the key file.
  TExtFtp(const std::string& Path, const std::string& Root, const std::string& Cert,
          const std::string& Key, const std::string& Pwd);
  ~TExtFtp() override;

  // --- Connecting, login and recovery ---------------------------------------

  // Applies a task's connection parameters (not its directory, password or proxy).
  void SetParams(const TFtpParams& params);
  // 0 or less: no TLS; 1: explicit TLS if offered; 2: TLS required;
  // 3 or more: implicit TLS. Without TLS, modes 2 and 3 make Connect fail
  // before anything is sent.
  void SetSecureTransfer(int mode);
  int SecureTransfer() const { return fSecureMode; }

  // Connects and logs in; raises the component's exceptions (the message is
  // recorded in IndyError too). Refuses at once, before anything is sent,
  // when the secure mode requires TLS that is not available.
  // The server's certificate is decided right after the TLS handshake, before
  // USER: with VerifyPeerMode 2 it must be the one PeerFingerprint names
  // (SHA-256, or MD5 of older settings); with another positive mode
  // OnConfirmCert must accept it; with 0 the library must trust it, or
  // OnConfirmCert accept it. A refusal raises FtpCertificateRefused whose
  // message gives the reason, the SHA-256 fingerprint and how to trust it.
  // A certificate accepted through OnConfirmCert holds for the reconnects of
  // this run.
  void Connect();
  // Connection attempts 200 ms apart (at least one), UTF-8 forcing and the
  // login directory. Only with Verify may OnConfirmCert be asked (recovery
  // runs on the upload thread), and a positive VerifyPeerMode then needs a
  // TLS connection. False on failure.
  bool DoConnect(int NRepeat, bool Verify);
  // With Check, a live connection passes at once. Otherwise reconnects (three
  // attempts), returns into Dir and, with UpdateList, rereads the file list.
  bool ReConnect(const std::string& Dir, bool Check, bool UpdateList);
  // The first half of a reconnect: a new connection and login (three
  // attempts), handing back the commands whose replies the old one took.
  bool ConnectAfresh(std::vector<FtpCommandAhead>& Unanswered);
  // The second half: enters Dir (raising when it cannot) and sends the
  // unanswered commands again there.
  void ReenterDir(const std::string& Dir, std::vector<FtpCommandAhead>& Unanswered);
  // Sends commands whose replies were lost again, one at a time.
  void SendAgain(std::vector<FtpCommandAhead>& commands);
  // Asks the component; false when that fails.
  bool Connected() override;

  void ForceEncoding(TFtpEncoding Value, bool UseOpts);
  TFtpEncoding Encoding();
  void SetEncoding(TFtpEncoding Value);

  // Reading returns "Reported error: ..." (or the last response) and clears
  // the stored error; writing keeps only the first error since the last read.
  std::string IndyError();
  void SetIndyError(const std::string& text);
  // Logs the stored error as IndyError words it, leaving it stored.
  void LogReportedError();
  std::string LastResponseString() const;
  int LastResponseCode() const;
  // "ftp://host:port", or "ftps://..." while the connection uses TLS; IPv6
  // hosts in brackets.
  std::string ServerName() const;

  bool CanUseTls() const { return fTLS; }
  // Why TLS cannot be used; empty when it can.
  const std::string& TlsProblem() const { return fTlsProblem; }
  TTextChange CaseMode() const { return CMode; }
  void SetCaseMode(TTextChange mode) { CMode = mode; }
  // The server's feature lines as comma text.
  std::string CapabilitiesString() const;
  const TCerticateInfo& CertInfo() const { return fCertInfo; }
  const std::string& ChangeDirResponse() const { return FChangeDirResponse; }
  const std::string& CurrentDir() const { return fCurrentDir; }
  TFileList& FileList() { return *FList; }
  const std::string& Fingerprint() const { return fFingerPrint; }
  bool ForceUtf8() const { return fForceUtf8; }
  void SetForceUtf8(bool value) { fForceUtf8 = value; }
  bool UseIPv6() const { return fUseIPv6; }
  void SetUseIPv6(bool value);
  bool UseOpts() const { return fUseOpts; }
  void SetUseOpts(bool value) { fUseOpts = value; }
  bool UseExts() const { return fUseExts; }
  void SetUseExts(bool value) { fUseExts = value; }
  const std::string& PeerFingerprint() const { return fPeerFingerprint; }
  void SetPeerFingerprint(const std::string& value) { fPeerFingerprint = value; }
  // The login directory: the working directory right after connecting.
  const std::string& RemoteDir() const { return fDir; }
  const std::string& ReplaceChars() const { return fRepl; }
  void SetReplaceChars(const std::string& value) { fRepl = value; }
  const std::string& TempDir() const { return fTmpDir; }
  // Stored with a trailing "/"; empty stays empty.
  void SetTempDir(const std::string& value);
  // The clock of the server's MDTM answers and time settings, in minutes
  // east of UTC: the offset set by hand, else the one learnt from a file
  // this client stored (see LearnTimeOffset), else 0 (UTC, as RFC 3659 has
  // it). Every MDTM answer becomes UTC, and every time sent leaves UTC, by
  // this offset, in one place each.
  int TimeOffset() const;
  // A fixed offset (the task's own): nothing is learnt while it is set.
  void SetTimeOffset(int minutes) { fFixedTimeOffset = minutes; }
  // Back to learning the offset from the server.
  void ClearTimeOffset() { fFixedTimeOffset.reset(); }
  // Whether the offset still has to be learnt: none was set by hand or
  // learnt from this server, and the server does not vouch for UTC (MFMT,
  // or the feature "MDTM YYYYMMDDHHMMSS[+-TZ]").
  bool NeedsTimeOffset() const;
  // Learns the offset from the file FName that the last Flush stored here,
  // before its time is set: its MDTM time against this machine's clock at
  // the end of the store, in whole quarter hours. Logs what was found. Does
  // nothing when NeedsTimeOffset is false. True when an offset was learnt.
  bool LearnTimeOffset(const std::string& FName);
  // Learns the offset ahead of any comparison when it is needed: stores an
  // empty file of a reserved name, asks its time and deletes it again.
  bool ProbeTimeOffset();
  void SetUseKeepAlive(bool value) { fUseKeepAlive = value; }
  bool UseQuotes() const { return fQuotes; }
  void SetUseQuotes(bool value) { fQuotes = value; }
  bool ValidDirectoryListing() const { return fValidDirectoryListing; }
  void SetValidDirectoryListing(bool value) { fValidDirectoryListing = value; }
  // 0 none, 2 compare with PeerFingerprint, other positive values ask OnConfirmCert.
  int VerifyPeerMode() const { return fVerifyPeerMode; }
  void SetVerifyPeerMode(int value) { fVerifyPeerMode = value; }
  const TGetPassword& OnSSLPassword() const { return fGetSSLPassword; }
  void SetOnSSLPassword(TGetPassword callback) { fGetSSLPassword = std::move(callback); }
  const TConfirmPeerCert& OnConfirmCert() const { return fConfirmCert; }
  void SetOnConfirmCert(TConfirmPeerCert callback) { fConfirmCert = std::move(callback); }
  // Unset in the console; the windowed program pumps its event loop here.
  void SetOnProcessEvents(TProcessEvents callback) { fProcessEvents = std::move(callback); }

  // Communication log.
  std::string Logname() const;
  void SetLogname(const std::string& name);
  void SetWriteLogFile(bool active);
  // Switches the log off, names it `fileName`, makes its folder when missing
  // and switches it on. Returns "" when it is open, else why not (one line);
  // the log is then off and the connection goes on without it.
  std::string OpenLog(const std::string& fileName);
  // Marks every line of the communication log with the connection's number
  // ("[2] "); 0: no mark.
  void SetLogConnection(int number);
  // Writes the communication log (when main's is on) into the file main's
  // log holds open; main outlives this client's connection.
  void ShareLog(TExtFtp& main);

  // --- Remote names and directories ------------------------------------------

  // Local name to remote name: ReplaceChars percent-encoded, then CaseMode.
  std::string ModifyName(const std::string& FName) const;
  // Remote name to local name: percent codes decoded when ReplaceChars is set.
  std::string RetrieveName(const std::string& FName) const;
  // Encloses a name with a blank in double quotes when UseQuotes is on.
  std::string MakeQuotedPath(const std::string& s) const;

  // Raises the component's exception on failure.
  void FtpChangeDir(const std::string& DName);
  bool ChangeOneDirUp();
  // Enters an existing directory, recovering from lost connections.
  bool ChangeToDir(const std::string& DName);
  // 0 entered, 1 created and entered, -1 failed.
  int ChangeToNewDir(const std::string& DName);
  // Enters DName, creating missing levels; DCount counts the levels entered
  // below the start (0 for an absolute path).
  bool ForceDir(const std::string& DName);
  // The last ForceDir made the folder it entered: it holds nothing yet.
  bool MadeDir() const { return fMadeDir; }
  // Takes the current folder's listing for an empty one without asking
  // the server (a folder this connection has just made).
  void AssumeEmptyListing();
  // Leaves the levels the last ForceDir entered.
  bool ForceDirUp();
  bool SetRemoteDir(const std::string& Dir);
  // PWD, recovering from lost connections.
  bool ReadCurrentDir(std::string& Dir);
  // PWD, recovering from lost connections and time-outs and rereading the
  // file list after a reconnect; empty when that fails.
  std::string GetCurrentDir();
  bool DeleteDir(const std::string& DName);
  bool DeleteEmptyDirs(const std::string& DName, bool DelRoot, int& DCount,
                       const TStatusEvent& WasCanceled);
  bool DeleteTree(const std::string& DName, bool DelRoot, int& FCount);
  int DirFiles(const std::string& DName);
  bool GetDirList(TDirectoryList* DirList);
  bool FtpDirExists(const std::string& DName);
  int DirLevels() const { return DCount; }

  // --- Listings, sizes and time stamps ---------------------------------------

  bool GetFileList(TFileList* FileList);
  // The file list of the current directory. Read again only when the
  // listing is no longer valid: a run looks up thousands of names in it.
  bool GetFileList() { return GetFileList(FList.get()); }
  // Lookups by name (FtpFileExists, FtpDirExists, GetSize, GetTimeStamp)
  // compare the name as it would be sent (ModifyName) with the name as the
  // server listed it, so names with replaced characters are found too.
  bool FtpFileExists(const std::string& FName);
  // Whether FName exists in the current directory. A name in the file list
  // exists. A name the list lacks (the server may have cut the listing
  // short, hidden dot files or refused the listing), or one written since
  // the list was read, is asked directly: MDTM, or SIZE where the server has
  // no MDTM. Only a 550 to these proves that the file is absent; any other
  // answer leaves it unknown.
  TRemotePresence RemotePresence(const std::string& FName);
  // FName was written (or may have been) since the file list was read: its
  // listed entry and any answer asked ahead about it no longer hold, and
  // the next question about it goes to the server.
  void ForgetRemoteName(const std::string& FName);
  // After a store of FName: whether a file of exactly that name exists. Some
  // servers change names (pure-ftpd trims blanks at either end), and then
  // answer SIZE and MDTM for the changed name too; an MLSD listing names
  // files exactly, so where the server offers one, a fresh listing decides.
  bool StoredUnderName(const std::string& FName);
  // Whether the last file list read is all the server has: false when the
  // server cut it short or it could not be read.
  bool FileListComplete() const { return fListUsable && fListComplete; }
  std::int64_t GetSize(const TFileList* FileList, const std::string& FName) const;
  std::int64_t GetSize(const std::string& FName) const { return GetSize(FList.get(), FName); }
  // True when the listed size of FName differs from ASize.
  bool CheckSize(const std::string& FName, std::int64_t ASize) const;
  // "MDTM" for an already mapped and quoted name; 0 when not available.
  double GetModTime(const std::string& AFileName, bool AsGMT);
  // The time of an MDTM reply (UTC, 0 when none) as GetModTime answers it.
  double ModTimeFromUtc(double utc, bool AsGMT) const;
  double GetTimeStamp(const TFileList* FileList, const std::string& FName, bool AsGMT);
  double GetTimeStamp(const std::string& FName, bool AsGMT) {
    return GetTimeStamp(FList.get(), FName, AsGMT);
  }
  // 0 no usable remote time (or no such file), 1 remote older than
  // tm - Delta seconds, 2 equal within Delta, 3 remote newer than tm + Delta,
  // kRemoteTimeUnknown when a file the list lacks is neither proven absent
  // nor given a time by the server. A name missing from the list is asked
  // directly (see RemotePresence). A LIST time is exact to the minute or the
  // day only, and in the server's clock; once MDTM answers have shown how
  // that clock stands to UTC, a listed time that lies beyond the tolerance
  // by more than its precision and two hours (for summer time) decides
  // without MDTM, with the same result.
  int CheckTimeStamp(const std::string& FName, double tm, int Delta, double& fdt, bool AsGMT);
  int CheckTimeStamp(const std::string& FName, double tm, int Delta, bool AsGMT);
  // Let LIST times decide a comparison where they can alone (see
  // CheckTimeStamp); off, every LIST-only time is asked with MDTM.
  bool UseListedTimes = true;
  // Asks ahead, in batches of commands sent together, what CheckTimeStamp
  // will need for files of the current directory (local names with their
  // local times): the MDTM of listed files whose listed times do not decide
  // (servers without MLSD), and MDTM or SIZE of names the list lacks.
  // CheckTimeStamp takes the answers from here, each once.
  void PrefetchTimeStamps(const std::vector<std::pair<std::string, double>>& Files, int Delta,
                          bool AsGMT);
  // The same for RemotePresence: asks about the names the list lacks.
  void PrefetchPresence(const std::vector<std::string>& Names);
  // Local listed time as a Windows file time, no zone change.
  std::int64_t GetLocalFileTime(const TFileList* FileList, const std::string& FName);
  std::int64_t GetLocalFileTime(const std::string& FName) {
    return GetLocalFileTime(FList.get(), FName);
  }
  // With WaitForReply false the command goes ahead of the next one's reply
  // (pipelining): true then means sent, and a refusal is recorded in
  // IndyError when its reply is read.
  bool SetTimeStamp(const std::string& FName, double ATime, bool UseGMT, bool WaitForReply = true);
  bool SetTimeStampFromFile(const std::string& ASourceFile, const std::string& FName,
                            bool CheckTime, bool WaitForReply = true);
  // The same with the local file's time (UTC) already read.
  bool SetTimeStampOfLocal(double LocalUtc, const std::string& FName, bool CheckTime,
                           bool WaitForReply = true);
  // Sends what was sent ahead and still held back (see SendHeldCommands);
  // false when the connection is gone (the commands are then sent again by
  // the next reconnect).
  bool SendCommandsAhead();
  // Reads the replies to every command sent ahead; commands whose replies a
  // lost connection took are sent again after reconnecting. False when that
  // fails.
  bool FinishCommandsAhead();
  bool DeleteFile(const std::string& FName, bool InitListing);
  // 0 not present, 1 deleted, -1 failed.
  int DeleteExistingFile(const std::string& FName);
  // 0 failed, 1 deleted, 2 not present.
  int DeleteSubDirFile(const std::string& ADir, const std::string& FName);
  // Number of names in the file list that match AMask.
  int DeleteMatchingFiles(const std::string& AMask);
  bool RenameFile(const std::string& OldName, const std::string& NewName, bool InitListing);

  // --- Stream transfers (error words) ------------------------------------------

  // Stores ASource as ADestFile ("STOR" from the start, or "APPE" from the
  // stream's position), reconnecting between attempts.
  TErrorWord Flush(std::istream& ASource, const std::string& ADestFile, bool AAppend);
  // Reads ASourceFile into ADest; on success ADest is at its start.
  // A retry writes again from where the first attempt began, so the bytes
  // of a broken attempt never stay in front of the complete copy.
  TErrorWord Fill(const std::string& ASourceFile, std::iostream& ADest);
  TErrorWord CopyFile(const std::string& ASourceFile, const std::string& ADestFile);
  // Stops the retries of the running transfer after its current attempt.
  void AbortTransfer() { fAborted = true; }
  // What is left of a store that did not complete.
  enum TRemnant {
    rmNone,     // nothing of that name on the server
    rmDeleted,  // deleted
    rmDated,    // the server refused to delete it: dated kRemnantTime instead
    rmLeft,     // neither: it may be there as it is (IndyError says why)
  };
  // A time older than any file a run uploads: "only newer" replaces a
  // remnant dated so.
  static constexpr double kRemnantTime = 29222.0;  // 1980-01-02 00:00 UTC
  // Deletes the cut-off copy of FName a cancelled or failed store left in
  // the current directory, or dates it kRemnantTime where that is refused,
  // reconnecting first when the connection was lost.
  TRemnant DisposeRemnant(const std::string& FName);
  // The size of FName in the current directory as SIZE answers it; none
  // when the server does not tell (no such file, SIZE refused, the
  // connection lost).
  std::optional<std::int64_t> AskSize(const std::string& FName);
  // A Flush since ForgetStore got as far as sending data: a failed one may
  // have left part of its file on the server.
  bool StoreOpened() const { return fStoreOpened; }
  void ForgetStore() { fStoreOpened = false; }

 protected:
  void DoAfterLogin() override;
  // Records the certificate (Fingerprint, CertInfo) and decides (see Connect).
  bool CheckPeerCertificate(const TlsPeerCertificate& peer) override;

 private:
  // Key password asked by the TLS layer.
  std::string SSLGetPassword();
  TExtFtp(bool WithTls, const std::string& Path, const std::string& Root, const std::string& Cert,
          const std::string& Key, const std::string& Pwd);
  void ConnectAndLogin();
  bool Accept(const FtpCertificateInfo& cert);
  std::string ServerNameWith(const std::string& scheme) const;
  void CreateIOHandler();
  bool EnsureListing();
  // The folder the reply to the last CWD named, if it succeeded and named one.
  std::string DirNamedByChange() const;
  // Enters DName (nothing to do when empty) for a tree walk; on failure
  // records the error, goes back where it was and answers false.
  bool EnterWalkDir(const std::string& DName);
  // How a recovering operation ended: no failure (success), or the kind of
  // failure that ended it, and whether a reconnect failed on the way.
  struct TOutcome {
    std::optional<FtpFailure> Failure;
    bool ReconnectFailed = false;
    bool Ok() const { return !Failure; }
  };
  // The recovery pattern, once for every remote operation: runs Op; after a
  // failure whose kind is in Recoverable (FtpFailureBit values) records it,
  // logs the reconnect, waits, reconnects into fCurrentDir (a fresh control
  // connection: new login, new TLS session) and runs Op again, for at most
  // kMaxReconnectRounds rounds. A refused data connection is tried again
  // once only. With StopOnAbort, AbortTransfer ends the retries. The first
  // error since IndyError was last read stays in it.
  TOutcome Recovering(const std::function<void()>& Op, unsigned Recoverable, bool UpdateList,
                      bool StopOnAbort = false);
  // The running operation has waited kMaxSilences times in silence.
  bool SilenceBudgetSpent() const;
  // Reads the login directory into fDir while connecting; false on failure.
  bool ReadLoginDir();
  // What a direct question (MDTM or SIZE) told about a name.
  struct TRemoteAnswer {
    TRemotePresence Presence = TRemotePresence::rpUnknown;
    double Utc = 0;  // MDTM's time, 0 when none
  };
  // The entry of FName in FList when FList holds the current directory's
  // listing and FName was not written since; none otherwise.
  std::optional<TFtpFileInfo> ListedEntry(const std::string& FName) const;
  // Where FList must have been listed for its entries to count.
  std::string ListPlace() const;
  // The answer asked ahead about FName (used once), else asked now.
  TRemoteAnswer AskRemote(const std::string& FName);
  // The command that asks about a quoted name, and what its reply says.
  std::string PresenceCommand(const std::string& quotedName) const;
  TRemoteAnswer AnswerOf(const std::string& command, const FtpReply& reply);
  // Asks, in batches sent together, about the quoted names that NameAt
  // gives for indexes below Count (empty: nothing to ask for that index).
  void AskAhead(std::size_t Count, const std::function<std::string(std::size_t)>& NameAt);
  // Index of the entry whose listed name is FName as sent to the server.
  static int FindEntry(const TFtpInfoList& list, const std::string& remoteName);
  int FindName(const TFtpInfoList* list, const std::string& FName) const;
  // Whether FName's time must be asked with MDTM (the listing has none that
  // counts); the entry or none.
  bool ListedTimeNeedsMdtm(const TFtpFileInfo& info, bool AsGMT) const;
  std::optional<TFtpFileInfo> ListedEntryNeedingMdtm(const std::string& FName, bool AsGMT) const;
  std::string AskedTimeKey(const std::string& quotedName) const;
  bool MdtmZoneShift() const;
  // 1 or 3 when the listed time of a LIST entry decides the comparison alone.
  std::optional<int> DecideFromListing(const TFtpFileInfo& info, double tm, int Delta,
                                       bool AsGMT) const;
  // Learns how the LIST clock stands to UTC from an MDTM answer.
  void LearnListClock(const TFtpFileInfo& info, double utc);
  // The UTC time an MDTM reply gives (its time less TimeOffset); 0 for a
  // refusal or a reply without a time.
  double UtcFromMdtmReply(const FtpReply& reply) const;
  // An MDTM answer (UTC, 0 for none) for a name in the current directory.
  void KeepModTime(const std::string& quotedName, double utc);
  void LogReconnect();
  void LogStatus(const std::string& text);
  void LogError(const std::string& text);
  void ProcessEvents();
  // Code, a blank and the first text line of the last reply.
  std::string LastReplyLine() const;
  void SetKeepAlive(bool on);

  std::unique_ptr<TFileList> FList;
  TTextChange CMode = tcNone;
  bool fQuotes = false;
  bool fTLS = false;
  bool fUseOpts = false;
  bool fForceUtf8 = false;
  bool fUseIPv6 = false;
  bool fUseExts = false;
  bool fUTF8 = false;
  bool fUseKeepAlive = false;
  std::atomic<bool> fAborted{false};
  std::string fDir;
  std::string fCurrentDir;
  std::string FChangeDirResponse;
  std::string fRepl;
  std::string fFingerPrint;
  TCerticateInfo fCertInfo;
  std::string fCertPwd;
  TGetPassword fGetSSLPassword;
  TConfirmPeerCert fConfirmCert;
  TFtpEncoding fEncoding = feASCII;
  std::unique_ptr<FtpLogFile> fIdLogFile;
  std::string fPeerFingerprint;
  std::string fRoot, fCert, fKey;
  std::string fTmpDir;
  std::string fIdError;
  int fVerifyPeerMode = 0;
  std::optional<int> fFixedTimeOffset;   // set by hand
  std::optional<int> fLearntTimeOffset;  // learnt from fTimeOffsetPeer
  std::string fTimeOffsetPeer;           // host:port the learnt offset belongs to
  double fStoredAtUtc = 0;               // this machine's UTC time when the last store ended
  std::atomic<bool> fStoreOpened{false};  // see StoreOpened
  int DCount = 0;
  bool fMadeDir = false;         // see MadeDir
  bool fDirFromChange = false;   // the last ChangeToDir learnt the folder it entered
  bool fValidDirectoryListing = false;
  // Answers asked ahead, by directory and quoted name; each used once.
  std::unordered_map<std::string, TRemoteAnswer> fAskedTimes;
  // FList: built from the listing now held (fListBuilt), in the directory
  // fListPlace names; fListUsable false when that listing could not be
  // read; fListComplete false when the server cut it short.
  bool fListBuilt = false;
  bool fListUsable = false;
  bool fListComplete = false;
  std::string fListPlace;
  // Names (as sent) written since FList was read.
  std::unordered_set<std::string> fWrittenNames;
  // The server answered MDTM as an unknown command: existence is asked with SIZE.
  bool fNoMdtm = false;
  // Listed entries (name and listed time) whose MDTM answer taught the LIST
  // clock already: an entry counts once, however often it is asked.
  std::unordered_set<std::string> fListClockSampled;
  // Minutes by which the LIST clock is ahead of UTC, once two MDTM answers
  // agreed on it; fListClockSamples holds the first one.
  std::optional<int> fListClock;
  std::optional<int> fListClockSample;
  bool fListClockUnreliable = false;
  std::string fListClockPeer;                  // host:port the above belong to
  mutable std::optional<bool> fMdtmZoneShift;  // MdtmZoneShift() of this connection
  int fSecureMode = 0;
  bool fRefuseConnect = false;  // TLS required but not available
  std::string fTlsProblem;      // why TLS cannot be used
  // SHA-256 of the certificate accepted through OnConfirmCert in this run.
  std::string fAcceptedFingerprint;
  bool fMayConfirmCert = true;  // this connection may ask OnConfirmCert
  bool fRecovering = false;     // a recovery round is reconnecting
  // Silences() when the outermost recovering operation began; none outside one.
  std::optional<unsigned> fSilencesAtStart;
  bool fHandlerReady = false;
  TProcessEvents fProcessEvents;
};

}  // namespace tessary
