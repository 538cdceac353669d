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

// A call needs the control connection, but it is closed (never opened, or
// closed after an earlier failure). A kind of closed connection, so callers
// that reconnect after one do so after this too.
class FtpNotConnected : public FtpConnectionClosed {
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

// TLS could not be set up: handshake failure, a certificate that does not
// verify, a server that refuses AUTH when TLS is required, key file problems.
class FtpTlsError : public FtpError {
 public:
  using FtpError::FtpError;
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

}  // namespace tessary
