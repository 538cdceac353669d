#include "ftp/FtpClient.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <ctime>
#include <mutex>
#include <utility>

#include "environment/DateTime.h"
#include "ftp/Socket.h"

namespace tessary {
namespace {

constexpr int kDefaultTimeoutMs = 60000;
constexpr std::size_t kDataBufferSize = 1 << 20;  // downloads and listings read up to this much at once
constexpr std::size_t kControlBufferSize = 16384;
constexpr std::size_t kMaxListingBytes = std::size_t(256) << 20;
constexpr int kQuitTimeoutMs = 3000;
// A whole reply must arrive within this many read time-outs: each read is
// bounded, but a server that sends a byte just inside each wait could hold a
// reply for hours.
constexpr int kReplyDeadlineFactor = 2;
// How long a server that has not yet shown it takes commands sent ahead may
// take to answer one. A server that reads a command and throws away what
// came behind it never answers the rest; without this bound each such run
// would wait for the whole read time-out.
constexpr int kPipelineProbeMs = 3000;
// Uploads are read and written in blocks of this size: the pace, the
// progress and a cancel request are looked at between them, also while a
// slow server drains the data. Small enough that the socket is fed again
// right after each block: reading 1 MiB at a time left it to run empty
// while the next MiB was read (1 GiB to vsftpd on loopback took some 15 %
// longer than in blocks of 64 KiB).
constexpr std::size_t kUploadBlock = std::size_t(64) << 10;
// A data transfer must move this much in every window of the transfer
// time-out; less is a stalled transfer and fails like a time-out.
constexpr std::int64_t kMinBytesPerWindow = 4096;

// Checks that a data transfer keeps moving: a slow transfer goes on, one
// that trickles a few bytes just inside each read time-out is ended.
class TransferPace {
 public:
  explicit TransferPace(int windowMs)
      : window_(std::chrono::milliseconds(windowMs)), start_(std::chrono::steady_clock::now()) {}

  void Moved(std::size_t bytes) {
    moved_ += static_cast<std::int64_t>(bytes);
    const auto now = std::chrono::steady_clock::now();
    if (now - start_ < window_) return;
    if (moved_ < kMinBytesPerWindow) {
      throw FtpReadTimeout(
          "Transfer stalled: " + std::to_string(moved_) + " bytes in " +
          std::to_string(std::chrono::duration_cast<std::chrono::seconds>(now - start_).count()) +
          " s");
    }
    start_ = now;
    moved_ = 0;
  }

 private:
  std::chrono::steady_clock::duration window_;
  std::chrono::steady_clock::time_point start_;
  std::int64_t moved_ = 0;
};

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) !=
        std::tolower(static_cast<unsigned char>(prefix[i]))) {
      return false;
    }
  }
  return true;
}

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool Contains(std::initializer_list<int> codes, int code) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// "210 UTC-300": the server's clock runs 300 minutes behind UTC.
std::optional<int> ParseSiteZone(const FtpReply& reply) {
  for (const std::string& line : reply.lines) {
    auto pos = Upper(line).find("UTC");
    if (pos == std::string::npos) continue;
    std::size_t i = pos + 3;
    int sign = 1;
    if (i < line.size() && (line[i] == '+' || line[i] == '-')) {
      sign = line[i] == '-' ? -1 : 1;
      ++i;
    }
    if (i >= line.size() || !std::isdigit(static_cast<unsigned char>(line[i]))) continue;
    int minutes = 0;
    while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])) &&
           minutes < 100000) {
      minutes = minutes * 10 + (line[i++] - '0');
    }
    if (minutes > 24 * 60) continue;
    return sign * minutes;
  }
  return std::nullopt;
}

}  // namespace

// Per-connection state that the header does not need to show.
struct FtpClient::Impl {
  // Guards replacing and closing `control` against Connected() asked from
  // another thread; reads and writes on the socket need no lock.
  mutable std::mutex controlLock;
  std::unique_ptr<Socket> control;
  // `control` is in place but still connecting (under controlLock): only
  // Interrupt may touch it then.
  bool controlConnecting = false;
  std::unique_ptr<TlsContext> tls;
  std::string tlsHostName;
  std::string inBuffer;
  ReplyAssembler assembler;
  std::vector<char> dataBuffer;
  bool keepAliveOn = false;
  std::string outHeld;  // commands sent ahead that wait to go out with the next one
};

FtpClient::FtpClient() : impl_(std::make_unique<Impl>()) {}

FtpClient::~FtpClient() {
  // A subclass's members (such as the log behind the intercept) are gone by now.
  intercept_ = nullptr;
  Disconnect();
}

int FtpClient::ReadTimeoutMs() const {
  return ReadTimeout > 0 ? ReadTimeout : kDefaultTimeoutMs;
}

int FtpClient::TransferTimeoutMs() const {
  return TransferTimeout > 0 ? TransferTimeout : ReadTimeoutMs();
}

int FtpClient::ListenTimeoutMs() const {
  return ListenTimeout > 0 ? ListenTimeout : ReadTimeoutMs();
}

// ---- control connection ----

std::string FtpClient::EncodeOut(const std::string& text) const {
  if (ControlEncoding != FtpControlEncoding::Ascii) return text;
  std::string out = text;
  for (char& c : out) {
    if (static_cast<unsigned char>(c) > 127) c = '?';
  }
  return out;
}

std::string FtpClient::DecodeIn(std::string_view bytes) const {
  std::string out(bytes);
  if (ControlEncoding == FtpControlEncoding::Ascii) {
    for (char& c : out) {
      if (static_cast<unsigned char>(c) > 127) c = '?';
    }
  }
  return out;
}

void FtpClient::CloseControl() noexcept {
  Impl& im = *impl_;
  bool wasOpen = false;
  {
    std::lock_guard lock(im.controlLock);
    wasOpen = im.control && im.control->IsOpen();
    if (im.control) im.control->Close();
    im.control.reset();
    im.controlConnecting = false;
  }
  im.inBuffer.clear();
  im.assembler = ReplyAssembler();
  im.keepAliveOn = false;
  im.outHeld.clear();
  // Whether or not the server got them, their replies are lost with the
  // connection.
  for (FtpCommandAhead& command : ahead_) unanswered_.push_back(std::move(command));
  ahead_.clear();
  currentSentBehind_ = false;
  usingTls_ = false;
  dataTls_ = false;
  if (wasOpen && intercept_) {
    try {
      intercept_->Disconnected();
    } catch (...) {
    }
  }
}

namespace {

void CheckCommandText(const std::string& line) {
  // A CR, LF or NUL inside a name or password would end the command early and
  // let the rest be read as a command of its own.
  if (line.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
    throw FtpError("Invalid character (CR, LF or NUL) in an FTP command");
  }
}

// Whether a reply can be the answer to a command sent ahead. No command
// that is sent ahead has a preliminary or intermediate reply, and a time
// stamp is answered with one of these or refused: a 150, 226 or 229 means
// the replies have slipped against the commands.
bool ReplyFitsCommand(const std::string& command, int code) {
  if (code < 200 || code >= 600 || code / 100 == 3) return false;
  const std::string verb = command.substr(0, command.find(' '));
  if (verb == "TYPE") return code == 200 || code / 100 >= 4;
  if (verb == "MDTM" || verb == "MFMT") {
    return code / 100 != 2 || code == 200 || code == 213 || code == 250 || code == 253;
  }
  return true;
}

std::string TypeCommand(FtpTransferType type) {
  return type == FtpTransferType::Binary ? "TYPE I" : "TYPE A";
}

}  // namespace

std::string FtpClient::CommandBytes(const std::string& line) {
  CheckCommandText(line);
  const Impl& im = *impl_;
  if (!im.control || !im.control->IsOpen()) throw FtpNotConnected("Not connected");
  std::string bytes = EncodeOut(line) + "\r\n";
  if (intercept_) intercept_->Sent(bytes);
  return bytes;
}

void FtpClient::SendLine(const std::string& line) {
  std::string bytes = CommandBytes(line);
  currentSentBehind_ = !ahead_.empty();
  // Commands sent ahead and held back go out in the same write.
  impl_->outHeld += bytes;
  FlushAhead();
}

void FtpClient::FlushAhead() {
  Impl& im = *impl_;
  if (im.outHeld.empty()) return;
  std::string bytes = std::exchange(im.outHeld, std::string());
  if (!im.control || !im.control->IsOpen()) throw FtpNotConnected("Not connected");
  try {
    im.control->WriteAll(bytes.data(), bytes.size());
  } catch (const FtpError&) {
    CloseControl();
    throw;
  }
}

void FtpClient::SendCmdAhead(const std::string& command,
                             std::function<void(const FtpReply&)> onReply, bool more) {
  if (!Pipelining || pipeliningWorks_ == false) {
    SendCmd(command);
    onReply(lastReply_);
    return;
  }
  std::string bytes = CommandBytes(command);
  ahead_.push_back(FtpCommandAhead{command, std::move(onReply), !ahead_.empty()});
  impl_->outHeld += bytes;
  // Until the server has shown that it keeps commands that arrive together,
  // a command sent ahead goes out in one write with the next: a server that
  // reads one command and throws away the rest of what came then shows it at
  // once, not only when the timing happens to put two commands together.
  if (!pipeliningWorks_) more = true;
  if (!more) FlushAhead();
}

void FtpClient::ReadAheadReplies() {
  FlushAhead();
  ReadRepliesAhead(ReadTimeoutMs());
}

void FtpClient::SendHeldCommands() {
  FlushAhead();
}

std::size_t FtpClient::CommandsAhead() const {
  return ahead_.size();
}

std::vector<FtpCommandAhead> FtpClient::TakeUnanswered() {
  return std::exchange(unanswered_, {});
}

void FtpClient::KeepUnanswered(std::vector<FtpCommandAhead> commands) {
  for (FtpCommandAhead& command : unanswered_) commands.push_back(std::move(command));
  unanswered_ = std::move(commands);
}

std::optional<bool> FtpClient::PipeliningWorks() const {
  return pipeliningWorks_;
}

void FtpClient::ReadRepliesAhead(int timeoutMs) {
  while (!ahead_.empty()) {
    const FtpReply& reply = ReadOneReply(timeoutMs, ahead_.front().sentBehind);
    if (!ReplyFitsCommand(ahead_.front().command, reply.code)) {
      pipeliningWorks_ = false;
      const std::string message = "The server's reply " + FtpReplyFirstLine(reply) +
                                  " does not fit the command sent ahead (" +
                                  ahead_.front().command.substr(0, 4) +
                                  "); commands are sent one at a time from now on";
      // The command stays unanswered: it is sent again after reconnecting.
      CloseControl();
      throw FtpOutOfStep(message);
    }
    FtpCommandAhead command = std::move(ahead_.front());
    ahead_.pop_front();
    command.onReply(reply);
  }
}

const FtpReply& FtpClient::ReadReply(int timeoutMs) {
  if (!ahead_.empty()) {
    FlushAhead();
    ReadRepliesAhead(timeoutMs);
  }
  const bool probe = currentSentBehind_;
  currentSentBehind_ = false;
  return ReadOneReply(timeoutMs, probe);
}

// One reply. `probe`: the command was sent while an earlier reply was still to
// come, and its reply shows whether the server takes commands sent ahead.
const FtpReply& FtpClient::ReadOneReply(int timeoutMs, bool probe) {
  Impl& im = *impl_;
  probe = probe && !pipeliningWorks_.has_value();
  if (probe && (timeoutMs <= 0 || timeoutMs > kPipelineProbeMs)) timeoutMs = kPipelineProbeMs;
  if (!im.control || !im.control->IsOpen()) throw FtpNotConnected("Not connected");
  im.control->SetTimeouts(timeoutMs, timeoutMs);
  using Clock = std::chrono::steady_clock;
  const auto deadline =
      Clock::now() + std::chrono::milliseconds(std::int64_t(timeoutMs) * kReplyDeadlineFactor);
  int waitMs = timeoutMs;
  try {
    std::string line;
    for (;;) {
      while (TakeLine(im.inBuffer, line)) {
        if (im.assembler.AddLine(DecodeIn(line))) {
          lastReply_ = im.assembler.Take();
          if (lastReply_.code == 421) throw FtpServiceClosing(lastReply_.Text());
          if (probe) pipeliningWorks_ = true;
          return lastReply_;
        }
      }
      if (timeoutMs > 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) throw FtpReadTimeout("The server's reply did not arrive in time");
        if (left < waitMs) {
          waitMs = static_cast<int>(left);
          im.control->SetTimeouts(waitMs, waitMs);
        }
      }
      if (intercept_) intercept_->Waiting();
      char buffer[kControlBufferSize];
      std::size_t n = im.control->Read(buffer, sizeof buffer);
      if (n == 0) throw FtpConnectionClosed("Connection closed by the server");
      std::string_view block(buffer, n);
      if (intercept_) intercept_->Received(block);
      im.inBuffer.append(block);
    }
  } catch (const FtpProtocolError& e) {
    CloseControl();
    throw FtpBadReply(e.what());
  } catch (const FtpReadTimeout&) {
    CloseControl();
    if (!probe) {
      ++silences_;
      throw;
    }
    pipeliningWorks_ = false;
    throw FtpOutOfStep(
        "The server did not answer a command sent ahead of an earlier reply; commands are sent "
        "one at a time from now on");
  } catch (const FtpError&) {
    // The reply stream is out of step now; a reconnect starts afresh.
    CloseControl();
    throw;
  }
}

const FtpReply& FtpClient::ReadReply() {
  return ReadReply(ReadTimeoutMs());
}

int FtpClient::SendCmd(const std::string& command) {
  SendLine(command);
  return ReadReply().code;
}

int FtpClient::SendCmd(const std::string& command, std::initializer_list<int> accepted) {
  int code = SendCmd(command);
  if (!Contains(accepted, code)) RaiseRefused();
  return code;
}

void FtpClient::RaiseRefused() const {
  throw FtpCommandRefused(lastReply_.code, lastReply_.Text());
}

void FtpClient::RaiseRefused(const FtpReply& reply) {
  lastReply_ = reply;
  RaiseRefused();
}

std::string FtpReplyFirstLine(const FtpReply& reply) {
  std::string text = reply.CodeText();
  if (!reply.lines.empty()) text += " " + reply.lines.front();
  return text;
}

// ---- connecting ----

void FtpClient::Connect() {
  Disconnect();
  Impl& im = *impl_;
  lastReply_ = FtpReply{};
  serverDesc_.clear();
  capabilities_.clear();
  tzInfo_.reset();
  ClearListing();
  listedDots_ = false;
  listAll_.reset();
  epsvRefused_ = false;
  currentType_.reset();
  UsingExtDataPort = false;
  unanswered_.clear();
  loginDir_.reset();
  const std::string peer = Host + ":" + std::to_string(Port);
  if (peer != pipeliningPeer_) {
    pipeliningWorks_.reset();
    pipeliningPeer_ = peer;
  }
  ControlEncoding = FtpControlEncoding::EightBit;

  std::string host = Host;
  std::uint16_t port = Port;
  if (ProxySettings.ProxyType != fpcmNone && !ProxySettings.Host.empty()) {
    host = ProxySettings.Host;
    port = ProxySettings.Port;
  }
  if (host.empty()) throw FtpSocketError("No host given");
  im.tlsHostName = host;
  im.tls.reset();

  const int family = IPVersion == FtpIpVersion::IPv6   ? AF_INET6
                     : IPVersion == FtpIpVersion::IPv4 ? AF_INET
                                                       : AF_UNSPEC;
  {
    // In place before the connect, so that Interrupt reaches its wait.
    std::lock_guard lock(im.controlLock);
    im.control = std::make_unique<Socket>();
    im.controlConnecting = true;
    if (interrupted_.load()) im.control->Interrupt();
  }
  try {
    im.control->Connect(host, port, family,
                        ConnectTimeout > 0 ? ConnectTimeout : kDefaultTimeoutMs);
    std::lock_guard lock(im.controlLock);
    im.controlConnecting = false;
  } catch (const FtpSocketError& e) {
    if (e.SysError() == ETIMEDOUT) ++silences_;
    CloseControl();
    throw;
  } catch (...) {
    CloseControl();
    throw;
  }
  im.control->SetNoDelay(true);
  // From the first byte on: an implicit TLS handshake waits for the server too.
  im.control->SetTimeouts(ReadTimeoutMs(), ReadTimeoutMs());
  if (intercept_) intercept_->Connected();

  try {
    if (UseTLS == utUseImplicitTLS) StartControlTls();

    int code = ReadReply().code;
    for (int i = 0; code == 120 && i < 10; ++i) code = ReadReply().code;  // "ready soon"
    if (code / 100 != 2) RaiseRefused();
    serverDesc_ = lastReply_.FirstLine();

    if (UseHOST && ProxySettings.ProxyType == fpcmNone) {
      // Goes out with the next command. Servers without HOST answer 500;
      // they serve us anyway.
      SendCmdAhead("HOST " + Host, [](const FtpReply&) {}, true);
    }
    if (UseTLS == utUseExplicitTLS || UseTLS == utUseRequireTLS) {
      code = SendCmd("AUTH TLS");
      if (code == 234) {
        StartControlTls();
      } else if (UseTLS == utUseRequireTLS) {
        throw FtpTlsError("The server does not support TLS: " + FtpReplyFirstLine(lastReply_));
      }
    }

    // The password is answered on its own: a server that makes a failed
    // login wait may answer what came behind it first.
    Login();
    LoginFollowUps();
    UsingExtDataPort = UseExtensionDataPort || IPVersion == FtpIpVersion::IPv6;

    for (const std::string& feature : capabilities_) {
      if (StartsWithNoCase(feature, "SITE") && Upper(feature).find("ZONE") != std::string::npos) {
        if (SendCmd("SITE ZONE") / 100 == 2) tzInfo_ = ParseSiteZone(lastReply_);
        break;
      }
    }
    DoAfterLogin();
  } catch (...) {
    CloseControl();
    // Commands of this login left without a reply are not to be sent again
    // after the next one.
    unanswered_.clear();
    throw;
  }
}

void FtpClient::StartControlTls() {
  Impl& im = *impl_;
  if (!im.tls) im.tls = std::make_unique<TlsContext>(TLS);
  peerFingerprint_.clear();
  // The server's certificate is decided before the greeting is read or a
  // command (USER above all) is sent over the new TLS layer.
  im.control->StartTls(*im.tls, im.tlsHostName, nullptr, false,
                       [this](const TlsPeerCertificate& peer) {
                         if (!CheckPeerCertificate(peer)) return false;
                         peerFingerprint_ = peer.Info.Fingerprint;
                         return true;
                       });
  usingTls_ = true;
}

bool FtpClient::CheckPeerCertificate(const TlsPeerCertificate& peer) {
  if (!peer.Trusted) {
    throw FtpCertificateRefused("TLS handshake failed: certificate refused: " + peer.Problem);
  }
  return true;
}

void FtpClient::LoginAs(const std::string& user, const std::string& password,
                        const std::string& account) {
  int code = SendCmd("USER " + user);
  if (code == 331) code = SendCmd("PASS " + password);
  if (code == 332 && !account.empty()) code = SendCmd("ACCT " + account);
  if (code != 230 && code != 202) RaiseRefused();
}

// FEAT, PBSZ/PROT and the login directory's PWD, sent ahead in one write and
// then answered. None of them depends on another's reply; FEAT's is taken in
// first, so that the PWD's reply is read in the encoding FEAT announces.
void FtpClient::LoginFollowUps() {
  afterLogin_ = {};
  SendCmdAhead(
      "FEAT",
      [this](const FtpReply& reply) {
        if (reply.code / 100 == 2) capabilities_ = ParseFeatReply(reply);
        if (CanUseUtf8()) ControlEncoding = FtpControlEncoding::Utf8;
      },
      true);
  if (usingTls_ && DataPortProtection == ftpdpsPrivate) {
    SendCmdAhead("PBSZ 0", [this](const FtpReply& reply) { afterLogin_.pbsz = reply; }, true);
    SendCmdAhead("PROT P", [this](const FtpReply& reply) { afterLogin_.prot = reply; }, true);
  }
  if (AskLoginDir) {
    SendCmdAhead("PWD", [this](const FtpReply& reply) { afterLogin_.pwd = reply; }, true);
  }
  ReadAheadReplies();
  const AfterLoginReplies replies = std::exchange(afterLogin_, {});
  if (replies.pbsz && replies.pbsz->code != 200) RaiseRefused(*replies.pbsz);
  if (replies.prot && replies.prot->code != 200) RaiseRefused(*replies.prot);
  if (replies.prot) dataTls_ = true;
  if (replies.pwd && replies.pwd->code == 257) {
    loginDir_ = ParseQuotedPath(replies.pwd->FirstLine());
  }
}

void FtpClient::Login() {
  const FtpProxySettings& px = ProxySettings;
  std::string target = Host;
  if (Port != 21) {
    // Appended piece by piece: GCC 12 at -O3 warns wrongly about ":" + text.
    target += ':';
    target += std::to_string(Port);
  }
  auto proxyLogin = [&] {
    if (!px.UserName.empty()) LoginAs(px.UserName, px.Password, "");
  };
  switch (px.ProxyType) {
    case fpcmUserSite:
      LoginAs(Username + "@" + target, Password, "");
      break;
    case fpcmSite:
      proxyLogin();
      SendCmd("SITE " + target, {200, 220, 230, 250});
      LoginAs(Username, Password, "");
      break;
    case fpcmOpen:
      proxyLogin();
      SendCmd("OPEN " + target, {200, 220, 230, 250});
      LoginAs(Username, Password, "");
      break;
    case fpcmUserPass:
      LoginAs(Username + "@" + px.UserName + "@" + target, Password + "@" + px.Password, "");
      break;
    case fpcmTransparent:
      LoginAs(px.UserName, px.Password, "");
      LoginAs(Username, Password, "");
      break;
    case fpcmUserHostFireWallID:
      LoginAs(Username + "@" + target + " " + px.UserName, Password, px.Password);
      break;
    case fpcmNone:
    default:
      LoginAs(Username, Password, "");
      break;
  }
}

void FtpClient::Disconnect() noexcept {
  Impl& im = *impl_;
  if (!im.control) return;
  try {
    SetKeepAlive(false);
    if (im.control->IsOpen() && !im.control->PeerClosed()) {
      SendLine("QUIT");
      ReadReply(std::min(ReadTimeoutMs(), kQuitTimeoutMs));
      if (im.control && im.control->IsTls()) im.control->ShutdownTls(200);
    }
  } catch (...) {
  }
  CloseControl();
}

void FtpClient::Interrupt() noexcept {
  Impl& im = *impl_;
  interrupted_.store(true);
  std::lock_guard lock(im.controlLock);
  if (im.control) im.control->Interrupt();
}

bool FtpClient::Connected() {
  const Impl& im = *impl_;
  std::lock_guard lock(im.controlLock);
  return im.control && !im.controlConnecting && im.control->IsOpen() &&
         !im.control->PeerClosed();
}

// ---- capabilities ----

bool FtpClient::IsExtSupported(std::string_view word) const {
  for (const std::string& feature : capabilities_) {
    if (StartsWithNoCase(feature, word) &&
        (feature.size() == word.size() || feature[word.size()] == ' ' ||
         feature[word.size()] == '\t')) {
      return true;
    }
  }
  return false;
}

bool FtpClient::CanUseMLS() const {
  return IsExtSupported("MLSD") || IsExtSupported("MLST");
}

bool FtpClient::CanUseUtf8() const {
  return IsExtSupported("UTF8");
}

void FtpClient::SetCmdOpt() {
  SendCmd("OPTS UTF8 ON", {200});
  ControlEncoding = FtpControlEncoding::Utf8;
}

// ---- simple commands ----

void FtpClient::ChangeDir(const std::string& dir) {
  SendCmd("CWD " + dir, {200, 250, 257});
}

void FtpClient::ChangeDirUp() {
  SendCmd("CDUP", {200, 250, 257});
}

void FtpClient::MakeDir(const std::string& dir) {
  SendCmd("MKD " + dir, {257, 250, 200});
}

void FtpClient::RemoveDir(const std::string& dir) {
  SendCmd("RMD " + dir, {250, 200});
}

void FtpClient::Delete(const std::string& name) {
  SendCmd("DELE " + name, {250, 200});
}

void FtpClient::Rename(const std::string& from, const std::string& to) {
  SendCmd("RNFR " + from, {350});
  SendCmd("RNTO " + to, {250, 200});
}

std::string FtpClient::RetrieveCurrentDir() {
  SendCmd("PWD", {257});
  std::optional<std::string> dir = ParseQuotedPath(lastReply_.FirstLine());
  if (!dir) throw FtpBadReply("No directory in the reply to PWD: " + FtpReplyFirstLine(lastReply_));
  return *dir;
}

void FtpClient::SetModTime(const std::string& name, TDateTime localTime) {
  SetModTimeGMT(name, LocalToUtcDateTime(localTime));
}

std::string FtpClient::ModTimeCommand(const std::string& name, TDateTime utcTime) const {
  const std::optional<FtpTime> time = FtpTimeFromDateTime(utcTime);
  if (!time) throw FtpError("Invalid date-time value");
  std::string stamp = FormatFtpTime(*time);
  std::string verb = IsExtSupported("MFMT") ? "MFMT " : "MDTM ";
  return verb + stamp + " " + name;
}

void FtpClient::SetModTimeGMT(const std::string& name, TDateTime utcTime) {
  SendCmd(ModTimeCommand(name, utcTime), {200, 213, 253});
}

// ---- data connections ----

void FtpClient::SetKeepAlive(bool on) {
  Impl& im = *impl_;
  if (!im.control || !im.control->IsOpen()) return;
  if (on && !NATKeepAlive.UseKeepAlive) return;
  if (on == im.keepAliveOn) return;
  im.control->SetKeepAlive(on, NATKeepAlive.IdleTimeMS, NATKeepAlive.IntervalMS);
  im.keepAliveOn = on;
}

void FtpClient::EnsureType() {
  if (currentType_ == TransferType) return;
  SendCmd(TypeCommand(TransferType), {200});
  currentType_ = TransferType;
}

void FtpClient::SendTypeAhead() {
  if (currentType_ == TransferType) return;
  const FtpTransferType type = TransferType;
  SendCmdAhead(
      TypeCommand(type),
      [this, type](const FtpReply& reply) {
        if (reply.code == 200)
          currentType_ = type;
        else
          typeRefusal_ = reply;
      },
      true);
}

std::unique_ptr<Socket> FtpClient::OpenDataConnection(const std::string& command) {
  Impl& im = *impl_;
  if (!im.control || !im.control->IsOpen()) throw FtpNotConnected("Not connected");
  const bool ipv6 = im.control->PeerAddress().ss_family == AF_INET6;
  const bool extended = UsingExtDataPort || ipv6;
  auto data = std::make_unique<Socket>();
  std::unique_ptr<Socket> listener;

  if (Passive) {
    // Data connections always go to the control connection's peer: the
    // address a PASV reply names is ignored (it could point anywhere).
    sockaddr_storage address = im.control->PeerAddress();
    std::optional<std::uint16_t> port;
    if (extended && !epsvRefused_) {
      int code = SendCmd("EPSV");
      if (code == 229) {
        port = ParseEpsvReply(lastReply_.Text());
        if (!port) throw FtpBadReply("Unusable EPSV reply: " + FtpReplyFirstLine(lastReply_));
      } else if (!ipv6 && code >= 500 && code <= 502) {
        epsvRefused_ = true;
      } else {
        RaiseRefused();
      }
    }
    if (!port) {
      SendCmd("PASV", {227});
      std::optional<PasvAddress> pasv = ParsePasvReply(lastReply_.Text());
      if (!pasv) throw FtpBadReply("Unusable PASV reply: " + FtpReplyFirstLine(lastReply_));
      port = pasv->port;
    }
    SetAddressPort(address, *port);
    data->Connect(address, AddressLength(address),
                  ConnectTimeout > 0 ? ConnectTimeout : kDefaultTimeoutMs);
  } else {
    sockaddr_storage local = im.control->LocalAddress();
    listener = std::make_unique<Socket>();
    listener->Listen(local, AddressLength(local));
    sockaddr_storage bound = listener->LocalAddress();
    std::string addressText = AddressText(local);
    std::uint16_t port = AddressPort(bound);
    bool sent = false;
    if (extended && !epsvRefused_) {
      int code = SendCmd("EPRT |" + std::string(ipv6 ? "2" : "1") + "|" + addressText + "|" +
                         std::to_string(port) + "|");
      if (code / 100 == 2) {
        sent = true;
      } else if (!ipv6 && code >= 500 && code <= 502) {
        epsvRefused_ = true;
      } else {
        RaiseRefused();
      }
    }
    if (!sent) {
      std::string hostPart = addressText;
      std::replace(hostPart.begin(), hostPart.end(), '.', ',');
      SendCmd(
          "PORT " + hostPart + "," + std::to_string(port >> 8) + "," + std::to_string(port & 255),
          {200});
    }
  }

  // A transfer in the wrong type would change the file's bytes: it is not
  // begun when the type was refused.
  if (typeRefusal_) RaiseRefused(*std::exchange(typeRefusal_, std::nullopt));
  int code = SendCmd(command);
  if (code != 125 && code != 150) RaiseRefused();
  try {
    if (listener) {
      // Only the server may connect: the port is open to anyone who finds it.
      const sockaddr_storage server = im.control->PeerAddress();
      data = listener->Accept(ListenTimeoutMs(), &server);
    }
    const int timeout = TransferTimeoutMs();
    data->SetTimeouts(timeout, timeout);
    // The last bytes of an upload and the TLS close_notify are small
    // segments; held back for the server's delayed ACK they cost some 40 ms
    // per file.
    data->SetNoDelay(true);
  } catch (...) {
    CountSilence(std::current_exception());
    data->Reset();
    DrainTransferReply();
    throw;
  }
  if (dataTls_) {
    try {
      StartDataTls(*data);
    } catch (const FtpError& e) {
      data->Reset();
      // A server that refuses the data connection's TLS session (one that
      // does not resume the control connection's, say) answers 425 or 522.
      if (DrainTransferReply() && lastReply_.code >= 400) {
        throw FtpDataRefused(lastReply_.code, lastReply_.Text(),
                             std::string("TLS on the data connection failed: ") + e.what());
      }
      throw;
    }
  }
  return data;
}

void FtpClient::StartDataTls(Socket& data) {
  Impl& im = *impl_;
  // Always the control connection's own session (see ftp/FtpTls.h).
  TlsSessionPtr session = im.control->Session();
  // Its first key share in the group the server chose there: no
  // HelloRetryRequest, one round trip less per data connection.
  data.SetKeyShareGroup(im.control->KeyExchangeGroup());
  // A data connection speaks to the server the control connection accepted:
  // a certificate the library trusts, or exactly the one accepted there.
  data.StartTls(
      *im.tls, im.tlsHostName, session.get(), true, [this](const TlsPeerCertificate& peer) {
        if (peer.Trusted || peer.Info.Fingerprint == peerFingerprint_) return true;
        throw FtpCertificateRefused("TLS on the data connection failed: certificate refused: " +
                                    peer.Problem);
      });
}

void FtpClient::CountSilence(const std::exception_ptr& failure) noexcept {
  try {
    std::rethrow_exception(failure);
  } catch (const FtpReadTimeout&) {
    ++silences_;
  } catch (...) {
  }
}

// Reads the reply that ends a transfer after the data connection broke, so
// that the control connection stays in step; failures here are secondary.
// True when a reply came.
bool FtpClient::DrainTransferReply() noexcept {
  try {
    if (impl_->control && impl_->control->IsOpen()) {
      ReadReply(ReadTimeoutMs());
      return true;
    }
  } catch (...) {
  }
  return false;
}

void FtpClient::RunTransfer(const std::string& command, std::istream* source, std::ostream* sink,
                            std::int64_t expected,
                            const std::function<void(std::string_view)>* listing) {
  Impl& im = *impl_;
  abort_.store(false);
  // A refusal left over from a transfer that failed before its command
  // is not this one's.
  typeRefusal_.reset();
  if (source || sink) SendTypeAhead();
  SetKeepAlive(true);
  struct KeepAliveOff {
    FtpClient* self;
    ~KeepAliveOff() {
      try {
        self->SetKeepAlive(false);
      } catch (...) {
      }
    }
  } keepAliveOff{this};

  transferOpened_ = false;
  std::unique_ptr<Socket> data = OpenDataConnection(command);
  transferOpened_ = true;
  // The log's held lines (the command, its 150) are written before a
  // transfer that may take a while: a log read meanwhile shows which one.
  if (intercept_ && (expected < 0 || expected > static_cast<std::int64_t>(kUploadBlock)))
    intercept_->Waiting();
  if (OnWorkBegin && !listing) OnWorkBegin(expected);
  std::int64_t done = 0;
  std::size_t listed = 0;
  try {
    if (im.dataBuffer.size() != kDataBufferSize) im.dataBuffer.resize(kDataBufferSize);
    char* buffer = im.dataBuffer.data();
    TransferPace pace(TransferTimeoutMs());
    if (source) {
      for (;;) {
        source->read(buffer, static_cast<std::streamsize>(kUploadBlock));
        const std::size_t n = static_cast<std::size_t>(source->gcount());
        if (n > 0) {
          data->WriteAll(buffer, n);
          pace.Moved(n);
          done += static_cast<std::int64_t>(n);
          if (OnWork) OnWork(done);
        }
        if (abort_.load()) throw FtpAborted("Transfer aborted");
        if (!*source) {
          if (source->bad() || !source->eof()) throw FtpError("Cannot read the local file");
          break;
        }
      }
      if (data->IsTls()) data->ShutdownTls(TransferTimeoutMs());
    } else {
      for (;;) {
        std::size_t n = data->Read(buffer, kDataBufferSize);
        if (n == 0) break;
        pace.Moved(n);
        if (listing) {
          listed += n;
          if (listed > kMaxListingBytes) throw FtpBadReply("Listing too large");
          (*listing)(std::string_view(buffer, n));
        } else {
          sink->write(buffer, static_cast<std::streamsize>(n));
          if (!*sink) throw FtpError("Cannot write the local file");
          done += static_cast<std::int64_t>(n);
          if (OnWork) OnWork(done);
        }
        if (abort_.load()) throw FtpAborted("Transfer aborted");
      }
      // Answer the server's close_notify: a session closed without it cannot
      // be resumed, and the next data connection would be refused.
      if (data->IsTls()) data->ShutdownTls(TransferTimeoutMs());
    }
    data->Close();
  } catch (...) {
    CountSilence(std::current_exception());
    // A reset, not an orderly close: the server must not take a cut-off
    // upload for a whole file.
    data->Reset();
    DrainTransferReply();
    throw;
  }
  int code = ReadReply(std::max(ReadTimeoutMs(), TransferTimeoutMs())).code;
  if (code != 226 && code != 250) RaiseRefused();
}

void FtpClient::Put(std::istream& source, const std::string& destName, bool append) {
  std::int64_t expected = -1;
  if (!append) {
    source.clear();
    source.seekg(0, std::ios::beg);
  }
  std::streampos start = source.tellg();
  if (start != std::streampos(-1)) {
    source.seekg(0, std::ios::end);
    std::streampos end = source.tellg();
    source.seekg(start);
    if (end != std::streampos(-1)) expected = static_cast<std::int64_t>(end - start);
  }
  if (!source) throw FtpError("Cannot read the local file");
  RunTransfer((append ? "APPE " : "STOR ") + destName, &source, nullptr, expected, nullptr);
}

void FtpClient::Get(const std::string& sourceName, std::ostream& dest) {
  RunTransfer("RETR " + sourceName, nullptr, &dest, -1, nullptr);
}

namespace {

// Whether the reply that ended a listing says the listing is not whole.
bool ListingReplyCut(const FtpReply& reply) {
  for (const std::string& line : reply.lines) {
    const std::string text = Upper(line);
    if (text.find("TRUNCATED") != std::string::npos ||
        text.find("FAILED TO OPEN") != std::string::npos) {
      return true;
    }
  }
  return false;
}

// A refusal of "LIST -a" that a bare LIST may not meet (not a lost or
// broken connection, not a refused data connection).
bool RefusesListOption(const FtpCommandRefused& e) {
  if (dynamic_cast<const FtpDataRefused*>(&e)) return false;
  return e.Code() == 450 || (e.Code() >= 500 && e.Code() < 600);
}

}  // namespace

void FtpClient::List() {
  const bool mlsd = UseMLIS && CanUseMLS();
  listingCut_ = false;
  if (mlsd) {
    ListWith("MLSD", true);
    return;
  }
  if (listAll_ == false) {
    ListWith("LIST", false);
    return;
  }
  try {
    ListWith("LIST -a", false);
  } catch (const FtpCommandRefused& e) {
    if (!RefusesListOption(e)) throw;
    listAll_ = false;
    ListWith("LIST", false);
    return;
  }
  if (listAll_) return;
  // Unix servers list "." and ".." with "-a"; a server that lists nothing
  // at all may have read "-a" as a name, and is asked again without it.
  // (Names a listing lacks are asked about one by one, so a server that
  // ignores "-a" costs nothing but the dot files it hides.)
  listAll_ = listedDots_ || !listing_->empty();
  if (!*listAll_) ListWith("LIST", false);
}

void FtpClient::ListWith(const std::string& command, bool mlsd) {
  std::time_t now = std::time(nullptr);
  std::tm serverNow{};
  if (tzInfo_) {
    std::time_t shifted = now + static_cast<std::time_t>(*tzInfo_) * 60;
    gmtime_r(&shifted, &serverNow);
  } else {
    localtime_r(&now, &serverNow);
  }
  FtpListingReader reader(mlsd, tzInfo_, serverNow,
                          [this](std::string_view bytes) { return DecodeIn(bytes); });
  std::shared_ptr<const FtpListing> listing;
  try {
    const std::function<void(std::string_view)> sink = [&reader](std::string_view bytes) {
      reader.Feed(bytes);
    };
    RunTransfer(command, nullptr, nullptr, -1, &sink);
    listing = reader.Finish();
  } catch (const FtpProtocolError& e) {
    throw FtpBadReply(std::string("Unusable listing: ") + e.what());
  }
  listingCut_ = ListingReplyCut(lastReply_);
  listedDots_ = reader.NamedDotEntries();
  listing_ = std::move(listing);
}

}  // namespace tessary
