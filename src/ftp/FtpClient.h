#pragma once

// The FTP/FTPS client component: one control connection, data connections on
// demand, plain or TLS (explicit, required or implicit), on POSIX sockets and
// OpenSSL. Every call either succeeds or raises one of the exceptions of
// ftp/FtpErrors.h; none of them answers "false" for a failure.
//
// Streams: uploads read from a std::istream, downloads write into a
// std::ostream (file streams in practice). Put reads with large blocks, so an
// std::ifstream passes them straight to the file without its own buffer.
//
// Date-time values are doubles counting days since 1899-12-30 (time of day as
// the fraction); 0 means "no time".
//
// Proxy login sequences (ProxySettings; "host" below is Host, with ":port"
// appended when Port is not 21; "fwuser"/"fwpass" are the proxy's UserName
// and Password; the TCP connection goes to the proxy's Host:Port, or to
// Host:Port when the proxy's Host is empty):
//   fpcmNone                direct:  USER user, PASS pass
//   fpcmUserSite            USER user@host, PASS pass
//   fpcmSite                [USER fwuser, PASS fwpass,] SITE host, USER user, PASS pass
//   fpcmOpen                [USER fwuser, PASS fwpass,] OPEN host, USER user, PASS pass
//   fpcmUserPass            USER user@fwuser@host, PASS pass@fwpass
//   fpcmTransparent         USER fwuser, PASS fwpass, then USER user, PASS pass
//   fpcmUserHostFireWallID  USER user@host fwuser, PASS pass, and ACCT fwpass
//                           when the server asks for an account (332)
// The bracketed proxy log-in is sent only when the proxy's UserName is set.
// PASS is skipped when USER is answered with 230. A 332 (account needed) is
// answered only in the fpcmUserHostFireWallID login; elsewhere it is a refusal.
//
// Connect sequence: TCP connect, TLS first when implicit, greeting (220),
// "HOST host" when UseHOST and no proxy (an unsupported HOST is ignored),
// "AUTH TLS" when explicit/required, the login above, "FEAT", "PBSZ 0" and
// "PROT P" when TLS is on and DataPortProtection is private, "PWD" when
// AskLoginDir, "SITE ZONE" when FEAT lists it, then DoAfterLogin(). Where the
// server takes commands sent ahead, HOST goes out with the next command, and
// FEAT, PBSZ, PROT and PWD go out together. "TYPE I" (or "TYPE A") goes out once,
// before the first transfer of a connection; listings do not need it.

#include <atomic>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "environment/DateTime.h"
#include "ftp/FtpErrors.h"
#include "ftp/FtpListing.h"
#include "ftp/FtpParsers.h"
#include "ftp/FtpTls.h"
#include "settings/FtpProxyType.h"

namespace tessary {

class Socket;
class TlsContext;

// A command sent ahead of the replies to earlier ones, with what is to be done
// with its reply when it is read.
struct FtpCommandAhead {
  std::string command;
  std::function<void(const FtpReply&)> onReply;
  bool sentBehind = false;  // sent while an earlier reply was still to come
};

enum FtpUseTls : int {
  utNoTLSSupport = 0,
  utUseImplicitTLS = 1,
  utUseRequireTLS = 2,
  utUseExplicitTLS = 3,
};

enum FtpDataPortProtection : int {
  ftpdpsClear = 0,
  ftpdpsPrivate = 1,
};

// Address family of the connection: Any resolves the host for every family
// and tries its addresses in turn.
enum class FtpIpVersion { Any, IPv4, IPv6 };

enum class FtpTransferType { Binary, Ascii };

// How control-connection text is turned into bytes and back. Texts inside the
// program are UTF-8; "8-bit" is the system code page, which is UTF-8 here, so
// it passes bytes through like UTF-8. ASCII turns every byte above 127 into '?'.
enum class FtpControlEncoding { Ascii, EightBit, Utf8 };

struct FtpProxySettings {
  FtpProxyType ProxyType = fpcmNone;
  std::string Host;
  std::uint16_t Port = 0;
  std::string UserName;
  std::string Password;
};

// TCP keep-alive of the control connection, switched on only while a
// transfer runs (long uploads leave the control connection idle behind NATs).
struct FtpNatKeepAlive {
  bool UseKeepAlive = false;
  int IdleTimeMS = 30000;
  int IntervalMS = 10000;
};

// Receives every byte block sent and received on the control connection
// (the communication log). Blocks are passed as they go over the wire,
// before encryption and after decryption.
class FtpIntercept {
 public:
  virtual ~FtpIntercept() = default;
  virtual void Connected() {}
  virtual void Disconnected() {}
  virtual void Sent(std::string_view block) = 0;
  virtual void Received(std::string_view block) = 0;
  // The client is about to wait for the server: a good moment for work
  // that would otherwise hold up the next command.
  virtual void Waiting() {}
};

// "code text-of-first-line" of a reply ("250 Okay"), or the code alone.
std::string FtpReplyFirstLine(const FtpReply& reply);

class FtpClient {
 public:
  FtpClient();
  virtual ~FtpClient();
  FtpClient(const FtpClient&) = delete;
  FtpClient& operator=(const FtpClient&) = delete;

  // ---- settings (take effect at the next Connect unless noted) ----
  std::string Host;
  std::uint16_t Port = 21;
  std::string Username;
  std::string Password;
  bool Passive = true;
  // Ascii only sends "TYPE A"; the bytes pass unchanged either way.
  FtpTransferType TransferType = FtpTransferType::Binary;
  bool UseMLIS = true;  // list with MLSD when the server offers it
  bool UseHOST = false;
  FtpUseTls UseTLS = utNoTLSSupport;
  FtpDataPortProtection DataPortProtection = ftpdpsClear;
  FtpProxySettings ProxySettings;
  FtpIpVersion IPVersion = FtpIpVersion::Any;
  // Use EPSV/EPRT; a refused EPSV falls back to PASV for the rest of the
  // connection. IPv6 always uses them.
  bool UseExtensionDataPort = true;
  // Time-outs in ms; 0 means the default (ConnectTimeout 60 s, ReadTimeout
  // 60 s, TransferTimeout = ReadTimeout, ListenTimeout = ReadTimeout).
  // ReadTimeout bounds every wait on the control connection, its TLS
  // handshake included; TransferTimeout every wait on a data connection.
  int ConnectTimeout = 0;
  int ReadTimeout = 0;
  int TransferTimeout = 0;  // waits on the data connection
  int ListenTimeout = 0;    // wait for the server to connect in active mode
  FtpNatKeepAlive NATKeepAlive;
  FtpTlsSettings TLS;
  // Progress of Put and Get: OnWorkBegin with the expected byte count (-1
  // when unknown), OnWork after every block with the bytes moved so far.
  std::function<void(std::int64_t expected)> OnWorkBegin;
  std::function<void(std::int64_t done)> OnWork;

  // Not owned; may be null. Must outlive the connection.
  void SetIntercept(FtpIntercept* intercept) { intercept_ = intercept; }
  FtpIntercept* Intercept() const { return intercept_; }

  // ---- connection ----
  void Connect();
  // Sends QUIT when the connection still works, then closes everything.
  // Never raises.
  void Disconnect() noexcept;
  // The control connection is open and the peer has not closed it.
  virtual bool Connected();
  // Safe to call from another thread: ends the connection attempt or the
  // wait for a reply under way at once (it raises as a closed connection);
  // every later Connect fails at once until ClearInterrupt.
  void Interrupt() noexcept;
  void ClearInterrupt() noexcept { interrupted_.store(false); }

  // ---- state after Connect ----
  const std::string& ServerDesc() const { return serverDesc_; }  // first greeting line's text
  const std::vector<std::string>& Capabilities() const { return capabilities_; }
  // Connect asks for the directory the login leads to, with the commands that
  // follow the login; LoginDir() has it once connected (nothing when the
  // server did not name one).
  bool AskLoginDir = false;
  const std::optional<std::string>& LoginDir() const { return loginDir_; }
  bool CanUseMLS() const;                       // FEAT lists MLSD or MLST
  bool CanUseUtf8() const;                      // FEAT lists UTF8
  bool UsingSFTP() const { return usingTls_; }  // the control connection is TLS
  // Server time offset in minutes east of UTC from "SITE ZONE", when it answered.
  std::optional<int> TZInfo() const { return tzInfo_; }
  // A FEAT line begins with the word (ignoring case).
  bool IsExtSupported(std::string_view word) const;
  // Extended data-port commands in use on this connection (see UseExtensionDataPort).
  bool UsingExtDataPort = false;
  FtpControlEncoding ControlEncoding = FtpControlEncoding::Ascii;

  // ---- commands ----
  // Sends the text and reads the reply, whatever its code; returns the code.
  // A reply 421 (the server closes the connection) is no answer: the control
  // connection is closed and FtpServiceClosing raised, for every command.
  int SendCmd(const std::string& command);
  // Same, but raises FtpCommandRefused unless the code is one of `accepted`.
  int SendCmd(const std::string& command, std::initializer_list<int> accepted);
  // ---- pipelining ----
  // A client may send a command before the reply to the one before it as long
  // as it reads the replies in order (RFC 959). SendCmdAhead writes the
  // command and leaves its reply to be read later: ahead of the reply to
  // whatever command follows, or by ReadAheadReplies. onReply gets it then;
  // it must not raise. With `more`, the command waits to go out in one write
  // with the next one. Only for commands that may safely reach the server
  // twice: when the connection breaks before their replies came, they stay in
  // TakeUnanswered() for the caller to send again once it has reconnected.
  // With Pipelining off, or once the server has shown that it loses
  // commands sent ahead, the command is sent and answered at once.
  bool Pipelining = true;
  void SendCmdAhead(const std::string& command, std::function<void(const FtpReply&)> onReply,
                    bool more = false);
  // Reads the replies to every command sent ahead.
  void ReadAheadReplies();
  // Writes commands sent ahead that still wait for the next one to go out
  // with it, without reading their replies: before anything that may keep
  // the connection idle for long.
  void SendHeldCommands();
  std::size_t CommandsAhead() const;
  // Commands sent ahead whose replies never came (the connection closed
  // first); the list is emptied. A new Connect forgets them.
  std::vector<FtpCommandAhead> TakeUnanswered();
  bool HasUnanswered() const { return !unanswered_.empty(); }
  // Puts commands back in front of that list (sending them again failed).
  void KeepUnanswered(std::vector<FtpCommandAhead> commands);
  // The server has answered a command sent ahead in time (true), lost one
  // (false), or not been tried yet (nothing). Kept across reconnects to the
  // same host and port.
  std::optional<bool> PipeliningWorks() const;

  // The last reply (code, text lines); code 0 before any reply.
  const FtpReply& LastCmdResult() const { return lastReply_; }

  void ChangeDir(const std::string& dir);                       // CWD; accepts 200, 250, 257
  void ChangeDirUp();                                           // CDUP
  void MakeDir(const std::string& dir);                         // MKD
  void RemoveDir(const std::string& dir);                       // RMD
  void Delete(const std::string& name);                         // DELE
  void Rename(const std::string& from, const std::string& to);  // RNFR + RNTO
  std::string RetrieveCurrentDir();  // PWD, the text between the first two quotes
  // MLSD when UseMLIS and CanUseMLS(), else LIST. Fills DirectoryListing(),
  // parsing the listing while it arrives; names containing '/' are left
  // out. A listing that fails leaves the one before in place. A bare LIST hides dot files on Unix
  // servers, so the first LIST of a connection asks "LIST -a"; a server that
  // refuses it, or answers with nothing at all (not even "." or ".."), is
  // listed with a bare LIST from then on.
  void List();
  // The server said that it cut the last listing short or could not read
  // the whole directory ("226 Output truncated to 10000 matches", "226
  // Transfer done (but failed to open directory)"): names missing from it
  // may still exist.
  bool ListingCut() const { return listingCut_; }
  const FtpListing& DirectoryListing() const { return *listing_; }
  // The same listing, for lists that keep it after the next one is read.
  std::shared_ptr<const FtpListing> SharedListing() const { return listing_; }
  // An empty listing in its place, as of a folder known to hold nothing.
  void ClearListing() {
    listing_ = std::make_shared<const FtpListing>();
    listingCut_ = false;
  }

  // STOR of the whole stream from its start, or with append APPE of the
  // stream from its current position.
  void Put(std::istream& source, const std::string& destName, bool append = false);
  // RETR; the bytes are written at the stream's current position.
  void Get(const std::string& sourceName, std::ostream& dest);

  // Sets a remote file's modification time, from a local date-time value or a
  // UTC one. MFMT when the server lists it, else "MDTM YYYYMMDDHHMMSS name";
  // both carry UTC. Accepts 200, 213, 253.
  void SetModTime(const std::string& name, TDateTime localTime);
  void SetModTimeGMT(const std::string& name, TDateTime utcTime);
  // The command SetModTimeGMT sends.
  std::string ModTimeCommand(const std::string& name, TDateTime utcTime) const;

  // "OPTS UTF8 ON", expecting 200; switches the control text to UTF-8.
  void SetCmdOpt();

  // The last transfer got as far as its data connection: the server took
  // the command, and a store may have left part of a file.
  bool TransferOpened() const { return transferOpened_; }

  // How many waits of this client have ended in silence so far: a reply,
  // a data connection, a transfer that stalled or a connection attempt that
  // nothing answered in time. Never reset; callers compare two readings.
  unsigned Silences() const noexcept { return silences_; }

  // Stops a running Put or Get after its current block with FtpAborted.
  // Safe to call from another thread; cleared when the next transfer starts.
  void Abort() noexcept { abort_.store(true); }
  bool AbortRequested() const noexcept { return abort_.load(); }

 protected:
  // Sends "TYPE I" (or "TYPE A") unless the connection uses it already.
  // SIZE counts bytes only in binary mode: some servers refuse it (550) in
  // ASCII mode, whatever the file.
  void EnsureType();
  // The same sent ahead of the data connection's EPSV, PASV, EPRT or PORT
  // (one round trip less); OpenDataConnection raises a refusal before the
  // transfer command goes out.
  void SendTypeAhead();
  // Runs at the end of every successful login (after FEAT, PBSZ/PROT and
  // SITE ZONE); a subclass extends it. Exceptions pass to Connect's caller.
  virtual void DoAfterLogin() {}
  // Decides about the server's certificate right after the control
  // connection's TLS handshake, before anything is sent over it. True goes
  // on; false or an exception (FtpError family) ends the connection. This
  // one accepts exactly the certificates the library trusts.
  virtual bool CheckPeerCertificate(const TlsPeerCertificate& peer);

 private:
  struct Impl;

  void Login();
  void LoginFollowUps();
  [[noreturn]] void RaiseRefused(const FtpReply& reply);
  void LoginAs(const std::string& user, const std::string& password, const std::string& account);
  void StartControlTls();
  // A command's bytes on the wire, checked and shown to the intercept.
  std::string CommandBytes(const std::string& line);
  void SendLine(const std::string& line);
  const FtpReply& ReadReply();
  const FtpReply& ReadReply(int timeoutMs);
  const FtpReply& ReadOneReply(int timeoutMs, bool probe);
  void ReadRepliesAhead(int timeoutMs);
  void FlushAhead();
  [[noreturn]] void RaiseRefused() const;
  std::unique_ptr<Socket> OpenDataConnection(const std::string& command);
  void StartDataTls(Socket& data);
  // One listing transfer with this command, parsed into DirectoryListing().
  void ListWith(const std::string& command, bool mlsd);
  // A listing transfer hands each block received to `listing`.
  void RunTransfer(const std::string& command, std::istream* source, std::ostream* sink,
                   std::int64_t expected, const std::function<void(std::string_view)>* listing);
  bool DrainTransferReply() noexcept;
  // Counts the exception under way when it is a time-out of silence.
  void CountSilence(const std::exception_ptr& failure) noexcept;
  void SetKeepAlive(bool on);
  void CloseControl() noexcept;
  std::string EncodeOut(const std::string& text) const;
  std::string DecodeIn(std::string_view bytes) const;
  int ReadTimeoutMs() const;
  int TransferTimeoutMs() const;
  int ListenTimeoutMs() const;

  std::unique_ptr<Impl> impl_;
  FtpIntercept* intercept_ = nullptr;
  FtpReply lastReply_;
  std::string serverDesc_;
  std::vector<std::string> capabilities_;
  std::optional<int> tzInfo_;
  std::shared_ptr<const FtpListing> listing_ = std::make_shared<const FtpListing>();
  bool listedDots_ = false;  // the last LIST named "." or ".."
  bool listingCut_ = false;
  // Whether LIST takes "-a" on this connection; unknown until first tried.
  std::optional<bool> listAll_;
  bool usingTls_ = false;
  std::string peerFingerprint_;  // SHA-256 of the certificate the control connection accepted
  bool dataTls_ = false;
  bool epsvRefused_ = false;
  // Pipelining: commands whose replies are still to come, in order, and
  // those left without a reply when the connection closed.
  std::deque<FtpCommandAhead> ahead_;
  std::vector<FtpCommandAhead> unanswered_;
  bool currentSentBehind_ = false;
  std::optional<bool> pipeliningWorks_;
  std::string pipeliningPeer_;
  std::optional<FtpTransferType> currentType_;
  std::optional<FtpReply> typeRefusal_;  // the refusal of a TYPE sent ahead
  // The replies to the commands that follow the login, while LoginFollowUps runs.
  struct AfterLoginReplies {
    std::optional<FtpReply> pbsz, prot, pwd;
  };
  AfterLoginReplies afterLogin_;
  std::optional<std::string> loginDir_;
  std::atomic<bool> abort_{false};
  std::atomic<bool> interrupted_{false};
  bool transferOpened_ = false;
  unsigned silences_ = 0;
};

}  // namespace tessary
