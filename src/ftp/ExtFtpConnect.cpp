// TExtFtp: construction, connection parameters, encoding, connecting,
// recovery and error texts.

#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

#include "environment/DisplayText.h"
#include "environment/FileUtils.h"
#include "environment/StrUtils.h"
#include "ftp/ExtFtp.h"
#include "ftp/FtpLog.h"
#include "settings/CopySettings.h"

namespace tessary {

namespace {

constexpr const char* kReportedError = "Reported error: ";

void Pause(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Whether a fingerprint stored with a task names this certificate: its
// SHA-256 form, or the MD5 form that older settings files hold.
bool FingerprintNames(const std::string& stored, const FtpCertificateInfo& cert) {
  const std::string value = Trim(stored);
  if (value.empty()) return false;
  return SameText(value, cert.Fingerprint) ||
         (!cert.Md5Fingerprint.empty() && SameText(value, cert.Md5Fingerprint));
}

std::string HowToTrust(const std::string& fingerprint) {
  return "SHA-256 fingerprint: " + fingerprint +
         ". To trust this certificate, store its fingerprint with the task (CertVerify=2 and "
         "Fingerprint=" +
         fingerprint +
         " in the task's section of the settings file, or trust it in Tessary) or name the "
         "certificate of its issuer as RootCertFile in certfiles.cfg";
}

std::int32_t SerialToInt(const std::string& serial) {
  std::string hex = RemoveChar(serial, U':');
  if (hex.empty() || hex.size() > 8) return 0;
  std::uint32_t value = 0;
  for (char c : hex) {
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      return 0;
    }
    value = value * 16 + static_cast<std::uint32_t>(d);
  }
  return static_cast<std::int32_t>(value);
}

}  // namespace

void TCerticateInfo::Clear() {
  Version = 0;
  SerialNumber = 0;
  Server.clear();
  Issuer.clear();
  Fingerprint.clear();
  ValidUntil = Now();
  Subject.clear();
  Md5Fingerprint.clear();
  ValidFrom = 0;
  Trusted = false;
  Problem.clear();
}

TExtFtp::TExtFtp() : TExtFtp(false, {}, {}, {}, {}, {}) {}

TExtFtp::TExtFtp(const std::string& Path, const std::string& Root, const std::string& Cert,
                 const std::string& Key, const std::string& Pwd)
    : TExtFtp(true, Path, Root, Cert, Key, Pwd) {}

TExtFtp::TExtFtp(bool WithTls, const std::string& Path, const std::string& Root,
                 const std::string& Cert, const std::string& Key, const std::string& Pwd)
    : FList(std::make_unique<TFileList>()), fIdLogFile(std::make_unique<FtpLogFile>()) {
  UseMLIS = true;
  Passive = true;
  UseHOST = true;
  AskLoginDir = true;
  TransferType = FtpTransferType::Binary;

  fIdLogFile->SetFilename("FtpLog.txt");
  NATKeepAlive.UseKeepAlive = false;
  NATKeepAlive.IdleTimeMS = 30000;
  NATKeepAlive.IntervalMS = 10000;

  fCertPwd = Pwd;
  if (WithTls) {
    // TLS is there whenever the library works: without a root file the
    // system's trusted CAs, a client certificate only when one is named.
    const FtpTlsSettings settings = TlsSettingsFor(Path, Root, Cert, Key, Pwd);
    fRoot = settings.RootCertFile;
    fCert = settings.CertFile;
    fKey = settings.KeyFile;
    const TlsAvailability availability = CheckTlsAvailability(settings);
    fTLS = availability.Available;
    fTlsProblem = availability.Reason;
  } else {
    fTlsProblem = "no TLS settings were given";
  }

  CreateIOHandler();
  Encoding();
  UseTLS = utNoTLSSupport;
  fCertInfo.Clear();
}

TExtFtp::~TExtFtp() {
  Disconnect();
  SetIntercept(nullptr);
}

void TExtFtp::CreateIOHandler() {
  if (fHandlerReady) return;
  if (fTLS) {
    TLS.RootCertFile = fRoot;
    TLS.CertFile = fCert;
    TLS.KeyFile = fKey;
    TLS.OnGetPassword = [this] { return SSLGetPassword(); };
  }
  SetIntercept(fIdLogFile.get());
  fHandlerReady = true;
}

void TExtFtp::SetParams(const TFtpParams& params) {
  SetSecureTransfer(params.SecureMode);
  Host = params.Host;
  Port = static_cast<std::uint16_t>(params.Port & 0xFFFF);
  Username = params.Username;
  Passive = params.Passive;
  UseHOST = params.UseHost;
  fForceUtf8 = params.ForceUtf8;
  fUseOpts = params.UseOpts;
  fUseExts = params.UseExts;
  fUseKeepAlive = params.KeepAlive != 0;
  SetUseIPv6(params.UseIPv6);
  fVerifyPeerMode = params.CertVerify;
  fPeerFingerprint = params.Fingerprint;
  SetWriteLogFile(params.WriteLog);
  CMode = params.CaseMode;
  fQuotes = params.Quotes;
  fRepl = params.InvalidChars;
  if (params.UseTimeOffset) {
    SetTimeOffset(params.TimeOffset);
  } else {
    ClearTimeOffset();
  }
  ConnectTimeout = params.ConnTimeout;
  TransferTimeout = 0;
  ReadTimeout = params.ResponseTimeOut;
  ListenTimeout = params.ResponseTimeOut;
}

void TExtFtp::SetSecureTransfer(int mode) {
  fSecureMode = mode;
  fRefuseConnect = false;
  if (mode <= 0) {
    UseTLS = utNoTLSSupport;
    DataPortProtection = ftpdpsClear;
  } else if (!fTLS) {
    // No plain fallback for a task that demands TLS: Connect refuses.
    UseTLS = utNoTLSSupport;
    DataPortProtection = ftpdpsClear;
    fRefuseConnect = mode >= 2;
  } else {
    UseTLS = mode == 1 ? utUseExplicitTLS : mode == 2 ? utUseRequireTLS : utUseImplicitTLS;
    DataPortProtection = ftpdpsPrivate;
  }
}

// IPv6 when asked for; otherwise whatever family the host has, so that a
// host given as "::1" or a name with only IPv6 addresses is reached too.
void TExtFtp::SetUseIPv6(bool value) {
  fUseIPv6 = value;
  IPVersion = value ? FtpIpVersion::IPv6 : FtpIpVersion::Any;
}

void TExtFtp::Connect() {
  // A new run: a certificate that the user accepted for another one does not
  // carry over, and this connection may ask about the server's certificate.
  fAcceptedFingerprint.clear();
  fMayConfirmCert = true;
  ConnectAndLogin();
}

void TExtFtp::ConnectAndLogin() {
  // A certificate of an earlier connection must not vouch for this one, and
  // a listing read before belongs to another session.
  fFingerPrint.clear();
  fCertInfo.Clear();
  fValidDirectoryListing = false;
  fMdtmZoneShift.reset();
  // What was learnt about a server's listing clock holds for that server only.
  if (const std::string peer = Host + ':' + std::to_string(Port); peer != fListClockPeer) {
    fListClockPeer = peer;
    fListClock.reset();
    fListClockSample.reset();
    fListClockUnreliable = false;
    fListClockSampled.clear();
  }
  fNoMdtm = false;
  // So does its MDTM clock.
  if (const std::string peer = Host + ':' + std::to_string(Port); peer != fTimeOffsetPeer) {
    fTimeOffsetPeer = peer;
    fLearntTimeOffset.reset();
  }
  if (fRefuseConnect) {
    FtpTlsError error("TLS is required for this connection, but it is not available: " +
                      fTlsProblem);
    SetIndyError(error.what());
    throw error;
  }
  // The login directory belongs to this connection: a value of another
  // task's server must never place files.
  fDir.clear();
  try {
    FtpClient::Connect();
  } catch (const FtpError& e) {
    SetIndyError(e.what());
    throw;
  }
  ReadLoginDir();
}

void TExtFtp::DoAfterLogin() {
  fUTF8 = IsExtSupported("UTF8");
  Encoding();
  FtpClient::DoAfterLogin();
}

bool TExtFtp::Connected() {
  try {
    return FtpClient::Connected();
  } catch (...) {
    return false;
  }
}

TFtpEncoding TExtFtp::Encoding() {
  switch (ControlEncoding) {
    case FtpControlEncoding::Utf8:
      fEncoding = feUtf8;
      break;
    case FtpControlEncoding::EightBit:
      fEncoding = fe8Bit;
      break;
    default:
      fEncoding = feASCII;
      break;
  }
  return fEncoding;
}

void TExtFtp::SetEncoding(TFtpEncoding Value) {
  if (Value != fEncoding) ForceEncoding(Value, fUseOpts);
}

void TExtFtp::ForceEncoding(TFtpEncoding Value, bool UseOpts) {
  if (Value == feUtf8) {
    if (UseOpts) {
      int code = SendCmd("OPTS UTF8 ON");
      if (code != 200 && code != 220) SendCmd("OPTS UTF-8 NLST");
    }
    ControlEncoding = FtpControlEncoding::Utf8;
  } else {
    if (UseOpts) SendCmd("OPTS UTF8 OFF");
    ControlEncoding = Value == fe8Bit ? FtpControlEncoding::EightBit : FtpControlEncoding::Ascii;
  }
  fEncoding = Value;
}

bool TExtFtp::DoConnect(int NRepeat, bool Verify) {
  fIdError.clear();
  LogStatus("Connection to FTP server: " + Host + ":" + std::to_string(Port));
  fValidDirectoryListing = false;
  CreateIOHandler();

  // Recovery rounds (Verify off) may run on an upload thread: they never ask,
  // and accept only what the library trusts or what was accepted before.
  fMayConfirmCert = Verify;
  bool ok = false;
  bool pipeliningLost = false;
  do {
    try {
      ConnectAndLogin();
      ok = true;
      if (UseTLS == utUseExplicitTLS && !UsingSFTP()) DataPortProtection = ftpdpsClear;
    } catch (const FtpCertificateRefused& e) {
      // Another attempt would meet the same certificate.
      SetIndyError(e.what());
      NRepeat = 0;
    } catch (const FtpOutOfStep& e) {
      // The server lost commands sent together at the login: once more at
      // once, one command at a time, without counting it as an attempt.
      if (!pipeliningLost && PipeliningWorks() == false) {
        pipeliningLost = true;
        LogStatus(e.what());
        Disconnect();
        continue;
      }
      SetIndyError(e.what());
    } catch (const FtpError& e) {
      SetIndyError(e.what());
    }
    --NRepeat;
    if (SilenceBudgetSpent()) NRepeat = 0;
    if (!ok && NRepeat > 0) {
      Pause(kRetryDelayMs);
      Disconnect();
    }
  } while (!ok && NRepeat > 0);

  if (!ok) {
    LogReportedError();
    return false;
  }

  // The certificate itself was decided in the handshake, before the login;
  // a connection without TLS has none to check.
  if (Verify && fVerifyPeerMode > 0) {
    if (!UsingSFTP()) {
      Disconnect();
      fIdError = "Error verifying server certificate";
      return false;
    }
  }

  // DoConnect answers with its result and raises nothing: it also runs inside
  // the recovery of transfers on the upload thread.
  try {
    if (fForceUtf8) {
      ForceEncoding(feUtf8, fUseOpts);
    } else if (fUseOpts && CanUseUtf8()) {
      try {
        SetCmdOpt();
      } catch (const FtpCommandRefused&) {
        // The server announced UTF8; a refused switch leaves it as it is.
      }
    }
  } catch (const FtpError& e) {
    SetIndyError(e.what());
    Disconnect();
    LogReportedError();
    return false;
  }
  if (fUseExts && UseExtensionDataPort) UsingExtDataPort = true;
  return !fDir.empty() || ReadLoginDir();
}

bool TExtFtp::ReadLoginDir() {
  // Part of connecting: a failure here is the connection's, not recovered.
  try {
    fDir = RetrieveName(LoginDir() ? *LoginDir() : RetrieveCurrentDir());
    return true;
  } catch (const FtpError& e) {
    SetIndyError(e.what());
    return false;
  }
}

bool TExtFtp::ReConnect(const std::string& Dir, bool Check, bool UpdateList) {
  if (Check && Connected()) return true;
  const std::string target = Dir;  // callers pass fCurrentDir, which the change updates
  // Commands sent ahead whose replies were lost with the connection (time
  // stamps, say) are sent again, in the directory they were meant for.
  std::vector<FtpCommandAhead> unanswered;
  if (!ConnectAfresh(unanswered)) return false;
  try {
    ReenterDir(target, unanswered);
  } catch (const FtpError& e) {
    // Work must not go on in another directory than the one it was meant for.
    SetIndyError(e.what());
    LogReportedError();
    return false;
  }
  if (UpdateList) GetFileList();
  return true;
}

bool TExtFtp::ConnectAfresh(std::vector<FtpCommandAhead>& Unanswered) {
  Disconnect();
  Unanswered = TakeUnanswered();
  return DoConnect(3, false);
}

void TExtFtp::ReenterDir(const std::string& Dir, std::vector<FtpCommandAhead>& Unanswered) {
  if (!Dir.empty()) {
    FtpChangeDir(Dir);
    fCurrentDir = Dir;
  }
  SendAgain(Unanswered);
}

void TExtFtp::SendAgain(std::vector<FtpCommandAhead>& commands) {
  for (std::size_t i = 0; i < commands.size(); ++i) {
    try {
      SendCmd(commands[i].command);
    } catch (const std::exception& e) {
      // Lost again: this command and the rest wait for the next reconnect.
      SetIndyError(e.what());
      KeepUnanswered(std::vector<FtpCommandAhead>(std::make_move_iterator(commands.begin() + i),
                                                  std::make_move_iterator(commands.end())));
      return;
    }
    commands[i].onReply(LastCmdResult());
  }
}

TExtFtp::TOutcome TExtFtp::Recovering(const std::function<void()>& Op, unsigned Recoverable,
                                      bool UpdateList, bool StopOnAbort) {
  TOutcome outcome;
  std::string firstError;
  bool freshTried = false;
  // An operation inside a reconnect (the listing after it, say) does not
  // reconnect on its own: the round it belongs to decides.
  const bool nested = fRecovering;
  struct SilenceWatch {
    std::optional<unsigned>& start;
    bool outermost;
    ~SilenceWatch() {
      if (outermost) start.reset();
    }
  } watch{fSilencesAtStart, !fSilencesAtStart.has_value()};
  if (watch.outermost) fSilencesAtStart = Silences();
  for (int round = 0;; ++round) {
    try {
      Op();
      outcome.Failure.reset();
      return outcome;
    } catch (const std::exception& e) {
      SetIndyError(e.what());
      outcome.Failure = ClassifyFtpFailure(e);
    }
    if (firstError.empty()) firstError = fIdError;
    const FtpFailure failure = *outcome.Failure;
    if (nested || (Recoverable & FtpFailureBit(failure)) == 0) break;
    if (StopOnAbort && fAborted) break;
    if (round >= kMaxReconnectRounds || SilenceBudgetSpent()) break;
    if (failure == FtpFailure::DataRefused) {
      // A server that refuses this data connection may take one on a new
      // control connection with a new TLS session; more tries would not help.
      if (freshTried) break;
      freshTried = true;
    }
    LogReconnect();
    Pause(kRetryDelayMs);
    const std::string dir = fCurrentDir;
    fRecovering = true;
    const bool reconnected = ReConnect(dir, false, UpdateList);
    fRecovering = false;
    if (!reconnected) {
      outcome.ReconnectFailed = true;
      break;
    }
  }
  if (!firstError.empty()) fIdError = firstError;
  return outcome;
}

bool TExtFtp::SilenceBudgetSpent() const {
  return fSilencesAtStart && Silences() - *fSilencesAtStart >= kMaxSilences;
}

std::string TExtFtp::SSLGetPassword() {
  if (fGetSSLPassword) {
    std::string password;
    fGetSSLPassword(password);
    return password;
  }
  return fCertPwd;
}

bool TExtFtp::CheckPeerCertificate(const TlsPeerCertificate& peer) {
  const FtpCertificateInfo& cert = peer.Info;
  fFingerPrint = cert.Fingerprint;
  fCertInfo.Server = ServerNameWith("ftps");
  fCertInfo.Version = cert.Version;
  fCertInfo.SerialNumber = SerialToInt(cert.SerialNumber);
  fCertInfo.Issuer = cert.Issuer;
  fCertInfo.Fingerprint = fFingerPrint;
  fCertInfo.ValidUntil = cert.NotAfter;
  fCertInfo.Subject = cert.Subject;
  fCertInfo.Md5Fingerprint = cert.Md5Fingerprint;
  fCertInfo.ValidFrom = cert.NotBefore;
  fCertInfo.Trusted = peer.Trusted;
  fCertInfo.Problem = peer.Problem;

  // The one the user accepted earlier in this run (a reconnect).
  if (!fAcceptedFingerprint.empty() && fAcceptedFingerprint == cert.Fingerprint) return true;

  std::string refusal;
  if (fVerifyPeerMode == 2) {
    // The task names its server's certificate: that one and no other.
    if (FingerprintNames(fPeerFingerprint, cert)) return Accept(cert);
    fCertInfo.Problem = "it is not the certificate whose fingerprint is stored with the task";
    refusal = "The server's certificate does not match the fingerprint stored with the task";
  } else if (fVerifyPeerMode > 0) {
    refusal = "Error verifying server certificate";
  } else {
    if (peer.Trusted) return true;
    refusal = "The server's certificate is not trusted (" + peer.Problem + ")";
  }
  if (fMayConfirmCert && fConfirmCert) {
    if (fConfirmCert(fCertInfo)) return Accept(cert);
    // The user has just seen the certificate and said no: no advice on how
    // to trust it, only what happened.
    throw FtpCertificateRefused(refusal + ". SHA-256 fingerprint: " + cert.Fingerprint +
                                ". It was not trusted for this task; the connection was closed");
  }
  throw FtpCertificateRefused(refusal + ". " + HowToTrust(cert.Fingerprint));
}

bool TExtFtp::Accept(const FtpCertificateInfo& cert) {
  fAcceptedFingerprint = cert.Fingerprint;
  return true;
}

void TExtFtp::LogReportedError() {
  LogError(kReportedError + fIdError);
}

std::string TExtFtp::IndyError() {
  std::string report =
      fIdError.empty() ? "Last FTP response: " + LastResponseString() : kReportedError + fIdError;
  fIdError.clear();
  // A server may repeat the password it was sent ("530 Login incorrect
  // (password was ...)"); what it says is shown, printed and logged.
  return MaskSecrets(report, {Password, ProxySettings.Password});
}

void TExtFtp::SetIndyError(const std::string& text) {
  if (fIdError.empty()) fIdError = MarkLineBreaks(Trim(text));
}

std::string TExtFtp::LastResponseString() const {
  const FtpReply& reply = LastCmdResult();
  std::string s = reply.CodeText();
  if (!reply.lines.empty() && !reply.lines.front().empty()) s += " " + reply.lines.front();
  if (!fIdError.empty() && PosNoCase(fIdError, s) == 0) s += " (" + fIdError + ")";
  return s;
}

int TExtFtp::LastResponseCode() const {
  return LastCmdResult().code;
}

std::string TExtFtp::LastReplyLine() const {
  const FtpReply& reply = LastCmdResult();
  return reply.CodeText() + " " + reply.FirstLine();
}

std::string TExtFtp::ServerName() const {
  return ServerNameWith(UsingSFTP() ? "ftps" : "ftp");
}

std::string TExtFtp::ServerNameWith(const std::string& scheme) const {
  std::string port = std::to_string(Port);
  if (fUseIPv6 || Host.find(':') != std::string::npos) {
    return scheme + "://[" + Host + "]:" + port;
  }
  return scheme + "://" + Host + ":" + port;
}

std::string TExtFtp::CapabilitiesString() const {
  std::string s;
  for (const std::string& line : Capabilities()) {
    if (!s.empty()) s += ",";
    // Comma text quotes items that hold blanks, commas or quotes.
    if (line.find_first_of(" ,\"") != std::string::npos) {
      s += '"';
      for (char c : line) {
        if (c == '"') s += '"';
        s += c;
      }
      s += '"';
    } else {
      s += line;
    }
  }
  return s;
}

void TExtFtp::SetTempDir(const std::string& value) {
  fTmpDir = value;
  if (!fTmpDir.empty() && fTmpDir.back() != '/') fTmpDir += '/';
}

std::string TExtFtp::Logname() const {
  return fIdLogFile->Filename();
}

void TExtFtp::SetLogname(const std::string& name) {
  fIdLogFile->SetFilename(name);
}

void TExtFtp::SetWriteLogFile(bool active) {
  fIdLogFile->SetActive(active);
}

std::string TExtFtp::OpenLog(const std::string& fileName) {
  SetWriteLogFile(false);
  SetLogname(fileName);
  try {
    // ~/.local/state may not exist yet; a failure shows when the file is opened.
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(fileName).parent_path(), ec);
    SetWriteLogFile(true);
    return {};
  } catch (const FtpLogError& e) {
    SetWriteLogFile(false);
    return e.what();
  }
}

void TExtFtp::SetLogConnection(int number) {
  fIdLogFile->SetTag(number > 0 ? "[" + std::to_string(number) + "] " : std::string());
}

void TExtFtp::ShareLog(TExtFtp& main) {
  SetWriteLogFile(false);
  fIdLogFile->ShareFileOf(main.fIdLogFile.get());
  SetWriteLogFile(main.fIdLogFile->Active() && main.fIdLogFile->IsOpen());
}

void TExtFtp::LogStatus(const std::string& text) {
  fIdLogFile->LogStatus(text);
}

void TExtFtp::LogError(const std::string& text) {
  fIdLogFile->LogError(text);
}

void TExtFtp::LogReconnect() {
  LogError("Trying to reconnect - " + fIdError);
}

void TExtFtp::ProcessEvents() {
  if (fProcessEvents) fProcessEvents();
}

void TExtFtp::SetKeepAlive(bool on) {
  NATKeepAlive.UseKeepAlive = on;
}

}  // namespace tessary
