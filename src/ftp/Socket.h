#pragma once

// A TCP socket with optional TLS on top, for the FTP control and data
// connections. Blocking I/O bounded by time-outs; failures raise the
// exceptions of ftp/FtpErrors.h.

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ftp/FtpClient.h"

struct ssl_st;
struct ssl_ctx_st;
struct ssl_session_st;
struct x509_store_ctx_st;

namespace tessary {

// An OpenSSL client context built from FtpTlsSettings: TLS 1.2 lowest, 1.3
// allowed, the chain checked against the root file (or the system's store),
// optional client certificate and key. It keeps the sessions (TLS 1.3
// tickets) of the connection so that each data connection resumes the control
// connection's session: servers such as vsftpd refuse data connections that
// do not, and accept a TLS 1.3 ticket only once.
class TlsContext {
 public:
  explicit TlsContext(const FtpTlsSettings& settings);
  ~TlsContext();
  TlsContext(const TlsContext&) = delete;
  TlsContext& operator=(const TlsContext&) = delete;

  ssl_ctx_st* Native() const { return ctx_; }
  const FtpTlsSettings& Settings() const { return settings_; }

  // Forgets every kept session (a new control connection starts).
  void ClearSessions();
  // A session to resume for the next data connection, with a reference the
  // caller frees, or null. Unused tickets go first; the last one is kept for
  // reuse when no fresh one is left.
  ssl_session_st* TakeSession();

 private:
  static int NewSessionCallback(ssl_st* ssl, ssl_session_st* session);
  static int VerifyCallback(int preverify, x509_store_ctx_st* store);

  FtpTlsSettings settings_;
  ssl_ctx_st* ctx_ = nullptr;
  std::vector<ssl_session_st*> sessions_;  // oldest first
};

class Socket {
 public:
  Socket() = default;
  ~Socket();
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  // Resolves host (IPv4 or IPv6 as asked) and connects to the first address
  // that answers within timeoutMs.
  void Connect(const std::string& host, std::uint16_t port, bool ipv6, int timeoutMs);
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
  // resume, when given, is a session to resume (the caller keeps its reference).
  void StartTls(TlsContext& context, const std::string& hostName, ssl_session_st* resume);
  bool IsTls() const { return ssl_ != nullptr; }
  bool SessionReused() const;
  ssl_st* Ssl() const { return ssl_; }

  // Reads up to size bytes; 0 means the peer closed. Raises on errors and
  // time-outs.
  std::size_t Read(char* buffer, std::size_t size);
  void WriteAll(const char* data, std::size_t size);

  // Closes a TLS layer cleanly: sends close_notify, then reads until the
  // peer's close_notify or end of stream (bounded by timeoutMs). Raises when
  // the close cannot be sent.
  void ShutdownTls(int timeoutMs);
  void Close() noexcept;
  // Closes with a reset instead of an orderly end, so that the peer sees a
  // broken transfer rather than a complete one.
  void Reset() noexcept;
  bool IsOpen() const { return fd_ >= 0; }
  // The peer has closed (or reset) the connection, tested without waiting.
  bool PeerClosed() const;

  int Fd() const { return fd_; }
  sockaddr_storage LocalAddress() const;
  sockaddr_storage PeerAddress() const;

 private:
  [[noreturn]] void RaiseTls(const char* what, int ret);
  int fd_ = -1;
  ssl_st* ssl_ = nullptr;
  int readTimeoutMs_ = 0;
};

// Numeric text of an address ("127.0.0.1", "::1") and its port.
std::string AddressText(const sockaddr_storage& address);
std::uint16_t AddressPort(const sockaddr_storage& address);
void SetAddressPort(sockaddr_storage& address, std::uint16_t port);
socklen_t AddressLength(const sockaddr_storage& address);

}  // namespace tessary
