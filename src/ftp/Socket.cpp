/*
 * Opens, secures, reads, writes and closes one TCP stream, in plain text or through OpenSSL once
 * StartTls has set ssl_. A stream starts with Connect, or with Listen followed by Accept, which
 * hands each connection out as a Socket of its own; Read and WriteAll then choose their path by
 * ssl_. Failed system calls go through RaiseSys and failed TLS calls through RaiseTls, which turn
 * them into time-out, closed-connection, socket or TLS exceptions. One thread owns the socket;
 * Interrupt may come from another, so changes of fd_ are made under fdLock_. A TLS stream is ended
 * by ShutdownTls and then Close, a failed transfer by Reset.
 */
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

#include "ftp/FtpErrors.h"

namespace tessary {
namespace {

// OpenSSL writes to sockets with write(), which raises SIGPIPE on a connection
// the peer has reset; a failed write must become an exception, not the end
// of the program.
void IgnoreSigPipe() {
  static std::once_flag once;
  // The signal setting belongs to the whole process, and several threads may connect at the same
  // time, so it is looked at once.
  std::call_once(once, [] {
    struct sigaction current {};
    // A handler that the program installed itself stays in place; just the default action, which
    // ends the process, is replaced.
    if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
      signal(SIGPIPE, SIG_IGN);
    }
  });
}

// The GNU strerror_r may return a fixed text and leave the buffer unused, so the returned pointer
// is what counts.
std::string SysText(int err) {
  char buffer[256];
  return strerror_r(err, buffer, sizeof buffer);
}

// On a blocking socket with SO_RCVTIMEO or SO_SNDTIMEO an expired time-out shows up as EAGAIN,
// hence the separate exception. Being noreturn, it can end a branch in Read or RaiseTls without a
// return after it.
[[noreturn]] void RaiseSys(const std::string& what, int err) {
  if (err == EAGAIN || err == EWOULDBLOCK) throw FtpReadTimeout(what + ": timed out");
  throw FtpSocketError(what + ": " + SysText(err), err);
}

// Returns 0 on a time-out and the reported events otherwise. These may be error bits that were not
// asked for, so a nonzero result means "go and try", and the call that follows reports the error.
// A timeoutMs of 0 or less waits without limit.
int PollOne(int fd, short events, int timeoutMs) {
  pollfd p{fd, events, 0};
  for (;;) {
    int r = poll(&p, 1, timeoutMs > 0 ? timeoutMs : -1);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) RaiseSys("poll", errno);
    return r == 0 ? 0 : p.revents;
  }
}

// Decides in StartTls whether the certificate is matched by IP entry or by name. A name that
// merely looks similar, such as "10.0.0.1.example", parses as neither family and counts as a name.
bool IsIpAddress(const std::string& host) {
  in6_addr a6;
  in_addr a4;
  return inet_pton(AF_INET, host.c_str(), &a4) == 1 || inet_pton(AF_INET6, host.c_str(), &a6) == 1;
}

// Compares the addresses and leaves the ports out, because the peer's data connection may come
// from a different port than the address it is compared with. Different families never match, nor
// do families other than IPv4 and IPv6.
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

// ---- Socket ----

Socket::~Socket() {
  Close();
}

void Socket::Connect(const std::string& host, std::uint16_t port, int family, int timeoutMs) {
  addrinfo hints{};
  hints.ai_family = family;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* list = nullptr;
  std::string service = std::to_string(port);
  int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
  if (rc != 0) {
    // errno has a meaning just for EAI_SYSTEM; with the other resolver codes the system error is
    // given as 0.
    throw FtpSocketError("Cannot resolve host " + host + ": " + gai_strerror(rc),
                         rc == EAI_SYSTEM ? errno : 0);
  }
  // Frees the address list on each way out, including an exception that the loop does not catch.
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
      // The next address gets its try, and the last failure is the one reported: if the first
      // address refuses and the second times out, the message speaks of the time-out.
      lastError = e.what();
      lastErrno = e.SysError();
    }
  }
  throw FtpSocketError("Cannot connect to " + host + ":" + service + ": " + lastError, lastErrno);
}

void Socket::Connect(const sockaddr_storage& address, socklen_t length, int timeoutMs) {
  IgnoreSigPipe();
  // A Socket can be connected again: the old descriptor and TLS layer go first, while interrupted_
  // stays set once Interrupt was called.
  Close();
  int fd = socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) RaiseSys("socket", errno);
  // Known before the wait, so that Interrupt can end it.
  SetFd(fd);
  // Tested after SetFd, so an Interrupt from another thread is not lost: it sets the flag before
  // it looks at fd_, so either the flag is seen here or its shutdown finds the descriptor.
  if (interrupted_.load()) {
    Close();
    throw FtpConnectionClosed("Connect: interrupted");
  }
  // A blocking connect bounded by the send time-out: fewer calls than a
  // non-blocking one with poll, which counts with a connection per file.
  timeval limit{};
  // timeval wants seconds and microseconds: 2500 ms becomes 2 s and 500000 us.
  limit.tv_sec = timeoutMs / 1000;
  limit.tv_usec = (timeoutMs % 1000) * 1000;
  if (timeoutMs > 0) setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  int rc = connect(fd, reinterpret_cast<const sockaddr*>(&address), length);
  int err = rc == 0 ? 0 : errno;
  if (err == EINTR) {
    // The connection goes on in the background: wait for it like for a
    // non-blocking one.
    pollfd p{fd, POLLOUT, 0};
    // A second connect call would not wait for the attempt under way, so poll waits until the
    // socket is writable, and SO_ERROR then tells how the attempt ended. A time-out is mapped to
    // EINPROGRESS to share the message of the direct case below.
    int r;
    do {
      r = poll(&p, 1, timeoutMs > 0 ? timeoutMs : -1);
    } while (r < 0 && errno == EINTR);
    socklen_t len = sizeof err;
    err = 0;
    if (r == 0) {
      err = EINPROGRESS;
    } else if (r < 0) {
      err = errno;
    } else {
      getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
    }
  }
  // An Interrupt between the check above and connect can meet a socket that is not connected yet,
  // and connect may then still succeed. Testing the flag again keeps such a connection from being
  // used.
  if (err == 0 && interrupted_.load()) err = ECONNABORTED;
  if (err != 0) {
    Close();
    const std::string where = AddressText(address) + ":" + std::to_string(AddressPort(address));
    // The send time-out ends a blocking connect with EINPROGRESS.
    if (err == EINPROGRESS || err == EAGAIN) {
      throw FtpSocketError("Connect to " + where + ": timed out", ETIMEDOUT);
    }
    throw FtpSocketError("Connect to " + where + ": " + SysText(err), err);
  }
  // SetTimeouts skips values that are already set. The send time-out from above is still in force
  // and is recorded as such; the receive time-out of this new descriptor is unset, so the next
  // SetTimeouts has to apply it.
  readTimeoutMs_ = -1;
  writeTimeoutMs_ = timeoutMs > 0 ? timeoutMs : -1;
}

void Socket::Listen(const sockaddr_storage& localAddress, socklen_t length) {
  Close();
  int fd = socket(localAddress.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) RaiseSys("socket", errno);
  // Works on a copy with port 0, which lets the system pick a free port; the address passed in may
  // carry the port of another connection. LocalAddress tells the chosen port afterwards.
  sockaddr_storage address = localAddress;
  if (address.ss_family == AF_INET) {
    reinterpret_cast<sockaddr_in*>(&address)->sin_port = 0;
  } else {
    reinterpret_cast<sockaddr_in6*>(&address)->sin6_port = 0;
  }
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd, 1) != 0) {
    // errno is saved first because close may change it. The descriptor is stored in fd_ after bind
    // and listen succeeded, so a failure leaves the socket closed.
    int err = errno;
    close(fd);
    RaiseSys("listen", err);
  }
  SetFd(fd);
  readTimeoutMs_ = writeTimeoutMs_ = -1;
}

std::unique_ptr<Socket> Socket::Accept(int timeoutMs, const sockaddr_storage* from) {
  // A fixed end time: connections from strangers and interrupted calls do not prolong the wait.
  // With timeoutMs at 10000 and a stranger turned away after 4 s, about 6 s are left.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    // The test for 0 must come before PollOne, which takes 0 as "wait forever".
    if (left <= 0 || PollOne(fd_, POLLIN, static_cast<int>(left)) == 0) {
      throw FtpReadTimeout("The server did not open the data connection in time");
    }
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    int fd = accept4(fd_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    if (fd < 0) {
      // The connection was given up before it could be accepted, or a signal came in; the
      // listening socket is still good for the next one.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      RaiseSys("accept", errno);
    }
    if (from && !SameIpAddress(peer, *from)) {
      // Someone other than the server: it must neither feed a download nor
      // receive an upload.
      close(fd);
      continue;
    }
    // The new Socket starts without time-outs and with its own interrupt flag; interrupting the
    // listening socket does not reach it.
    auto s = std::make_unique<Socket>();
    s->SetFd(fd);
    return s;
  }
}

void Socket::SetTimeouts(int readMs, int writeMs) {
  // Most replies are read with the same time-outs as the one before.
  auto tv = [](int ms) {
    timeval t{};
    t.tv_sec = ms / 1000;
    t.tv_usec = (ms % 1000) * 1000;
    return t;
  };
  // The remembered value spares a system call when nothing changes. Close and Connect put it back
  // to -1 for a new descriptor, otherwise that descriptor would go without its time-out.
  if (readMs != readTimeoutMs_) {
    readTimeoutMs_ = readMs;
    timeval r = tv(readMs);
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &r, sizeof r);
  }
  if (writeMs != writeTimeoutMs_) {
    writeTimeoutMs_ = writeMs;
    timeval w = tv(writeMs);
    setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &w, sizeof w);
  }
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
    // The kernel counts in whole seconds and refuses 0, so 500 ms becomes 1 s and 30500 ms becomes
    // 30 s.
    int idle = std::max(1, idleMs / 1000), interval = std::max(1, intervalMs / 1000);
    setsockopt(fd_, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    setsockopt(fd_, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  }
}

// Needs a connected socket without a TLS layer. The options, the name to check and the session
// must be in place before SSL_connect, which runs the whole handshake. When the handshake fails
// the socket is left open, and Close frees the TLS layer; when decide refuses or raises, it is
// closed here.
void Socket::StartTls(TlsContext& context, const std::string& hostName, SSL_SESSION* resume,
                      bool endsWithoutNotify, const TlsPeerDecision& decide) {
  ssl_ = SSL_new(context.Native());
  if (!ssl_) throw FtpTlsError("Cannot create a TLS connection: " + OpenSslErrorText());
  if (decide) TlsContext::DeferPeerDecision(ssl_);
  if (keyShareGroup_ != 0) OfferKeyShareFirst(ssl_, keyShareGroup_);
  // Makes OpenSSL report a plain end of stream like a close_notify, so Read returns 0 for it
  // instead of raising.
  if (endsWithoutNotify) SSL_set_options(ssl_, SSL_OP_IGNORE_UNEXPECTED_EOF);
  SSL_set_fd(ssl_, fd_);
  if (IsIpAddress(hostName)) {
    // SNI carries host names and not addresses, so for an IP address just the certificate check is
    // set.
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), hostName.c_str());
  } else {
    SSL_set_tlsext_host_name(ssl_, hostName.c_str());
    SSL_set1_host(ssl_, hostName.c_str());
  }
  if (resume) SSL_set_session(ssl_, resume);
  // SSL_get_error also looks at this thread's error queue; an entry left by an earlier call would
  // make it misjudge this one. The other TLS calls here clear the queue for the same reason.
  ERR_clear_error();
  int rc = SSL_connect(ssl_);
  if (rc != 1) {
    // A failed certificate check is told apart first, since its reason says more than the general
    // handshake error.
    long verify = SSL_get_verify_result(ssl_);
    if (verify != X509_V_OK) {
      std::string text = X509_verify_cert_error_string(verify);
      ERR_clear_error();
      throw FtpTlsError("TLS handshake failed: certificate refused: " + text);
    }
    RaiseTls("TLS handshake failed", rc);
  }
  if (!decide) return;
  bool accepted = false;
  try {
    accepted = decide(PeerCertificateOf(ssl_));
  } catch (...) {
    Close();
    throw;
  }
  if (!accepted) {
    Close();
    throw FtpCertificateRefused("The server's certificate was refused");
  }
}

bool Socket::SessionReused() const {
  return ssl_ && SSL_session_reused(ssl_) == 1;
}

// Sorts a failed TLS call into the same exceptions as the plain path. It must follow the failed
// call directly, with the error queue and errno cleared before that call, as both are read here.
void Socket::RaiseTls(const char* what, int ret) {
  int err = SSL_get_error(ssl_, ret);
  int sysErr = errno;
  // OpenSSL 3 reports a plain end of stream as a protocol error; it is a
  // connection the peer closed.
  const bool plainEnd = err == SSL_ERROR_SSL && ERR_GET_LIB(ERR_peek_error()) == ERR_LIB_SSL &&
                        ERR_GET_REASON(ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING;
  // Collected after the peeks above, which read the queue without emptying it.
  std::string detail = OpenSslErrorText();
  if (plainEnd) {
    throw FtpConnectionClosed(std::string(what) + ": connection closed by the peer");
  }
  switch (err) {
    // The socket blocks, so OpenSSL wants a retry here because the time-out of the socket ran out.
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE:
      throw FtpReadTimeout(std::string(what) + ": timed out");
    case SSL_ERROR_ZERO_RETURN:
      throw FtpConnectionClosed(std::string(what) + ": connection closed by the peer");
    case SSL_ERROR_SYSCALL:
      // No system error behind the failure means that the stream simply ended.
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
    // A leftover errno would make RaiseTls take an end of stream for a system error.
    errno = 0;
    int rc = SSL_read_ex(ssl_, buffer, size, &got);
    if (rc == 1) return got;
    int err = SSL_get_error(ssl_, rc);
    if (err == SSL_ERROR_ZERO_RETURN) return 0;  // close_notify, or a plain end where allowed
    RaiseTls("Read", rc);
  }
  for (;;) {
    ssize_t n = recv(fd_, buffer, size, 0);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    RaiseSys("Read", errno);
  }
}

// Returns when all bytes are handed over, or raises. After an exception an unknown part may have
// gone out, so the caller cannot continue the same stream from a known position.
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
    // MSG_NOSIGNAL turns a write to a broken connection into an EPIPE error without a signal. A
    // short count is normal, and the loop sends the rest.
    ssize_t n = send(fd_, data, size, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      RaiseSys("Write", errno);
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// Leaves the descriptor open; the caller still has to call Close. Does nothing without TLS or when
// the socket is closed.
void Socket::ShutdownTls(int timeoutMs) {
  if (!ssl_ || fd_ < 0) return;
  ERR_clear_error();
  int rc = SSL_shutdown(ssl_);
  if (rc < 0) RaiseTls("TLS close", rc);
  if (rc == 1) return;  // both close_notify alerts are done
  // Nothing more is sent: the end of the stream goes out right behind the
  // close_notify. A server that answers the transfer only once it saw the
  // connection end (vsftpd) would otherwise wait for the client to read its
  // close_notify first, one round trip per file.
  ::shutdown(fd_, SHUT_WR);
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
    // Data that still arrives is dropped; it is read just to empty the receive queue.
    if (r == 1) continue;
    int err = SSL_get_error(ssl_, r);
    if (err == SSL_ERROR_ZERO_RETURN) return;
    if (err == SSL_ERROR_SYSCALL && errno == 0) return;
    if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) return;  // waited enough
    ERR_clear_error();
    return;  // a reset after our close_notify: the data went out already
  }
}

// SSL_free comes first and sends nothing; it does not close the descriptor given to SSL_set_fd.
// close and the reset of fd_ share one lock, so Interrupt cannot shut down a number the system has
// already given to another file. Calling it twice is harmless.
void Socket::Close() noexcept {
  if (ssl_) {
    SSL_free(ssl_);
    ssl_ = nullptr;
  }
  if (fd_ >= 0) {
    std::lock_guard lock(fdLock_);
    close(fd_);
    fd_ = -1;
    readTimeoutMs_ = writeTimeoutMs_ = -1;
    peer_ = sockaddr_storage{};
  }
}

// Drops the remembered peer too, as it belonged to the previous descriptor.
void Socket::SetFd(int fd) noexcept {
  std::lock_guard lock(fdLock_);
  fd_ = fd;
  peer_ = sockaddr_storage{};
}

void Socket::Interrupt() noexcept {
  interrupted_.store(true);
  std::lock_guard lock(fdLock_);
  // Ends a connect in progress and wakes blocked reads (end of stream) and
  // writes (broken pipe); the descriptor stays the owner's to close.
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

void Socket::Reset() noexcept {
  if (fd_ >= 0) {
    // Lingering for 0 seconds makes close throw away unsent data and send a reset.
    linger l{1, 0};
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  }
  Close();
}

// Unread data from a peer that still has the connection open gives false. With TLS, a close_notify
// that waits unread counts as such data until the TCP stream ends.
bool Socket::PeerClosed() const {
  if (fd_ < 0) return true;
  pollfd p{fd_, POLLIN | POLLRDHUP, 0};
  if (poll(&p, 1, 0) <= 0) return false;
  if (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) return true;
  if (p.revents & POLLIN) {
    char c;
    // Peeking leaves the byte in place for the next Read.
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
  // A connected socket's peer never changes: asked once.
  if (peer_.ss_family != AF_UNSPEC) return peer_;
  sockaddr_storage a{};
  socklen_t len = sizeof a;
  // Remembered on success; after a failure the result has the family AF_UNSPEC and the next call
  // asks again.
  if (getpeername(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0) peer_ = a;
  return a;
}

// Gives an empty text for a family other than IPv4 and IPv6, for which AddressPort gives 0 and
// SetAddressPort does nothing.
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

// The length that goes with the address in Connect and Listen: the size of its family's structure,
// not of the larger sockaddr_storage. Anything but IPv6 is taken as IPv4.
socklen_t AddressLength(const sockaddr_storage& address) {
  return address.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

}  // namespace tessary
