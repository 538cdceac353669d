#pragma once

// Real FTP servers for tests, started on loopback with a free port and
// stopped (with everything they forked) when the object goes out of scope.
//
// PyFtpServer: Debian's pyftpdlib through tests/fixtures/ftpserver.py. Has
// MLSD, MFMT, EPSV; optional explicit or implicit TLS; switchable faults.
// Unlike plain pyftpdlib it answers 426 (not 226) when a client resets the
// data connection of an upload, 425 when the data connection is already
// dead when the server takes it up, and it serves a client that starts the
// data connection's TLS handshake before the transfer command.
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
// VsftpdServer: Debian's vsftpd 3.0.3 (unpacked into .deps by
// scripts/setup). LIST only (no MLSD/MLST), MDTM and "MDTM time name"
// (mdtm_write), no MFMT, accepts "OPTS UTF8 ON". With TLS it requires every
// data connection to resume the control connection's TLS session
// (require_ssl_reuse, unless switched off). It logs in the local user
// "tessaryftp" that scripts/setup makes (password accepted only by the
// tests' own PAM service); each server gets a fresh folder below that user's
// home, locked in by chroot, so the client sees Root() as "/". Files there
// belong to "tessaryftp". vsftpd needs root: when it cannot run here,
// VsftpdServer::SkipReason() says why (empty when it can, and always empty
// when the environment variable TESSARY_REQUIRE_SERVERS is set, as
// scripts/test does as root: the test then fails with the reason).
// Seen with TLS 1.3: vsftpd sends session tickets on each data connection;
// a client that closes the data socket with them still unread makes the
// kernel send a reset, and vsftpd may then answer 426 "Failure reading
// network stream" although all data went out (curl does this now and then).
// A client avoids it by TLS shutdown + shutdown(SHUT_WR) and reading the
// data socket to its end (or waiting for the transfer reply) before close.
//
//
//   if (auto why = VsftpdServer::SkipReason(); !why.empty()) GTEST_SKIP() << why;
//   VsftpdOptions v;
//   v.tls = VsftpdOptions::Tls::Explicit;   // or Implicit; v.tlsRequired
//   VsftpdServer srv(v);
//   // Host(), Port(), User(), Password(), Root(), Url() as above;
//   // Commands(): command lines received (PASS shows "<password>");
//   // Log(): vsftpd's whole protocol log (commands and replies).
//
// ProftpdServer: Debian's ProFTPD 1.3.8 with mod_tls (proftpd-core and
// proftpd-mod-crypto, unpacked into .deps by scripts/setup), in the
// foreground with a private configuration. MLSD, MFMT, EPSV. With TLS it
// requires TLS for login and data, and (mod_tls's default) every data
// connection must resume the control connection's TLS session; its TLS log
// (TlsLog()) says "client did not reuse TLS session, rejecting data
// connection" when one does not. Logs in the same local user as vsftpd,
// checked against a private password file. With chroot (the default) the
// client sees Root() as "/"; without, LoginDir() is the home's real path.
// Needs root, like vsftpd (ProftpdServer::SkipReason()).
//
//   ProftpdOptions p;
//   p.tls = ProftpdOptions::Tls::Implicit;  p.tlsMax = "1.2";
//   ProftpdServer srv(p);
//   EXPECT_EQ(srv.RefusedDataConnections(), 0);
//
// PureFtpdServer: Debian's pure-ftpd 1.0.50 (unpacked into .deps by
// scripts/setup), standalone in the foreground. FEAT: UTF8 EPRT IDLE MDTM
// SIZE MFMT "REST STREAM" MLST MLSD PRET "AUTH TLS" PBSZ PROT TVFS ESTA PASV
// EPSV ESTP. MFMT (UTC) answers "213 UTIME OK", without the time; MDTM only
// reads (the "MDTM time name" form is refused with 550). LIST names the
// owner by number. Explicit TLS only: with Tls::None FEAT still lists
// "AUTH TLS", but AUTH TLS is refused with 500; Tls::Explicit also serves
// plain sessions, tlsRequired answers USER without TLS with 421 and a data
// connection without PROT P with 521. Data connections need not resume the
// control connection's TLS session: with TLS 1.2 pure-ftpd resumes one that
// is offered, with TLS 1.3 they came up with full handshakes. The login is a
// virtual user of a private pure-ftpd password database, working as the
// local user of vsftpd's tests and locked into Root() ("/" for the client).
// Needs root, like vsftpd (PureFtpdServer::SkipReason()).
// pure-ftpd logs only to syslog; the tests preload a small library into it
// that writes those messages to its standard error instead, so Log() has
// connections, commands and replies ("-d -d") and Commands() the commands
// (pure-ftpd writes verbs in small letters: Commands() gives them in
// capitals; the password shows as "<*>"). The log lags the replies by a
// moment: WaitForLog() before reading what the last command left. Each
// session keeps a status file in /var/run/pure-ftpd (for pure-ftpwho, not
// configurable); the destructor removes those of sessions it ends.
//
//   PureFtpdOptions f;
//   f.tls = PureFtpdOptions::Tls::Explicit;  f.tlsRequired = true;
//   PureFtpdServer srv(f);
//   ASSERT_TRUE(srv.WaitForLog("Command [quit]"));
//   EXPECT_THAT(srv.Commands(), Contains("MFMT 20210304050607 a.txt"));
//
// All throw std::runtime_error when the server does not come up in time,
// with its own output in the message.

#include <chrono>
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
  int maxConnectionsPerIp = 0;        // > 0: more control connections at once get 421
  bool localTimes = false;            // LIST in the server's local time (its TZ), not UTC

  // Faults. Each fires `...Times` times in the server's life (0: always).
  long closeDataAfterBytes = -1;  // upload: keep N bytes, reset data connection, reply 426
  int closeDataTimes = 1;
  long closeRetrAfterBytes = -1;  // first download: send N bytes, reset data connection, reply 426
  int storReply = 0;              // 425, 450, 451, 452, 550 or 553 to STOR/APPE instead of storing
  int storReplyTimes = 0;
  int dropAfterCommands = -1;  // close control connection when command N+1 arrives
  std::string dropOnCommand;   // close control connection when this command arrives
  int dropTimes = 1;
  std::string dropReply;       // sent before a drop closes the connection, e.g. "421 Bye"
  bool noCloseNotify = false;  // TLS data connections end with a plain TCP close
  int dripDataMs = 0;          // downloads and listings: dripDataBytes every dripDataMs ms
  int dripDataBytes = 1;
  int dripDataTimes = 1;          // on the first K data connections (0: all)
  long stallStorAfterBytes = -1;  // first upload: take N bytes, then stop reading
  int stallStorTimes = 1;         // ... for the first K uploads (0: every one)
  int stallListTimes = -1;        // the first K listings send nothing (0: every one)
  bool discardAhead = false;      // drop what arrived behind a command line (no pipelining)
  int refuseDataTls = -1;   // fail the TLS of the first N upload data connections (0: all), 522
  std::string pasvAddress;  // e.g. "127.0.0.2": named in PASV replies, nobody listens there
  // "CMD=LINE": LINE (code and text, any bytes) is sent in place of the first
  // reply to CMD; the command itself still runs.
  std::vector<std::string> replies;
  // > 0: such a LINE goes out in two TCP segments, the first N bytes, then
  // the rest 300 ms later.
  int replySplitAt = 0;
  int listReply = 0;  // 450 or 550 to every LIST, NLST and MLSD instead of a listing
  bool verbose = false;  // full dialogue on the server's stderr (see Output())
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

struct VsftpdOptions {
  enum class Tls { None, Explicit, Implicit };
  Tls tls = Tls::None;
  bool tlsRequired = false;              // no login and no data connection without TLS
  bool requireSslReuse = true;           // vsftpd's default
  std::string tlsMax;                    // "1.2": no TLS 1.3 (empty: 1.2 and 1.3)
  std::string certFile, keyFile;         // empty: GetTestCerts().serverCert/serverKey
  std::string clientCaFile;              // not empty: a client certificate from this CA is required
  std::vector<std::string> extraConfig;  // more "name=value" lines for vsftpd.conf
  std::string timeZone;                  // TZ of the server (use_localtime=YES shows it)
};

class VsftpdServer {
 public:
  static constexpr const char* kUser = "tessaryftp";
  static constexpr const char* kPassword = "tessary-ftp-test";
  static std::string SkipReason();
  // Why the server cannot run here; empty when it can.
  static std::string WhyNoVsftpd();

  explicit VsftpdServer(VsftpdOptions options = {});
  ~VsftpdServer();
  VsftpdServer(const VsftpdServer&) = delete;
  VsftpdServer& operator=(const VsftpdServer&) = delete;

  const std::string& Host() const { return host_; }
  int Port() const { return port_; }
  std::string User() const { return kUser; }
  std::string Password() const { return kPassword; }
  const std::string& Root() const { return root_; }
  std::string Url() const;
  std::vector<std::string> Commands() const;
  std::string Log() const;
  std::string Output() const;
  const std::string& ConfigPath() const { return configFile_; }

 private:
  void Start();
  VsftpdOptions options_;
  TempDir work_{"tessary-vsftpd"};
  std::string root_, host_ = "127.0.0.1", logFile_, configFile_;
  int port_ = 0;
  std::unique_ptr<BackgroundProcess> process_;
};

struct ProftpdOptions {
  enum class Tls { None, Explicit, Implicit };
  Tls tls = Tls::None;
  std::string tlsMax;             // "1.2": no TLS 1.3 (empty: 1.2 and 1.3)
  std::string certFile, keyFile;  // empty: GetTestCerts().serverCert/serverKey
  bool ipv6 = false;              // listen on ::1 only instead of 127.0.0.1 only
  bool chroot = true;             // lock the session into its home
  // The home (login directory) below Root(); empty: Root() itself.
  std::string homeSubdir;
};

class ProftpdServer {
 public:
  static constexpr const char* kUser = "tessaryftp";
  static constexpr const char* kPassword = "tessary-ftp-test";
  static std::string SkipReason();
  // Why the server cannot run here; empty when it can.
  static std::string WhyNoProftpd();

  explicit ProftpdServer(ProftpdOptions options = {});
  ~ProftpdServer();
  ProftpdServer(const ProftpdServer&) = delete;
  ProftpdServer& operator=(const ProftpdServer&) = delete;

  const std::string& Host() const { return host_; }
  int Port() const { return port_; }
  std::string User() const { return kUser; }
  std::string Password() const { return kPassword; }
  // The server's folder on disk; the home is Root() + "/" + homeSubdir.
  const std::string& Root() const { return root_; }
  // The login directory as the client sees it.
  std::string LoginDir() const;
  std::string Url() const;
  // Command lines received ("PASS (hidden)").
  std::vector<std::string> Commands() const;
  std::string TlsLog() const;
  // Data connections refused because their TLS session was not resumed.
  int RefusedDataConnections() const;
  std::string Output() const;

 private:
  void Start();
  ProftpdOptions options_;
  TempDir work_{"tessary-proftpd"};
  std::string root_, home_, host_, tlsLog_, commandLog_, systemLog_;
  int port_ = 0;
  std::unique_ptr<BackgroundProcess> process_;
};

struct PureFtpdOptions {
  enum class Tls { None, Explicit };  // this build of pure-ftpd has no implicit TLS
  Tls tls = Tls::None;
  bool tlsRequired = false;  // no login and no data connection without TLS
  std::string tlsMax;        // "1.2": no TLS 1.3 (empty: 1.2 and 1.3)
  // Most entries a listing shows (pure-ftpd's -L; 0: its default, 10,000).
  // A longer listing ends "226-Options: -l" / "226 Output truncated to N matches".
  int listLimit = 0;
};

class PureFtpdServer {
 public:
  static constexpr const char* kUser = "tessaryftp";
  static constexpr const char* kPassword = "tessary-ftp-test";
  static std::string SkipReason();
  // Why the server cannot run here; empty when it can.
  static std::string WhyNoPureFtpd();

  explicit PureFtpdServer(PureFtpdOptions options = {});
  ~PureFtpdServer();
  PureFtpdServer(const PureFtpdServer&) = delete;
  PureFtpdServer& operator=(const PureFtpdServer&) = delete;

  const std::string& Host() const { return host_; }
  int Port() const { return port_; }
  std::string User() const { return kUser; }
  std::string Password() const { return kPassword; }
  // The user's home on disk; the client sees it as "/".
  const std::string& Root() const { return root_; }
  std::string Url() const;
  // Command lines received, verbs in capitals ("PASS <*>").
  std::vector<std::string> Commands() const;
  // Control connections accepted so far.
  int Connections() const;
  // pure-ftpd's whole log: connections, commands, replies, TLS versions.
  std::string Log() const;
  // The log lags a little behind the replies: waits until it holds `text`.
  bool WaitForLog(const std::string& text,
                  std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  std::string Output() const;

 private:
  void Start();
  PureFtpdOptions options_;
  TempDir work_{"tessary-pureftpd"};
  std::string root_, host_ = "127.0.0.1", database_;
  int port_ = 0;
  int probes_ = 0;  // connections of Start() that only checked the port
  std::unique_ptr<BackgroundProcess> process_;
};

// A TCP port on 127.0.0.1 that was free a moment ago (for servers that
// cannot pick their own).
int FindFreePort();

// Listens on 127.0.0.1 and never says a word: the kernel completes the
// handshakes of its backlog, and no reply ever comes.
class SilentServer {
 public:
  SilentServer();
  ~SilentServer();
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;
  int Port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace tessary::test
