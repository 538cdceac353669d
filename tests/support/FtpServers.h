#pragma once

// Real FTP servers for tests, started on loopback with a free port and
// stopped (with everything they forked) when the object goes out of scope.
//
// PyFtpServer: Debian's pyftpdlib through tests/fixtures/ftpserver.py. Has
// MLSD, MFMT, EPSV; optional explicit or implicit TLS; switchable faults.
//
//   using namespace tessary::test;
//   PyFtpOptions o;
//   o.tls = PyFtpOptions::Tls::Explicit;      // test certificates by default
//   o.closeDataAfterBytes = 1000;            // break the first upload
//   PyFtpServer srv(o);
//   // srv.Host() "127.0.0.1", srv.Port(), srv.User(), srv.Password(),
//   // srv.Root(): the user's home folder on disk (files land there),
//   // srv.Url(): "ftp://tester:secret@127.0.0.1:port/"
//   EXPECT_EQ(ReadFile(srv.Root() + "/a.txt"), "...");
//   EXPECT_THAT(srv.Commands(), Contains("STOR a.txt"));   // lines received
//   EXPECT_EQ(srv.Connections(), 2);                        // control connections
//
// Throws std::runtime_error when the server does not come up in time,
// with its own output in the message.

#include <memory>
#include <string>
#include <vector>

#include "support/Process.h"
#include "support/TempDir.h"

namespace tessary::test {

struct PyFtpOptions {
  enum class Tls { None, Explicit, Implicit };
  Tls tls = Tls::None;
  bool tlsRequired = false;  // no login before AUTH, no data before PROT P
  bool ipv6 = false;         // listen on ::1 instead of 127.0.0.1
  std::string user = "tester";
  std::string password = "secret";
  std::string root;  // empty: a fresh temporary folder owned by the server object
  // Certificate and key; empty: GetTestCerts().serverCert/serverKey.
  std::string certFile, keyFile;
  std::string clientCaFile;    // not empty: a client certificate from this CA is required
  std::string tlsMin, tlsMax;  // "1.0" ... "1.3"; e.g. both "1.1" for a TLS 1.1-only server

  bool mlsd = true;                   // false: no MLSD/MLST
  bool mfmt = true;                   // false: no MFMT
  std::vector<std::string> disabled;  // more commands answered with 500, e.g. "EPSV"
  bool acceptOptsUtf8 = false;        // answer "OPTS UTF8 ON" with 200 (pyftpdlib: 501)

  // Faults. Each fires `...Times` times in the server's life (0: always).
  long closeDataAfterBytes = -1;  // upload: keep N bytes, reset data connection, reply 426
  int closeDataTimes = 1;
  int storReply = 0;  // 425, 450, 451, 452, 550 or 553 to STOR/APPE instead of storing
  int storReplyTimes = 0;
  int dropAfterCommands = -1;  // close control connection when command N+1 arrives
  std::string dropOnCommand;   // close control connection when this command arrives
  int dropTimes = 1;
  std::string pasvAddress;  // e.g. "127.0.0.2": named in PASV replies, nobody listens there
  bool verbose = false;     // full dialogue on the server's stderr (see Output())
};

class PyFtpServer {
 public:
  explicit PyFtpServer(PyFtpOptions options = {});
  ~PyFtpServer();

  const std::string& Host() const { return host_; }
  int Port() const { return port_; }
  const std::string& User() const { return options_.user; }
  const std::string& Password() const { return options_.password; }
  const std::string& Root() const { return root_; }
  std::string Url() const;  // ftp://user:password@host:port/ (IPv6 host in [])
  // Command lines received so far, oldest first (the password in clear).
  std::vector<std::string> Commands() const;
  // Number of control connections accepted so far.
  int Connections() const;
  // The server's standard output and error so far (for failure messages).
  std::string Output() const;
  const std::string& CommandLogPath() const { return commandLog_; }

 private:
  PyFtpOptions options_;
  TempDir work_{"tessary-pyftpd"};
  std::string root_, host_, commandLog_;
  int port_ = 0;
  std::unique_ptr<BackgroundProcess> process_;
};

// A TCP port on 127.0.0.1 that was free a moment ago (for servers that
// cannot pick their own).
int FindFreePort();

}  // namespace tessary::test
