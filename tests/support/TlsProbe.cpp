/*
 * Uploads one file over FTP, plain or with TLS, and records the conversation in a transcript.
 * TlsStore builds a Probe, whose Run logs in, asks for a passive port, opens the data connection,
 * sends the content and waits for the final reply. Send and ReadLine use the TLS control session
 * as soon as ctl_ is set and the bare socket before that, so the same command code serves both. A
 * failed step throws, and TlsStore turns the exception into an "error:" line of the transcript.
 */
#include "support/TlsProbe.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "support/TestCerts.h"

namespace tessary::test {

namespace {

// Ends Run from any depth; the Probe destructor then releases what was opened so far.
struct ProbeError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Empties the OpenSSL error queue, so old entries do not show up in a later message. With an empty
// queue the cause is a socket error, described by errno.
std::string SslErrors() {
  std::string s;
  while (unsigned long e = ERR_get_error()) {
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    if (!s.empty()) s += "; ";
    s += buf;
  }
  return s.empty() ? std::string(std::strerror(errno)) : s;
}

int Connect(const std::string& host, int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, host.c_str(), &a.sin_addr);
  // Ten seconds for each blocking receive or send, so a silent server makes the probe fail instead
  // of hanging the test.
  timeval tv{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    throw ProbeError("connect to port " + std::to_string(port) + ": " + std::strerror(errno));
  }
  return fd;
}

// Keeps references to the options and the transcript, so both must outlive it.
class Probe {
 public:
  Probe(const TlsStoreOptions& o, std::string& transcript) : o_(o), log_(transcript) {
    // Without TLS ctx_ stays null, and Handshake must not be called.
    if (!o.useTls) return;
    ctx_ = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
    SSL_CTX_set_session_cache_mode(ctx_, SSL_SESS_CACHE_CLIENT);
    std::string ca = o.caFile.empty() ? GetTestCerts().caCert : o.caFile;
    if (SSL_CTX_load_verify_locations(ctx_, ca.c_str(), nullptr) != 1)
      throw ProbeError("CA file: " + SslErrors());
    // Makes SSL_connect fail when the server's chain does not lead to the CA file or the address
    // check set in Handshake fails.
    SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
  }
  ~Probe() {
    for (SSL* s : {ctl_, data_})
      if (s) SSL_free(s);
    if (session_) SSL_SESSION_free(session_);
    // SSL_set_fd leaves ownership of the socket with the caller, so SSL_free does not close it.
    for (int fd : {ctlFd_, dataFd_})
      if (fd >= 0) ::close(fd);
    if (ctx_) SSL_CTX_free(ctx_);
  }

  bool Run(int port, const std::string& user, const std::string& password, const std::string& name,
           const std::string& content) {
    ctlFd_ = Connect(o_.host, port);
    if (!o_.useTls) {
      Expect(Reply(), 220);
    } else if (o_.implicit) {
      // Implicit TLS: the handshake comes before the greeting, which already arrives encrypted.
      ctl_ = Handshake(ctlFd_, nullptr, "control");
      Expect(Reply(), 220);
    } else {
      Expect(Reply(), 220);
      // Explicit TLS: greeting and AUTH travel in clear text, and setting ctl_ after reply 234
      // switches all later commands to TLS.
      Expect(Command("AUTH TLS"), 234);
      ctl_ = Handshake(ctlFd_, nullptr, "control");
    }
    int code = Command("USER " + user, "USER ***");
    // A server that needs no password answers USER with 230 at once, and PASS is then skipped.
    if (code == 331) code = Command("PASS " + password, "PASS ***");
    Expect(code, 230);
    if (o_.useTls) {
      // The FTP TLS rules want PBSZ before PROT; "PROT P" asks for encrypted data connections.
      Expect(Command("PBSZ 0"), 200);
      Expect(Command("PROT P"), 200);
    }
    Expect(Command("TYPE I"), 200);
    Expect(Command("EPSV"), 229);
    auto bar = lastReply_.find("(|||");
    if (bar == std::string::npos) throw ProbeError("no port in EPSV reply");
    // In "229 Entering Extended Passive Mode (|||50000|)" the digits start four characters after
    // the bracket, and atoi stops at the next bar, giving 50000.
    int dataPort = std::atoi(lastReply_.c_str() + bar + 4);
    // Taken only now because TLS 1.3 delivers session tickets after the handshake, and they are
    // processed while replies are read. This adds a reference that the destructor frees.
    if (ctl_) session_ = SSL_get1_session(ctl_);
    dataFd_ = Connect(o_.host, dataPort);
    // With earlyHandshake the data handshake runs before STOR is sent; otherwise it waits until
    // the server has answered 150 or 125.
    if (o_.useTls && o_.earlyHandshake) data_ = Handshake(dataFd_, session_, "data");
    code = Command("STOR " + name);
    if (code != 150 && code != 125) throw ProbeError("STOR refused");
    if (o_.useTls && !o_.earlyHandshake) data_ = Handshake(dataFd_, session_, "data");
    if (data_) {
      log_ +=
          std::string("data session reused: ") + (SSL_session_reused(data_) ? "yes" : "no") + "\n";
    }
    size_t sent = 0;
    // A call may take only part of the data, hence the loop. Empty content sends nothing and
    // stores an empty file.
    while (sent < content.size()) {
      size_t left = content.size() - sent;
      int n = data_ ? SSL_write(data_, content.data() + sent, static_cast<int>(left))
                    : static_cast<int>(::send(dataFd_, content.data() + sent, left, MSG_NOSIGNAL));
      if (n <= 0) throw ProbeError("data write: " + SslErrors());
      sent += static_cast<size_t>(n);
    }
    if (o_.resetData) {
      // Give the server time to take the connection into use first.
      ::usleep(200000);
      // Lingering switched on with zero seconds makes close() send a reset instead of a normal
      // end.
      linger l{1, 0};
      ::setsockopt(dataFd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
      ::close(dataFd_);
      // Keeps the destructor from closing the same descriptor number again.
      dataFd_ = -1;
      log_ += "data connection reset\n";
    } else {
      // Sends the TLS close message before the TCP end, so the server can tell a complete upload
      // from a cut-off one.
      if (data_) SSL_shutdown(data_);
      ::shutdown(dataFd_, SHUT_WR);
    }
    finalReply_ = code = Reply();
    Command("QUIT");
    return code == 226 || code == 250;
  }

  int FinalReply() const { return finalReply_; }

 private:
  SSL* Handshake(int fd, SSL_SESSION* resume, const char* what) {
    SSL* ssl = SSL_new(ctx_);
    SSL_set_fd(ssl, fd);
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), o_.host.c_str());
    if (resume && o_.reuseSession) SSL_set_session(ssl, resume);
    if (SSL_connect(ssl) != 1) {
      // Collected before SSL_free so that the cleanup cannot disturb errno or the queue.
      std::string err = SslErrors();
      SSL_free(ssl);
      throw ProbeError(std::string(what) + " TLS handshake: " + err);
    }
    log_ += std::string(what) + " TLS: " + SSL_get_version(ssl) + "\n";
    return ssl;
  }

  void Send(const std::string& line) {
    std::string data = line + "\r\n";
    int n = ctl_ ? SSL_write(ctl_, data.data(), static_cast<int>(data.size()))
                 : static_cast<int>(::send(ctlFd_, data.data(), data.size(), MSG_NOSIGNAL));
    if (n != static_cast<int>(data.size())) throw ProbeError("control write failed");
  }

  // Reads byte by byte so that nothing after the line is taken from the socket, which matters when
  // TLS starts right after the reply to AUTH. Returns false on end, error, time-out or more than
  // 8192 characters.
  bool ReadLine(std::string& line) {
    line.clear();
    for (;;) {
      char c;
      int n = ctl_ ? SSL_read(ctl_, &c, 1) : static_cast<int>(::recv(ctlFd_, &c, 1, 0));
      if (n <= 0) return false;
      if (c == '\n') {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return true;
      }
      line += c;
      if (line.size() > 8192) return false;
    }
  }

  int Reply() {
    std::string line;
    if (!ReadLine(line)) throw ProbeError("control connection closed");
    log_ += "< " + line + "\n";
    std::string first = line;
    // A reply opened by "220-" runs until a line starts with "220 "; lines between may hold
    // anything. lastReply_ keeps the closing line.
    if (line.size() >= 4 && line[3] == '-') {
      std::string end = line.substr(0, 3) + " ";
      do {
        if (!ReadLine(line)) throw ProbeError("control connection closed");
        log_ += "< " + line + "\n";
      } while (line.compare(0, 4, end) != 0);
    }
    lastReply_ = line;
    return std::atoi(first.c_str());
  }

  // `shown` replaces the line in the transcript, which keeps user name and password out of it.
  int Command(const std::string& line, const std::string& shown = {}) {
    log_ += "> " + (shown.empty() ? line : shown) + "\n";
    Send(line);
    return Reply();
  }

  void Expect(int code, int wanted) {
    if (code != wanted) throw ProbeError("expected reply " + std::to_string(wanted));
  }

  const TlsStoreOptions& o_;
  std::string& log_;
  SSL_CTX* ctx_ = nullptr;
  SSL* ctl_ = nullptr;
  SSL* data_ = nullptr;
  SSL_SESSION* session_ = nullptr;
  int ctlFd_ = -1, dataFd_ = -1;
  std::string lastReply_;
  int finalReply_ = 0;
};

}  // namespace

TlsStoreResult TlsStore(int port, const std::string& user, const std::string& password,
                        const std::string& remoteName, const std::string& content,
                        const TlsStoreOptions& options) {
  TlsStoreResult result;
  try {
    Probe probe(options, result.transcript);
    // The transcript is filled while Run works, so after an exception it still holds the steps up
    // to the failure.
    result.ok = probe.Run(port, user, password, remoteName, content);
    result.finalReply = probe.FinalReply();
  } catch (const std::exception& e) {
    result.transcript += std::string("error: ") + e.what() + "\n";
  }
  return result;
}

}  // namespace tessary::test
