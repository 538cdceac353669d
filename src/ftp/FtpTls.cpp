#include "ftp/FtpTls.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "ftp/FtpErrors.h"

namespace tessary {
namespace {

std::string Hex(const unsigned char* data, std::size_t size, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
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

TDateTime LocalTime(const ASN1_TIME* time) {
  std::tm tm{};
  if (time == nullptr || ASN1_TIME_to_tm(time, &tm) != 1) return 0;
  return UnixToLocalDateTime(timegm(&tm));
}

FtpCertificateInfo DescribeCertificate(X509* cert, int depth) {
  FtpCertificateInfo info;
  info.Depth = depth;
  if (!cert) return info;
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int mdLength = 0;
  if (X509_digest(cert, EVP_sha256(), md, &mdLength) == 1)
    info.Fingerprint = Hex(md, mdLength, true);
  if (X509_digest(cert, EVP_md5(), md, &mdLength) == 1)
    info.Md5Fingerprint = Hex(md, mdLength, false);
  info.Version = static_cast<int>(X509_get_version(cert)) + 1;
  if (const ASN1_INTEGER* serial = X509_get0_serialNumber(cert)) {
    info.SerialNumber = Hex(serial->data, static_cast<std::size_t>(serial->length), true);
  }
  info.Issuer = NameLine(X509_get_issuer_name(cert));
  info.Subject = NameLine(X509_get_subject_name(cert));
  info.NotBefore = LocalTime(X509_get0_notBefore(cert));
  info.NotAfter = LocalTime(X509_get0_notAfter(cert));
  return info;
}

bool IsAbsolute(const std::string& name) {
  return !name.empty() && name.front() == '/';
}

std::string Resolve(const std::string& folder, const std::string& name) {
  if (name.empty() || IsAbsolute(name) || folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The verdict on the peer's chain alone, without the host name check: the
// verify result keeps only the last error, and a host mismatch found at the
// end would hide that the certificate is self-signed or expired as well.
std::string ChainProblem(SSL* ssl, X509* cert) {
  X509_STORE_CTX* ctx = X509_STORE_CTX_new();
  if (ctx == nullptr) return {};
  std::string problem;
  if (X509_STORE_CTX_init(ctx, SSL_CTX_get_cert_store(SSL_get_SSL_CTX(ssl)), cert,
                          SSL_get_peer_cert_chain(ssl)) == 1 &&
      X509_STORE_CTX_set_default(ctx, "ssl_server") == 1 && X509_verify_cert(ctx) != 1) {
    problem = X509_verify_cert_error_string(X509_STORE_CTX_get_error(ctx));
  }
  X509_STORE_CTX_free(ctx);
  return problem;
}

// The groups a client offers when none are configured, in the library's
// order (OpenSSL 3.0 to 3.4).
constexpr std::array kDefaultGroups{NID_X25519,   NID_X9_62_prime256v1, NID_X448,
                                    NID_secp521r1, NID_secp384r1,        NID_ffdhe2048,
                                    NID_ffdhe3072, NID_ffdhe4096,        NID_ffdhe6144,
                                    NID_ffdhe8192};

}  // namespace

int KeyExchangeGroupOf(SSL* ssl) {
  if (ssl == nullptr) return 0;
  const int group = SSL_get_negotiated_group(ssl);
  // Groups without a NID come back with a flag bit set.
  return (group & TLSEXT_nid_unknown) != 0 ? 0 : group;
}

void OfferKeyShareFirst(SSL* ssl, int group) {
#if OPENSSL_VERSION_NUMBER < 0x30500000L
  // Later versions offer more groups by default (and send more than one key
  // share); their list is not rebuilt here.
  if (ssl == nullptr || group == kDefaultGroups.front() ||
      std::find(kDefaultGroups.begin(), kDefaultGroups.end(), group) == kDefaultGroups.end()) {
    return;
  }
  std::array<int, kDefaultGroups.size()> groups{};
  groups[0] = group;
  std::copy_if(kDefaultGroups.begin(), kDefaultGroups.end(), groups.begin() + 1,
               [group](int g) { return g != group; });
  if (SSL_set1_groups(ssl, groups.data(), static_cast<long>(groups.size())) != 1) ERR_clear_error();
#else
  (void)ssl;
  (void)group;
#endif
}

std::string OpenSslErrorText() {
  std::string text;
  while (unsigned long err = ERR_get_error()) {
    char buffer[256];
    ERR_error_string_n(err, buffer, sizeof buffer);
    if (!text.empty()) text += "; ";
    text += buffer;
  }
  return text;
}

TlsAvailability CheckTlsAvailability(const FtpTlsSettings& settings) {
  // The key is only looked for: its password may come from a callback set
  // later, and a wrong one is reported when a connection needs the key.
  FtpTlsSettings roots = settings;
  roots.CertFile.clear();
  roots.KeyFile.clear();
  try {
    if (!roots.RootCertFile.empty()) {
      TlsContext context(roots);
    } else if (SSL_CTX* ctx = SSL_CTX_new(TLS_client_method())) {
      // The system's store is not read here: the library takes a missing
      // store for one without CAs rather than for an error, and reading it
      // costs every run tens of milliseconds, plain FTP included. A TLS
      // connection reads it when it makes its own context.
      SSL_CTX_free(ctx);
    } else {
      throw FtpTlsError("Cannot create a TLS context: " + OpenSslErrorText());
    }
  } catch (const std::exception& e) {
    return {false, e.what()};
  }
  for (const std::string* file : {&settings.CertFile, &settings.KeyFile}) {
    if (!file->empty() && ::access(file->c_str(), R_OK) != 0) {
      return {false, "Cannot read " + *file + ": " + std::strerror(errno)};
    }
  }
  return {true, {}};
}

FtpTlsSettings TlsSettingsFor(const std::string& folder, const std::string& root,
                              const std::string& cert, const std::string& key,
                              const std::string& password) {
  FtpTlsSettings settings;
  settings.RootCertFile = Resolve(folder, root);
  if (!cert.empty() && !key.empty()) {
    settings.CertFile = Resolve(folder, cert);
    settings.KeyFile = Resolve(folder, key);
  }
  settings.OnGetPassword = [password] { return password; };
  return settings;
}

TlsPeerCertificate PeerCertificateOf(SSL* ssl) {
  TlsPeerCertificate peer;
  X509* cert = ssl ? SSL_get0_peer_certificate(ssl) : nullptr;
  if (cert == nullptr) {
    peer.Problem = "the server presented no certificate";
    return peer;
  }
  peer.Info = DescribeCertificate(cert, 0);
  const long verdict = SSL_get_verify_result(ssl);
  peer.Trusted = verdict == X509_V_OK;
  if (!peer.Trusted) peer.Problem = X509_verify_cert_error_string(verdict);
  if (verdict == X509_V_ERR_HOSTNAME_MISMATCH || verdict == X509_V_ERR_IP_ADDRESS_MISMATCH) {
    const std::string chain = ChainProblem(ssl, cert);
    if (!chain.empty()) peer.Problem = chain + "; " + peer.Problem;
  }
  return peer;
}

void TlsSessionFree::operator()(SSL_SESSION* session) const noexcept {
  SSL_SESSION_free(session);
}

TlsSessionPtr TlsSessionOf(SSL* ssl) {
  const SSL_SESSION* current = ssl ? SSL_get0_session(ssl) : nullptr;
  if (!current || SSL_SESSION_is_resumable(current) != 1) return nullptr;
  // A copy: OpenSSL marks the session of a connection that ends without a
  // clean TLS close as not resumable, and a broken data connection must not
  // take the control connection's session with it.
  return TlsSessionPtr(SSL_SESSION_dup(current));
}

TlsContext::TlsContext(const FtpTlsSettings& settings) : settings_(settings) {
  ctx_ = SSL_CTX_new(TLS_client_method());
  if (!ctx_) throw FtpTlsError("Cannot create a TLS context: " + OpenSslErrorText());
  SSL_CTX_set_app_data(ctx_, this);
  SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
  SSL_CTX_set_mode(ctx_, SSL_MODE_AUTO_RETRY);
  SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, &TlsContext::VerifyCallback);
  // Resumable sessions are taken from the control connection itself.
  SSL_CTX_set_session_cache_mode(ctx_, SSL_SESS_CACHE_OFF);

  try {
    if (!settings_.RootCertFile.empty()) {
      if (SSL_CTX_load_verify_locations(ctx_, settings_.RootCertFile.c_str(), nullptr) != 1) {
        throw FtpTlsError("Cannot load the root certificates from " + settings_.RootCertFile +
                          ": " + OpenSslErrorText());
      }
    } else if (SSL_CTX_set_default_verify_paths(ctx_) != 1) {
      throw FtpTlsError("Cannot load the system's root certificates: " + OpenSslErrorText());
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
                          OpenSslErrorText());
      }
      const std::string& key = settings_.KeyFile.empty() ? settings_.CertFile : settings_.KeyFile;
      if (SSL_CTX_use_PrivateKey_file(ctx_, key.c_str(), SSL_FILETYPE_PEM) != 1 ||
          SSL_CTX_check_private_key(ctx_) != 1) {
        throw FtpTlsError("Cannot load the client key " + key + ": " + OpenSslErrorText());
      }
    }
  } catch (...) {
    SSL_CTX_free(ctx_);
    throw;
  }
}

TlsContext::~TlsContext() {
  SSL_CTX_free(ctx_);
}

void TlsContext::DeferPeerDecision(SSL* ssl) {
  static char marker;
  SSL_set_app_data(ssl, &marker);
}

int TlsContext::VerifyCallback(int preverify, X509_STORE_CTX* store) {
  auto* ssl =
      static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  auto* self = ssl ? static_cast<TlsContext*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl))) : nullptr;
  // A connection that decides about its peer after the handshake lets the
  // handshake finish whatever the chain; SSL_get_verify_result keeps the
  // library's verdict for that decision. Nothing is sent before it.
  const bool deferred = ssl != nullptr && SSL_get_app_data(ssl) != nullptr;
  if (!self || !self->settings_.OnVerifyPeer) return deferred ? 1 : preverify;
  FtpCertificateInfo info = DescribeCertificate(X509_STORE_CTX_get_current_cert(store),
                                                X509_STORE_CTX_get_error_depth(store));
  bool accepted = false;
  try {
    accepted = self->settings_.OnVerifyPeer(info, preverify == 1);
  } catch (...) {
    accepted = false;
  }
  if (!accepted) {
    if (preverify == 1) X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
    return 0;
  }
  return (preverify == 1 || deferred) ? 1 : 0;
}

}  // namespace tessary
