#pragma once

// Certificates and keys for TLS tests, made once per test program (on first
// use) in a temporary folder that is removed when the program ends.
//
//   const tessary::test::TestCerts& c = tessary::test::GetTestCerts();
//   // client: trust c.caCert, present c.clientCert + c.clientKey
//   // server: c.serverCert + c.serverKey (what PyFtpServer/VsftpdServer use
//   //         when no other certificate is given)
//
// All files are PEM. Every server certificate below shares c.serverKey, so a
// test picks a faulty certificate just by naming another certificate file.
//   serverCert      CA-signed, CN "localhost", subjectAltName DNS:localhost,
//                   IP:127.0.0.1, IP:::1; valid from yesterday for 10 years
//   wrongHostCert   CA-signed, valid, but only for "wrong.host.invalid"
//   untrustedCert   like serverCert, signed by untrustedCaCert (not c.caCert)
//   expiredCert     like serverCert, CA-signed, expired yesterday
//   selfSignedCert, otherSelfSignedCert
//                   like serverCert, but each signed by itself (two different
//                   certificates of the same key)
//   selfSignedWrongHostCert
//                   signed by itself and only for "wrong.host.invalid"
//   clientCert      CA-signed client certificate, CN "tessary-client",
//                   key clientKey; clientKeyEncrypted is the same key
//                   encrypted (AES-256-CBC) with clientKeyPassword
// md5Fingerprint* hold the MD5 digest of the DER certificate as lower-case
// hex pairs joined by ":" (the form older settings files hold); sha256Fingerprint*
// the SHA-256 digest as upper-case hex pairs joined by ":" (as the client and
// "openssl x509 -fingerprint -sha256" show it).

#include <string>

namespace tessary::test {

struct TestCerts {
  std::string dir;
  std::string caCert, caKey;
  std::string serverCert, serverKey;
  std::string wrongHostCert;
  std::string untrustedCaCert, untrustedCert;
  std::string expiredCert;
  std::string selfSignedCert, otherSelfSignedCert;
  std::string selfSignedWrongHostCert;
  std::string clientCert, clientKey, clientKeyEncrypted;
  std::string clientKeyPassword;
  std::string md5FingerprintServer, md5FingerprintWrongHost, md5FingerprintUntrusted,
      md5FingerprintExpired;
  std::string sha256FingerprintServer, sha256FingerprintSelfSigned,
      sha256FingerprintOtherSelfSigned;
};

// Throws std::runtime_error when OpenSSL fails.
const TestCerts& GetTestCerts();

// MD5 fingerprint ("aa:bb:...") of the first certificate in a PEM file.
std::string Md5Fingerprint(const std::string& pemFile);

}  // namespace tessary::test
