#pragma once

// A TCP socket with optional TLS on top, for the FTP control and data
// connections. Blocking I/O bounded by time-outs; failures raise the
// exceptions of ftp/FtpErrors.h.

#include <sys/socket.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ftp/FtpTls.h"

namespace tessary {

class Socket {
 public:
  Socket() = default;
  ~Socket();
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  // Resolves host for the given family (AF_UNSPEC: any) and tries its
  // addresses in turn until one answers; timeoutMs bounds each attempt.
  void Connect(const std::string& host, std::uint16_t port, int family, int timeoutMs);
  void Connect(const sockaddr_storage& address, socklen_t length, int timeoutMs);
  // Listens on the given local address with a port the system picks.
  void Listen(const sockaddr_storage& localAddress, socklen_t length);
  // Waits for one connection on a listening socket. With `from`, connections
  // from any other IP address are closed and the wait goes on.
  std::unique_ptr<Socket> Accept(int timeoutMs, const sockaddr_storage* from = nullptr);

  // Read and write time-outs in ms (0: wait forever).
  void SetTimeouts(int readMs, int writeMs);
  void SetNoDelay(bool on);
  void SetKeepAlive(bool on, int idleMs, int intervalMs);

  // Starts TLS as client. hostName is checked against the certificate (an
  // IP address against its IP entries) and sent as SNI when it is a name.
  // resume, when given, is a session to resume (the caller keeps its
  // reference). With endsWithoutNotify, a plain end of stream counts as the
  // end of data (data connections: RFC 959 ends a stream-mode transfer by
  // closing it, and the reply on the control connection says whether it was
  // complete); otherwise it is a lost connection. The handshake is bounded by
  // the time-outs set before.
  // Without `decide` a certificate that the library does not trust ends the
  // handshake. With it the handshake finishes whatever the chain, and
  // `decide` gets the peer's certificate and the library's verdict before
  // anything else is sent or read; when it answers false (or raises) the
  // socket is closed and FtpCertificateRefused (or its exception) raised.
  void StartTls(TlsContext& context, const std::string& hostName, SSL_SESSION* resume,
                bool endsWithoutNotify = false, const TlsPeerDecision& decide = {});
  bool IsTls() const { return ssl_ != nullptr; }
  bool SessionReused() const;
  // The next StartTls offers this key exchange group first (see
  // OfferKeyShareFirst); 0: the library's order.
  void SetKeyShareGroup(int group) { keyShareGroup_ = group; }
  // The key exchange group the TLS handshake agreed on (0: none known).
  int KeyExchangeGroup() const { return KeyExchangeGroupOf(ssl_); }
  // The session to resume on further connections to the same server.
  TlsSessionPtr Session() const { return TlsSessionOf(ssl_); }

  // Reads up to size bytes; 0 means the peer closed. Raises on errors and
  // time-outs.
  std::size_t Read(char* buffer, std::size_t size);
  void WriteAll(const char* data, std::size_t size);

  // Closes a TLS layer cleanly: sends close_notify and the end of the TCP
  // stream together, then reads until the peer's close_notify or end of
  // stream (bounded by timeoutMs). Raises when the close cannot be sent.
  void ShutdownTls(int timeoutMs);
  void Close() noexcept;
  // Closes with a reset instead of an orderly end, so that the peer sees a
  // broken transfer rather than a complete one.
  void Reset() noexcept;
  bool IsOpen() const { return fd_ >= 0; }
  // Wakes every wait of this socket at once (a connect under way, a read or
  // write), which then fails as a closed connection; a later Connect fails
  // at once. The one call that another thread may make while one uses the
  // socket.
  void Interrupt() noexcept;
  // The peer has closed (or reset) the connection, tested without waiting.
  bool PeerClosed() const;

  sockaddr_storage LocalAddress() const;
  sockaddr_storage PeerAddress() const;

 private:
  [[noreturn]] void RaiseTls(const char* what, int ret);
  // Sets fd_; Interrupt reads it from another thread, and a client may ask
  // IsOpen while its socket connects on the upload thread.
  void SetFd(int fd) noexcept;
  std::atomic<int> fd_{-1};
  std::mutex fdLock_;
  std::atomic<bool> interrupted_{false};
  SSL* ssl_ = nullptr;
  int keyShareGroup_ = 0;
  mutable sockaddr_storage peer_{};  // AF_UNSPEC until asked
  int readTimeoutMs_ = -1;            // -1: not set yet
  int writeTimeoutMs_ = -1;
};

// Numeric text of an address ("127.0.0.1", "::1") and its port.
std::string AddressText(const sockaddr_storage& address);
std::uint16_t AddressPort(const sockaddr_storage& address);
void SetAddressPort(sockaddr_storage& address, std::uint16_t port);
socklen_t AddressLength(const sockaddr_storage& address);

}  // namespace tessary
