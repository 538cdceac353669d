/*
 * Builds a small set of X.509 certificates and RSA keys with OpenSSL and writes them as PEM files
 * for TLS tests. Make creates the keys first, then two self-signed CAs, then the certificates that
 * these CAs or their own key sign, and last writes the files and computes the fingerprints.
 * MakeCert does the work for each certificate from a CertSpec, so the faulty variants differ only
 * in their names, dates, serial number or signer. GetTestCerts runs Make once and hands out the
 * same result afterwards.
 */
#include "support/TestCerts.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "support/TempDir.h"

namespace tessary::test {

namespace {

// Lets unique_ptr release the OpenSSL object also when SslFail throws halfway through Make.
struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
  void operator()(X509* c) const { X509_free(c); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;

// Reports the oldest entry in OpenSSL's error queue, which is usually the one nearest the cause.
[[noreturn]] void SslFail(const std::string& what) {
  char buf[256] = "";
  ERR_error_string_n(ERR_get_error(), buf, sizeof buf);
  throw std::runtime_error("test certificates: " + what + ": " + buf);
}

KeyPtr MakeKey() {
  KeyPtr key(EVP_RSA_gen(2048));
  if (!key) SslFail("key generation");
  return key;
}

// The context supplies what the value text refers to: "hash" is computed from the subject's public
// key, "keyid" is read from the issuer certificate.
void AddExt(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) SslFail(std::string("extension ") + value);
  X509_add_ext(cert, ext, -1);
  // X509_add_ext stores a copy, so this one still has to be freed.
  X509_EXTENSION_free(ext);
}

// Make fills this by position, so the order of the fields matters: name, alternative names, CA
// flag, client flag, first day, last day, serial.
struct CertSpec {
  std::string commonName;
  std::string subjectAltName;  // empty: none
  bool isCa = false;
  bool isClient = false;
  // Days counted from now, negative for the past: -30 and -1 describe a certificate that became
  // valid 30 days ago and expired yesterday.
  long notBeforeDays = -1;  // relative to now
  long notAfterDays = 3650;
  long serial = 1;
};

// Signs with issuerKey; a null issuer makes the certificate self-signed.
CertPtr MakeCert(const CertSpec& spec, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey) {
  CertPtr cert(X509_new());
  X509* c = cert.get();
  // The field counts from zero, so 2 means X.509 version 3, which extensions require.
  X509_set_version(c, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(c), spec.serial);
  X509_gmtime_adj(X509_getm_notBefore(c), spec.notBeforeDays * 86400L);
  X509_gmtime_adj(X509_getm_notAfter(c), spec.notAfterDays * 86400L);
  // Must come before the subject key identifier below, which is a hash of this key.
  X509_set_pubkey(c, key);
  // Points into the certificate itself: entries added here change it directly, and it must not be
  // freed separately.
  X509_NAME* name = X509_get_subject_name(c);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("Tessary tests"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(spec.commonName.c_str()), -1,
                             -1, 0);
  // For a self-signed certificate the signer is the certificate itself, so its subject has to be
  // complete before it is copied as the issuer name.
  X509* signer = issuer ? issuer : c;
  X509_set_issuer_name(c, X509_get_subject_name(signer));
  // Must precede the authority key identifier: when self-signed, "keyid:always" looks up this very
  // extension in the same certificate and fails without it.
  AddExt(c, signer, NID_subject_key_identifier, "hash");
  AddExt(c, signer, NID_authority_key_identifier, "keyid:always");
  if (spec.isCa) {
    AddExt(c, signer, NID_basic_constraints, "critical,CA:TRUE");
    AddExt(c, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    AddExt(c, signer, NID_basic_constraints, "critical,CA:FALSE");
    AddExt(c, signer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    // A TLS peer checks this purpose, so a client certificate is not accepted as a server's, nor
    // the other way round.
    AddExt(c, signer, NID_ext_key_usage, spec.isClient ? "clientAuth" : "serverAuth");
  }
  if (!spec.subjectAltName.empty())
    AddExt(c, signer, NID_subject_alt_name, spec.subjectAltName.c_str());
  // Comes last because the signature covers all fields and extensions set above. issuerKey must be
  // the private key that belongs to signer, else verification fails.
  if (!X509_sign(c, issuerKey, EVP_sha256())) SslFail("signing " + spec.commonName);
  return cert;
}

// The mode is narrowed while the file is still empty. The caller owns the returned handle and must
// close it.
FILE* OpenPrivate(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) throw std::runtime_error("test certificates: cannot write " + path);
  ::chmod(path.c_str(), 0600);
  return f;
}

void WriteCert(const std::string& path, X509* cert) {
  FILE* f = OpenPrivate(path);
  bool ok = PEM_write_X509(f, cert) == 1;
  // Closed before the result is checked, so that SslFail cannot leak the handle by throwing.
  std::fclose(f);
  if (!ok) SslFail("writing " + path);
}

void WriteKey(const std::string& path, EVP_PKEY* key, const std::string& password = {}) {
  FILE* f = OpenPrivate(path);
  bool ok;
  // An empty password writes the key unencrypted; otherwise it is encrypted with AES-256-CBC under
  // the password.
  if (password.empty()) {
    ok = PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  } else {
    ok = PEM_write_PrivateKey(f, key, EVP_aes_256_cbc(),
                              reinterpret_cast<const unsigned char*>(password.data()),
                              static_cast<int>(password.size()), nullptr, nullptr) == 1;
  }
  std::fclose(f);
  if (!ok) SslFail("writing " + path);
}

// Digests the DER form. The bytes 0x0a 0xff become "0a:ff" for MD5 and "0A:FF" for SHA-256; whole
// results have 47 and 95 characters.
std::string Fingerprint(X509* cert, bool sha256 = false) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (!X509_digest(cert, sha256 ? EVP_sha256() : EVP_md5(), md, &len)) SslFail("fingerprint");
  const char* hex = sha256 ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string s;
  for (unsigned int i = 0; i < len; ++i) {
    if (i) s += ':';
    s += hex[md[i] >> 4];
    s += hex[md[i] & 15];
  }
  return s;
}

// Contains the loopback addresses as IP entries because a client that connects by address is
// checked against those, not against the DNS name.
const char* kLocalNames = "DNS:localhost,IP:127.0.0.1,IP:::1";

TestCerts Make(const std::string& dir) {
  TestCerts t;
  t.dir = dir;
  t.caCert = dir + "/ca.pem";
  t.caKey = dir + "/ca.key";
  t.serverCert = dir + "/server.pem";
  t.serverKey = dir + "/server.key";
  t.wrongHostCert = dir + "/wronghost.pem";
  t.untrustedCaCert = dir + "/untrusted-ca.pem";
  t.untrustedCert = dir + "/untrusted.pem";
  t.expiredCert = dir + "/expired.pem";
  t.clientCert = dir + "/client.pem";
  t.clientKey = dir + "/client.key";
  t.clientKeyEncrypted = dir + "/client-encrypted.key";
  t.clientKeyPassword = "client key pass";
  t.selfSignedCert = dir + "/selfsigned.pem";
  t.otherSelfSignedCert = dir + "/selfsigned-other.pem";
  t.selfSignedWrongHostCert = dir + "/selfsigned-wronghost.pem";

  // serverKey goes into all the server certificates below, self-signed ones included, so one key
  // file fits each of them.
  KeyPtr caKey = MakeKey(), otherCaKey = MakeKey(), serverKey = MakeKey(), clientKey = MakeKey();

  CertSpec caSpec{"Tessary Test CA", "", true, false, -1, 3650, 1};
  // A null issuer together with the CA's own key makes this a self-signed root.
  CertPtr ca = MakeCert(caSpec, caKey.get(), nullptr, caKey.get());
  CertSpec otherSpec{"Untrusted Test CA", "", true, false, -1, 3650, 1};
  CertPtr otherCa = MakeCert(otherSpec, otherCaKey.get(), nullptr, otherCaKey.get());

  CertPtr server = MakeCert({"localhost", kLocalNames, false, false, -1, 3650, 2}, serverKey.get(),
                            ca.get(), caKey.get());
  CertPtr wrongHost =
      MakeCert({"wrong.host.invalid", "DNS:wrong.host.invalid", false, false, -1, 3650, 3},
               serverKey.get(), ca.get(), caKey.get());
  // Same names and dates as the server certificate; only the signing CA and the serial differ, so
  // a failure to verify comes from trust alone.
  CertPtr untrusted = MakeCert({"localhost", kLocalNames, false, false, -1, 3650, 4},
                               serverKey.get(), otherCa.get(), otherCaKey.get());
  CertPtr expired = MakeCert({"localhost", kLocalNames, false, false, -30, -1, 5}, serverKey.get(),
                             ca.get(), caKey.get());
  CertPtr selfSigned = MakeCert({"localhost", kLocalNames, false, false, -1, 3650, 7},
                                serverKey.get(), nullptr, serverKey.get());
  // Differs from selfSigned in the serial, 8 instead of 7, which is enough to give it another
  // fingerprint.
  CertPtr otherSelfSigned = MakeCert({"localhost", kLocalNames, false, false, -1, 3650, 8},
                                     serverKey.get(), nullptr, serverKey.get());
  CertPtr selfSignedWrongHost =
      MakeCert({"wrong.host.invalid", "DNS:wrong.host.invalid", false, false, -1, 3650, 9},
               serverKey.get(), nullptr, serverKey.get());
  CertPtr client = MakeCert({"tessary-client", "", false, true, -1, 3650, 6}, clientKey.get(),
                            ca.get(), caKey.get());

  WriteCert(t.caCert, ca.get());
  WriteKey(t.caKey, caKey.get());
  WriteCert(t.untrustedCaCert, otherCa.get());
  WriteCert(t.serverCert, server.get());
  WriteKey(t.serverKey, serverKey.get());
  WriteCert(t.wrongHostCert, wrongHost.get());
  WriteCert(t.untrustedCert, untrusted.get());
  WriteCert(t.expiredCert, expired.get());
  WriteCert(t.selfSignedCert, selfSigned.get());
  WriteCert(t.otherSelfSignedCert, otherSelfSigned.get());
  WriteCert(t.selfSignedWrongHostCert, selfSignedWrongHost.get());
  WriteCert(t.clientCert, client.get());
  WriteKey(t.clientKey, clientKey.get());
  WriteKey(t.clientKeyEncrypted, clientKey.get(), t.clientKeyPassword);

  // Taken from the certificates in memory; PEM only wraps the same DER bytes, so Md5Fingerprint on
  // the written file gives the same text.
  t.md5FingerprintServer = Fingerprint(server.get());
  t.md5FingerprintWrongHost = Fingerprint(wrongHost.get());
  t.md5FingerprintUntrusted = Fingerprint(untrusted.get());
  t.md5FingerprintExpired = Fingerprint(expired.get());
  t.sha256FingerprintServer = Fingerprint(server.get(), true);
  t.sha256FingerprintSelfSigned = Fingerprint(selfSigned.get(), true);
  t.sha256FingerprintOtherSelfSigned = Fingerprint(otherSelfSigned.get(), true);
  return t;
}

}  // namespace

const TestCerts& GetTestCerts() {
  // The folder lives until the test program ends.
  static TempDir dir("tessary-certs");
  static std::once_flag once;
  static TestCerts certs;
  // If Make throws, the flag stays unset and the next call tries again.
  std::call_once(once, [] { certs = Make(dir.Path()); });
  return certs;
}

std::string Md5Fingerprint(const std::string& pemFile) {
  FILE* f = std::fopen(pemFile.c_str(), "r");
  if (!f) throw std::runtime_error("cannot open " + pemFile);
  // Reads one certificate and stops, so later ones in the file are ignored.
  CertPtr cert(PEM_read_X509(f, nullptr, nullptr, nullptr));
  std::fclose(f);
  if (!cert) SslFail("reading " + pemFile);
  return Fingerprint(cert.get());
}

}  // namespace tessary::test
