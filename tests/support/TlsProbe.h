#pragma once

// A tiny FTP/FTPS client that stores one file with full control over the
// details a real client varies: when the data connection's TLS handshake
// starts, whether it resumes the control connection's session, and whether
// the data connection ends orderly or with a reset. Used to prove what the
// test servers accept; not a model for the product's client.
//
//   TlsStoreOptions t;
//   t.earlyHandshake = true;       // data TLS handshake before sending STOR
//   TlsStoreResult r = TlsStore(srv.Port(), srv.User(), srv.Password(),
//                               "a.bin", content, t);
//   ASSERT_TRUE(r.ok) << r.transcript;   // transcript: the whole dialogue

#include <string>

namespace tessary::test {

struct TlsStoreOptions {
  bool useTls = true;           // false: plain FTP
  bool implicit = false;        // TLS from the first byte, else AUTH TLS
  bool earlyHandshake = false;  // data connection's handshake before STOR
  bool reuseSession = true;     // resume the control session on the data connection
  std::string caFile;           // empty: GetTestCerts().caCert; the server must match 127.0.0.1
  std::string host = "127.0.0.1";
  bool resetData = false;  // end the data connection with a TCP reset
};

struct TlsStoreResult {
  bool ok = false;         // the final reply was 226 (or 250)
  int finalReply = 0;      // the reply after the data connection ended
  std::string transcript;  // commands, replies and errors, one per line
};

TlsStoreResult TlsStore(int port, const std::string& user, const std::string& password,
                        const std::string& remoteName, const std::string& content,
                        const TlsStoreOptions& options = {});

}  // namespace tessary::test
