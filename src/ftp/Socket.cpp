#include "ftp/Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <mutex>

#include "environment/DateTime.h"

namespace tessary {
namespace {

// OpenSSL writes to sockets with write(), which raises SIGPIPE on a connection
// the peer has reset; a failed write must become an exception, not the end
// of the program.
void IgnoreSigPipe() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction current {};
    if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
      signal(SIGPIPE, SIG_IGN);
    }
  });
}

std::string SysText(int err) {
  char buffer[256];
  return strerror_r(err, buffer, sizeof buffer);
}

std::string OpenSslErrors() {
  std::string text;
  while (unsigned long err = ERR_get_error()) {
    char buffer[256];
    ERR_error_string_n(err, buffer, sizeof buffer);
    if (!text.empty()) text += "; ";
    text += buffer;
  }
  return text;
}

[[noreturn]] void RaiseSys(const std::string& what, int err) {
  if (err == EAGAIN || err == EWOULDBLOCK) throw FtpReadTimeout(what + ": timed out");
  throw FtpSocketError(what + ": " + SysText(err), err);
}

int PollOne(int fd, short events, int timeoutMs) {
  pollfd p{fd, events, 0};
  for (;;) {
    int r = poll(&p, 1, timeoutMs > 0 ? timeoutMs : -1);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) RaiseSys("poll", errno);
    return r == 0 ? 0 : p.revents;
  }
}

std::string Hex(const unsigned char* data, std::size_t size, bool upper) {
  static const char* lower = "0123456789abcdef";
  static const char* upperDigits = "0123456789ABCDEF";
  const char* digits = upper ? upperDigits : lower;
  std::string out;
  for (std::size_t i = 0; i < size; ++i) {
    if (i) out += ':';
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}

std::string NameLine(const X509_NAME* name) {
  if (!name) return {};
  char buffer[1024];
  X509_NAME_oneline(name, buffer, sizeof buffer);
  return buffer;
}

FtpCertificateInfo DescribeCertificate(X509* cert, int depth) {
  FtpCertificateInfo info;
  info.Depth = depth;
  if (!cert) return info;
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int mdLength = 0;
  if (X509_digest(cert, EVP_md5(), md, &mdLength) == 1) info.Fingerprint = Hex(md, mdLength, false);
  info.Version = static_cast<int>(X509_get_version(cert)) + 1;
  if (const ASN1_INTEGER* serial = X509_get0_serialNumber(cert)) {
    info.SerialNumber = Hex(serial->data, static_cast<std::size_t>(serial->length), true);
  }
  info.Issuer = NameLine(X509_get_issuer_name(cert));
  info.Subject = NameLine(X509_get_subject_name(cert));
  if (const ASN1_TIME* notAfter = X509_get0_notAfter(cert)) {
    std::tm tm{};
    if (ASN1_TIME_to_tm(notAfter, &tm) == 1) info.NotAfter = UnixToLocalDateTime(timegm(&tm));
  }
  return info;
}

bool IsIpAddress(const std::string& host) {
  in6_addr a6;
  in_addr a4;
  return inet_pton(AF_INET, host.c_str(), &a4) == 1 || inet_pton(AF_INET6, host.c_str(), &a6) == 1;
}

bool SameIpAddress(const sockaddr_storage& a, const sockaddr_storage& b) {
  if (a.ss_family != b.ss_family) return false;
  if (a.ss_family == AF_INET) {
    return reinterpret_cast<const sockaddr_in*>(&a)->sin_addr.s_addr ==
           reinterpret_cast<const sockaddr_in*>(&b)->sin_addr.s_addr;
  }
  if (a.ss_family == AF_INET6) {
    return std::memcmp(&reinterpret_cast<const sockaddr_in6*>(&a)->sin6_addr,
                       &reinterpret_cast<const sockaddr_in6*>(&b)->sin6_addr,
                       sizeof(in6_addr)) == 0;
  }
  return false;
}

}  // namespace

// ---- TlsContext ----

TlsContext::TlsContext(const FtpTlsSettings& settings) : settings_(settings) {
  IgnoreSigPipe();
  ctx_ = SSL_CTX_new(TLS_client_method());
  if (!ctx_) throw FtpTlsError("Cannot create a TLS context: " + OpenSslErrors());
  SSL_CTX_set_app_data(ctx_, this);
  SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
  SSL_CTX_set_mode(ctx_, SSL_MODE_AUTO_RETRY);
  SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, &TlsContext::VerifyCallback);
  SSL_CTX_set_session_cache_mode(ctx_, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
  SSL_CTX_sess_set_new_cb(ctx_, &TlsContext::NewSessionCallback);

  try {
    if (!settings_.RootCertFile.empty()) {
      if (SSL_CTX_load_verify_locations(ctx_, settings_.RootCertFile.c_str(), nullptr) != 1) {
        throw FtpTlsError("Cannot load the root certificates from " + settings_.RootCertFile +
                          ": " + OpenSslErrors());
      }
    } else if (SSL_CTX_set_default_verify_paths(ctx_) != 1) {
      throw FtpTlsError("Cannot load the system's root certificates: " + OpenSslErrors());
    }
    if (!settings_.CertFile.empty()) {
      SSL_CTX_set_default_passwd_cb(ctx_, [](char* buf, int size, int, void* user) -> int {
        auto* self = static_cast<TlsContext*>(user);
        if (!self->settings_.OnGetPassword) return 0;
        std::string pwd = self->settings_.OnGetPassword();
        int n = static_cast<int>(std::min<std::size_t>(pwd.size(), static_cast<std::size_t>(size)));
        std::memcpy(buf, pwd.data(), static_cast<std::size_t>(n));
        OPENSSL_cleanse(pwd.data(), pwd.size());
        return n;
      });
      SSL_CTX_set_default_passwd_cb_userdata(ctx_, this);
      if (SSL_CTX_use_certificate_chain_file(ctx_, settings_.CertFile.c_str()) != 1) {
        throw FtpTlsError("Cannot load the client certificate " + settings_.CertFile + ": " +
                          OpenSslErrors());
      }
      const std::string& key = settings_.KeyFile.empty() ? settings_.CertFile : settings_.KeyFile;
      if (SSL_CTX_use_PrivateKey_file(ctx_, key.c_str(), SSL_FILETYPE_PEM) != 1 ||
          SSL_CTX_check_private_key(ctx_) != 1) {
        throw FtpTlsError("Cannot load the client key " + key + ": " + OpenSslErrors());
      }
    }
  } catch (...) {
    SSL_CTX_free(ctx_);
    throw;
  }
}

TlsContext::~TlsContext() {
  ClearSessions();
  SSL_CTX_free(ctx_);
}

void TlsContext::ClearSessions() {
  for (SSL_SESSION* s : sessions_) SSL_SESSION_free(s);
  sessions_.clear();
}

ssl_session_st* TlsContext::TakeSession() {
  // Drop sessions that can no longer be resumed.
  while (!sessions_.empty() && !SSL_SESSION_is_resumable(sessions_.back())) {
    SSL_SESSION_free(sessions_.back());
    sessions_.pop_back();
  }
  if (sessions_.empty()) return nullptr;
  SSL_SESSION* newest = sessions_.back();
  if (sessions_.size() > 1) {
    sessions_.pop_back();
    return newest;
  }
  SSL_SESSION_up_ref(newest);
  return newest;
}

int TlsContext::NewSessionCallback(ssl_st* ssl, ssl_session_st* session) {
  auto* self = static_cast<TlsContext*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
  if (!self) return 0;
  constexpr std::size_t kMaxSessions = 16;
  if (self->sessions_.size() >= kMaxSessions) {
    SSL_SESSION_free(self->sessions_.front());
    self->sessions_.erase(self->sessions_.begin());
  }
  self->sessions_.push_back(session);
  return 1;  // we keep the reference
}

int TlsContext::VerifyCallback(int preverify, x509_store_ctx_st* store) {
  auto* ssl =
      static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  auto* self = ssl ? static_cast<TlsContext*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl))) : nullptr;
  if (!self || !self->settings_.OnVerifyPeer) return preverify;
  FtpCertificateInfo info = DescribeCertificate(X509_STORE_CTX_get_current_cert(store),
                                                X509_STORE_CTX_get_error_depth(store));
  bool accepted = false;
  try {
    accepted = self->settings_.OnVerifyPeer(info, preverify == 1);
  } catch (...) {
    accepted = false;
  }
  if (preverify == 1 && !accepted) {
    X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
  }
  return (preverify == 1 && accepted) ? 1 : 0;
}

// ---- Socket ----

Socket::~Socket() {
  Close();
}

void Socket::Connect(const std::string& host, std::uint16_t port, bool ipv6, int timeoutMs) {
  addrinfo hints{};
  hints.ai_family = ipv6 ? AF_INET6 : AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* list = nullptr;
  std::string service = std::to_string(port);
  int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
  if (rc != 0) {
    throw FtpSocketError("Cannot resolve host " + host + ": " + gai_strerror(rc),
                         rc == EAI_SYSTEM ? errno : 0);
  }
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> guard(list, &freeaddrinfo);
  std::string lastError = "no address";
  int lastErrno = 0;
  for (addrinfo* ai = list; ai; ai = ai->ai_next) {
    sockaddr_storage address{};
    std::memcpy(&address, ai->ai_addr, ai->ai_addrlen);
    try {
      Connect(address, ai->ai_addrlen, timeoutMs);
      return;
    } catch (const FtpSocketError& e) {
      lastError = e.what();
      lastErrno = e.SysError();
    }
  }
  throw FtpSocketError("Cannot connect to " + host + ":" + service + ": " + lastError, lastErrno);
}

void Socket::Connect(const sockaddr_storage& address, socklen_t length, int timeoutMs) {
  IgnoreSigPipe();
  Close();
  int fd = socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) RaiseSys("socket", errno);
  std::string where = AddressText(address) + ":" + std::to_string(AddressPort(address));
  int rc = connect(fd, reinterpret_cast<const sockaddr*>(&address), length);
  if (rc != 0 && errno != EINPROGRESS) {
    int err = errno;
    close(fd);
    throw FtpSocketError("Connect to " + where + ": " + SysText(err), err);
  }
  if (rc != 0) {
    pollfd p{fd, POLLOUT, 0};
    int r;
    do {
      r = poll(&p, 1, timeoutMs > 0 ? timeoutMs : -1);
    } while (r < 0 && errno == EINTR);
    if (r == 0) {
      close(fd);
      throw FtpSocketError("Connect to " + where + ": timed out", ETIMEDOUT);
    }
    int err = 0;
    socklen_t len = sizeof err;
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
    if (r < 0) err = errno;
    if (err != 0) {
      close(fd);
      throw FtpSocketError("Connect to " + where + ": " + SysText(err), err);
    }
  }
  int flags = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  fd_ = fd;
}

void Socket::Listen(const sockaddr_storage& localAddress, socklen_t length) {
  Close();
  int fd = socket(localAddress.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) RaiseSys("socket", errno);
  sockaddr_storage address = localAddress;
  if (address.ss_family == AF_INET) {
    reinterpret_cast<sockaddr_in*>(&address)->sin_port = 0;
  } else {
    reinterpret_cast<sockaddr_in6*>(&address)->sin6_port = 0;
  }
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd, 1) != 0) {
    int err = errno;
    close(fd);
    RaiseSys("listen", err);
  }
  fd_ = fd;
}

std::unique_ptr<Socket> Socket::Accept(int timeoutMs, const sockaddr_storage* from) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0 || PollOne(fd_, POLLIN, static_cast<int>(left)) == 0) {
      throw FtpReadTimeout("The server did not open the data connection in time");
    }
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    int fd = accept4(fd_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      RaiseSys("accept", errno);
    }
    if (from && !SameIpAddress(peer, *from)) {
      // Someone other than the server: it must neither feed a download nor
      // receive an upload.
      close(fd);
      continue;
    }
    auto s = std::make_unique<Socket>();
    s->fd_ = fd;
    return s;
  }
}

void Socket::SetTimeouts(int readMs, int writeMs) {
  readTimeoutMs_ = readMs;
  auto tv = [](int ms) {
    timeval t{};
    t.tv_sec = ms / 1000;
    t.tv_usec = (ms % 1000) * 1000;
    return t;
  };
  timeval r = tv(readMs), w = tv(writeMs);
  setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &r, sizeof r);
  setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &w, sizeof w);
}

void Socket::SetNoDelay(bool on) {
  int v = on ? 1 : 0;
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &v, sizeof v);
}

void Socket::SetKeepAlive(bool on, int idleMs, int intervalMs) {
  if (fd_ < 0) return;
  int v = on ? 1 : 0;
  setsockopt(fd_, SOL_SOCKET, SO_KEEPALIVE, &v, sizeof v);
  if (on) {
    int idle = std::max(1, idleMs / 1000), interval = std::max(1, intervalMs / 1000);
    setsockopt(fd_, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    setsockopt(fd_, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  }
}

void Socket::StartTls(TlsContext& context, const std::string& hostName, ssl_session_st* resume) {
  ssl_ = SSL_new(context.Native());
  if (!ssl_) throw FtpTlsError("Cannot create a TLS connection: " + OpenSslErrors());
  SSL_set_fd(ssl_, fd_);
  if (IsIpAddress(hostName)) {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), hostName.c_str());
  } else {
    SSL_set_tlsext_host_name(ssl_, hostName.c_str());
    SSL_set1_host(ssl_, hostName.c_str());
  }
  if (resume) SSL_set_session(ssl_, resume);
  ERR_clear_error();
  int rc = SSL_connect(ssl_);
  if (rc != 1) {
    long verify = SSL_get_verify_result(ssl_);
    if (verify != X509_V_OK) {
      std::string text = X509_verify_cert_error_string(verify);
      ERR_clear_error();
      throw FtpTlsError("TLS handshake failed: certificate refused: " + text);
    }
    RaiseTls("TLS handshake failed", rc);
  }
}

bool Socket::SessionReused() const {
  return ssl_ && SSL_session_reused(ssl_) == 1;
}

void Socket::RaiseTls(const char* what, int ret) {
  int err = SSL_get_error(ssl_, ret);
  int sysErr = errno;
  std::string detail = OpenSslErrors();
  switch (err) {
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE:
      throw FtpReadTimeout(std::string(what) + ": timed out");
    case SSL_ERROR_ZERO_RETURN:
      throw FtpConnectionClosed(std::string(what) + ": connection closed by the peer");
    case SSL_ERROR_SYSCALL:
      if (ret == 0 || sysErr == 0) {
        throw FtpConnectionClosed(std::string(what) + ": connection closed by the peer");
      }
      RaiseSys(what, sysErr);
    default:
      throw FtpTlsError(std::string(what) + (detail.empty() ? "" : ": " + detail));
  }
}

std::size_t Socket::Read(char* buffer, std::size_t size) {
  if (fd_ < 0) throw FtpConnectionClosed("Not connected");
  if (ssl_) {
    std::size_t got = 0;
    ERR_clear_error();
    errno = 0;
    int rc = SSL_read_ex(ssl_, buffer, size, &got);
    if (rc == 1) return got;
    int err = SSL_get_error(ssl_, rc);
    if (err == SSL_ERROR_ZERO_RETURN) return 0;
    if (err == SSL_ERROR_SYSCALL && errno == 0) return 0;  // end of stream without close_notify
    RaiseTls("Read", rc);
  }
  for (;;) {
    ssize_t n = recv(fd_, buffer, size, 0);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    RaiseSys("Read", errno);
  }
}

void Socket::WriteAll(const char* data, std::size_t size) {
  if (fd_ < 0) throw FtpConnectionClosed("Not connected");
  while (size > 0) {
    if (ssl_) {
      std::size_t written = 0;
      ERR_clear_error();
      errno = 0;
      int rc = SSL_write_ex(ssl_, data, size, &written);
      if (rc != 1) RaiseTls("Write", rc);
      data += written;
      size -= written;
      continue;
    }
    ssize_t n = send(fd_, data, size, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      RaiseSys("Write", errno);
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

void Socket::ShutdownTls(int timeoutMs) {
  if (!ssl_ || fd_ < 0) return;
  ERR_clear_error();
  int rc = SSL_shutdown(ssl_);
  if (rc < 0) RaiseTls("TLS close", rc);
  if (rc == 1) return;  // both close_notify alerts are done
  // Read what the server still sends (TLS 1.3 session tickets, its
  // close_notify) so that closing does not reset the connection and make the
  // server discard the end of the file.
  SetTimeouts(timeoutMs, timeoutMs);
  char buffer[16384];
  for (;;) {
    std::size_t got = 0;
    ERR_clear_error();
    errno = 0;
    int r = SSL_read_ex(ssl_, buffer, sizeof buffer, &got);
    if (r == 1) continue;
    int err = SSL_get_error(ssl_, r);
    if (err == SSL_ERROR_ZERO_RETURN) return;
    if (err == SSL_ERROR_SYSCALL && errno == 0) return;
    if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) return;  // waited enough
    ERR_clear_error();
    return;  // a reset after our close_notify: the data went out already
  }
}

void Socket::Close() noexcept {
  if (ssl_) {
    SSL_free(ssl_);
    ssl_ = nullptr;
  }
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
}

void Socket::Reset() noexcept {
  if (fd_ >= 0) {
    linger l{1, 0};
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  }
  Close();
}

bool Socket::PeerClosed() const {
  if (fd_ < 0) return true;
  pollfd p{fd_, POLLIN | POLLRDHUP, 0};
  if (poll(&p, 1, 0) <= 0) return false;
  if (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) return true;
  if (p.revents & POLLIN) {
    char c;
    ssize_t n = recv(fd_, &c, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0) return true;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return true;
  }
  return false;
}

sockaddr_storage Socket::LocalAddress() const {
  sockaddr_storage a{};
  socklen_t len = sizeof a;
  getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
  return a;
}

sockaddr_storage Socket::PeerAddress() const {
  sockaddr_storage a{};
  socklen_t len = sizeof a;
  getpeername(fd_, reinterpret_cast<sockaddr*>(&a), &len);
  return a;
}

std::string AddressText(const sockaddr_storage& address) {
  char buffer[INET6_ADDRSTRLEN] = "";
  if (address.ss_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&address)->sin_addr, buffer,
              sizeof buffer);
  } else if (address.ss_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&address)->sin6_addr, buffer,
              sizeof buffer);
  }
  return buffer;
}

std::uint16_t AddressPort(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) {
    return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
  }
  if (address.ss_family == AF_INET6) {
    return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
  }
  return 0;
}

void SetAddressPort(sockaddr_storage& address, std::uint16_t port) {
  if (address.ss_family == AF_INET) {
    reinterpret_cast<sockaddr_in*>(&address)->sin_port = htons(port);
  } else if (address.ss_family == AF_INET6) {
    reinterpret_cast<sockaddr_in6*>(&address)->sin6_port = htons(port);
  }
}

socklen_t AddressLength(const sockaddr_storage& address) {
  return address.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

}  // namespace tessary
