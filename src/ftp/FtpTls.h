#pragma once

// TLS for the FTP connections: the settings a client gives, the certificate
// details its peer check sees, the OpenSSL client context, and owning
// handles for TLS sessions.
//
// Session reuse: a data connection resumes the session of its control
// connection, always that one (TlsSessionOf the control socket, taken anew
// for every data connection). Servers that require reuse (ProFTPD, vsftpd,
// FileZilla Server) check that the data connection resumes the control
// connection's session; a ticket that a server sent on an earlier data
// connection belongs to that data connection and is refused by ProFTPD. Under
// TLS 1.2 the control connection's session is the one its full handshake
// made; under TLS 1.3 it is the session of the newest ticket the server sent
// on the control connection (OpenSSL replaces the connection's session with
// each ticket it reads), and servers keep accepting such a ticket for every
// data connection of that control connection. Tickets that arrive on data
// connections are read and dropped.

#include <openssl/types.h>

#include <functional>
#include <memory>
#include <string>

#include "environment/DateTime.h"

// The same declarations as <openssl/ssl.h>, without all of it.
typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_session_st SSL_SESSION;

namespace tessary {

// What the peer-check callback learns about a certificate of the server's chain.
struct FtpCertificateInfo {
  // SHA-256 of the DER form, upper-case hex pairs joined by ':' (the form
  // "openssl x509 -fingerprint -sha256" shows).
  std::string Fingerprint;
  std::string Md5Fingerprint;  // MD5 of the DER form, lower-case hex pairs joined by ':'
  int Version = 0;             // 1, 2 or 3
  std::string SerialNumber;    // upper-case hex pairs joined by ':'
  std::string Issuer;          // one line, "/C=../O=../CN=.."
  std::string Subject;         // one line, same form
  TDateTime NotBefore = 0;     // start of validity as a local date-time value
  TDateTime NotAfter = 0;      // expiry as a local date-time value
  int Depth = 0;               // 0 is the server's own certificate
};

// The server's own certificate as a finished TLS handshake left it: whether
// the library trusts it (chain to a trusted root, host name, validity) and,
// when not, why.
struct TlsPeerCertificate {
  FtpCertificateInfo Info;
  bool Trusted = false;
  std::string Problem;  // the library's reason; empty when trusted
};

// Decides after the handshake whether a connection goes on with this peer;
// may raise an FtpError of its own to say why not.
using TlsPeerDecision = std::function<bool(const TlsPeerCertificate& peer)>;

struct FtpTlsSettings {
  std::string RootCertFile;  // trusted CA certificates (PEM); empty: system's store
  std::string CertFile;      // client certificate (PEM), optional
  std::string KeyFile;       // its key (PEM), optional
  // Asked for the key's password when the key file is encrypted.
  std::function<std::string()> OnGetPassword;
  // Called for each certificate of the server's chain, the server's own last,
  // with the library's verdict (chain and host name). A certificate is
  // accepted only when the library accepts it and the callback (if set) too.
  std::function<bool(const FtpCertificateInfo& cert, bool libraryVerdict)> OnVerifyPeer;
};

struct TlsSessionFree {
  void operator()(SSL_SESSION* session) const noexcept;
};
// One reference to a TLS session, released with the handle.
using TlsSessionPtr = std::unique_ptr<SSL_SESSION, TlsSessionFree>;

// A copy of the session a TLS connection holds now, to resume elsewhere
// (null when it cannot be resumed).
TlsSessionPtr TlsSessionOf(SSL* ssl);

// The key exchange group a TLS connection agreed on (an OpenSSL NID; 0 before
// the handshake or when the library has no NID for it).
int KeyExchangeGroupOf(SSL* ssl);

// Makes `group` (an OpenSSL NID) the first of the groups a client connection
// offers, so that its first ClientHello carries a key share for it; the
// other groups stay offered in the library's order after it. A data
// connection offers the group its control connection agreed on: a server
// that takes only some groups (vsftpd: P-256) would otherwise ask for
// another key share with a HelloRetryRequest, a round trip per file.
// Nothing changes for a group the library does not offer by default.
void OfferKeyShareFirst(SSL* ssl, int group);

// An OpenSSL client context built from FtpTlsSettings: TLS 1.2 lowest, 1.3
// allowed, the chain checked against the root file (or the system's store),
// optional client certificate and key. Sessions are not cached in it: the
// client takes the control connection's session for each data connection.
class TlsContext {
 public:
  explicit TlsContext(const FtpTlsSettings& settings);
  ~TlsContext();
  TlsContext(const TlsContext&) = delete;
  TlsContext& operator=(const TlsContext&) = delete;

  SSL_CTX* Native() const { return ctx_; }
  // Marks a connection of this context whose peer is decided after the
  // handshake (see TlsPeerDecision): its handshake then also completes with
  // a certificate the library does not trust.
  static void DeferPeerDecision(SSL* ssl);
  const FtpTlsSettings& Settings() const { return settings_; }

 private:
  static int VerifyCallback(int preverify, X509_STORE_CTX* store);

  FtpTlsSettings settings_;
  SSL_CTX* ctx_ = nullptr;
};

// Whether TLS can be used with these settings, and if not why: the library
// makes a client context, the root file (if named) loads, and the client
// certificate and key (if named) can be read.
struct TlsAvailability {
  bool Available = false;
  std::string Reason;  // empty when available
};
TlsAvailability CheckTlsAvailability(const FtpTlsSettings& settings);

// TLS settings from a certificate configuration: names that are not absolute
// are taken relative to folder (with a trailing "/"). No root file means the
// system's trusted CAs; the client certificate is presented only when both
// it and its key are named.
FtpTlsSettings TlsSettingsFor(const std::string& folder, const std::string& root,
                              const std::string& cert, const std::string& key,
                              const std::string& password);

// The peer certificate of a TLS connection and the library's verdict on it
// (for a resumed session, the verdict of the session's first handshake).
TlsPeerCertificate PeerCertificateOf(SSL* ssl);

// All OpenSSL errors queued for this thread as one text (and the queue emptied).
std::string OpenSslErrorText();

}  // namespace tessary
