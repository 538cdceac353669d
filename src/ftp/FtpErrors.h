#pragma once

// The exception family of the FTP client component. Everything the component
// raises derives from FtpError, so callers can catch "one of ours" apart from
// programming errors; the kinds tell them whether a reconnect may help.

#include <stdexcept>
#include <string>

namespace tessary {

class FtpError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A socket call failed (connect refused, reset, unreachable, ...).
// SysError() is the errno value, 0 when none applies.
class FtpSocketError : public FtpError {
 public:
  explicit FtpSocketError(const std::string& message, int sysError = 0)
      : FtpError(message), sysError_(sysError) {}
  int SysError() const noexcept { return sysError_; }

 private:
  int sysError_;
};

// The peer closed the connection (end of stream where more was expected).
class FtpConnectionClosed : public FtpError {
 public:
  using FtpError::FtpError;
};

// The server announced that it closes the control connection (reply 421):
// a lost connection like any other, with the server's reply kept.
class FtpServiceClosing : public FtpConnectionClosed {
 public:
  explicit FtpServiceClosing(const std::string& replyText)
      : FtpConnectionClosed("421 " + replyText) {}
};

// A call needs the control connection, but it is closed (never opened, or
// closed after an earlier failure). A kind of closed connection, so callers
// that reconnect after one do so after this too.
class FtpNotConnected : public FtpConnectionClosed {
 public:
  using FtpConnectionClosed::FtpConnectionClosed;
};

// The server did not keep its replies in step with commands sent ahead of
// them (one went unanswered, or a reply cannot belong to its command). The
// connection is closed and commands are sent one at a time from then on; a
// lost connection otherwise, so a reconnect mends it.
class FtpOutOfStep : public FtpConnectionClosed {
 public:
  using FtpConnectionClosed::FtpConnectionClosed;
};

// Nothing arrived (or nothing could be sent) within the time-out.
class FtpReadTimeout : public FtpError {
 public:
  using FtpError::FtpError;
};

// The server answered a command with a reply the call does not accept.
// Code() is the numeric reply code, ReplyText() the reply's text lines joined by LF.
class FtpCommandRefused : public FtpError {
 public:
  FtpCommandRefused(int code, const std::string& replyText);
  int Code() const noexcept { return code_; }
  const std::string& ReplyText() const noexcept { return replyText_; }

 private:
  int code_;
  std::string replyText_;
};

// The server refused a data connection: it answered 425, or the TLS
// negotiation on the data connection failed (the reply that followed, if
// any, is Code() and ReplyText(); the TLS layer's message is in what()).
class FtpDataRefused : public FtpCommandRefused {
 public:
  FtpDataRefused(int code, const std::string& replyText, const std::string& detail);
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// TLS could not be set up: handshake failure, a certificate that does not
// verify, a server that refuses AUTH when TLS is required, key file problems.
class FtpTlsError : public FtpError {
 public:
  using FtpError::FtpError;
};

// The server's certificate is not trusted (and was not accepted otherwise),
// decided right after the TLS handshake: nothing was sent over the
// connection, neither user name nor password.
class FtpCertificateRefused : public FtpTlsError {
 public:
  using FtpTlsError::FtpTlsError;
};

// The server broke the protocol: malformed or oversized reply or listing,
// unusable passive-mode reply. (The pure parsers raise their own
// FtpProtocolError; the client turns it into this one.)
class FtpBadReply : public FtpError {
 public:
  using FtpError::FtpError;
};

// A transfer stopped because Abort() was called.
class FtpAborted : public FtpError {
 public:
  using FtpError::FtpError;
};

// What a failure means for the operation that met it: whether a new
// connection may mend it, and which error word reports it.
enum class FtpFailure {
  Lost,            // connection closed, reset or unreachable; a 421 reply
  TimedOut,        // nothing arrived in time
  TransferBroken,  // 426: the data connection broke during the transfer
  DataRefused,     // a data connection whose TLS negotiation failed
  Refused,         // any other refusal by the server
  Other,           // TLS set-up of the control connection, bad replies, local errors
};

// One bit per FtpFailure, for the set an operation recovers from.
constexpr unsigned FtpFailureBit(FtpFailure f) {
  return 1u << static_cast<unsigned>(f);
}

// The kind of any exception an FTP operation may raise.
FtpFailure ClassifyFtpFailure(const std::exception& e);

}  // namespace tessary
