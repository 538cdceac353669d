// TExtFtp against servers that refuse a TLS data connection, end TLS data
// connections without close_notify, say nothing, or have other login
// directories; and the base-directory match on path components.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <sstream>

#include "environment/ErrorWords.h"
#include "ftp/ExtFtp.h"
#include "ftp/ExtFtpTestSupport.h"
#include "support/FtpServers.h"
#include "support/TempDir.h"
#include "support/TestCerts.h"

namespace tessary {
namespace {

using test::PyFtpOptions;
using test::PyFtpServer;
using test::SilentServer;

std::string DirOf(const std::string& path) {
  return path.substr(0, path.rfind('/') + 1);
}
std::string NameOf(const std::string& path) {
  return path.substr(path.rfind('/') + 1);
}

// A client with the test CA and client certificate, TLS required.
std::unique_ptr<TExtFtp> TlsClient(int secureMode = 2) {
  const test::TestCerts& c = test::GetTestCerts();
  auto ftp = std::make_unique<TExtFtp>(DirOf(c.caCert), NameOf(c.caCert), NameOf(c.clientCert),
                                       NameOf(c.clientKey), "");
  ftp->SetSecureTransfer(secureMode);
  return ftp;
}

TEST(ExtFtpServerFaults, RefusedTlsDataConnectionIsTriedOnceMoreOnAFreshConnection) {
  const struct {
    int refusals;  // 0: every data connection
    TErrorWord word;
    int stores;
  } cases[] = {{1, 0, 1}, {0, esError | ecFtpData, 0}};
  for (const auto& c : cases) {
    PyFtpOptions o;
    o.tls = PyFtpOptions::Tls::Explicit;
    o.refuseDataTls = c.refusals;
    PyFtpServer server(o);
    auto ftp = TlsClient();
    test::PointAt(*ftp, server);
    ASSERT_TRUE(ftp->DoConnect(1, false)) << ftp->IndyError();
    const int before = server.Connections();
    std::istringstream source("the payload");
    EXPECT_EQ(ftp->Flush(source, "f.txt", false), c.word) << ftp->IndyError();
    // One more control connection (new login, new TLS session), no more.
    EXPECT_EQ(server.Connections(), before + 1) << c.refusals;
    if (c.word == 0) {
      EXPECT_EQ(test::ReadFile(server.Root() + "/f.txt"), "the payload");
    } else {
      EXPECT_NE(ftp->IndyError().find("522"), std::string::npos);
    }
  }
}

TEST(ExtFtpServerFaults, TlsDataConnectionsEndingWithoutCloseNotifyCarryWholeData) {
  PyFtpOptions o;
  o.tls = PyFtpOptions::Tls::Explicit;
  o.noCloseNotify = true;
  PyFtpServer server(o);
  test::WriteFile(server.Root() + "/there.txt", "already on the server");
  const std::string big = test::RandomBytes(700000, 4);
  test::WriteFile(server.Root() + "/big.bin", big);
  auto ftp = TlsClient();
  test::PointAt(*ftp, server);
  ASSERT_TRUE(ftp->DoConnect(1, false)) << ftp->IndyError();
  // Listings (the lookups of "never" and "only newer") and downloads.
  EXPECT_TRUE(ftp->FtpFileExists("there.txt")) << ftp->IndyError();
  EXPECT_FALSE(ftp->FtpFileExists("missing.txt"));
  EXPECT_GT(ftp->GetTimeStamp("there.txt", true), 1.0);
  std::stringstream copy;
  EXPECT_EQ(ftp->Fill("big.bin", copy), 0u) << ftp->IndyError();
  EXPECT_TRUE(copy.str() == big);
  EXPECT_EQ(server.Connections(), 1);
}

TEST(ExtFtpServerFaults, SilentServerEndsTheConnectionAttemptAfterTheTimeOut) {
  SilentServer silent;  // the kernel completes the handshakes of its backlog
  for (int mode : {0, 3}) {
    auto ftp = TlsClient(mode);
    ftp->Host = "127.0.0.1";
    ftp->Port = static_cast<std::uint16_t>(silent.Port());
    ftp->Username = "nobody";
    ftp->ConnectTimeout = 1000;
    ftp->ReadTimeout = 800;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(ftp->DoConnect(1, false)) << mode;
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(10)) << mode;
    EXPECT_NE(ftp->IndyError().find("timed out"), std::string::npos) << mode;
  }
}

// A server that stops reading every upload, or never sends a listing: each
// operation gives up after two waits in silence, however many reconnects it
// has left, and the next one is tried.
TEST(ExtFtpServerFaults, AnOperationEndsAfterTwoSilencesAcrossItsRetries) {
  const auto count = [](const std::vector<std::string>& commands, const std::string& verb) {
    int n = 0;
    for (const std::string& line : commands) n += line.rfind(verb, 0) == 0 ? 1 : 0;
    return n;
  };
  const auto connect = [](TExtFtp& ftp, const PyFtpServer& server) {
    test::PointAt(ftp, server);
    ftp.TransferTimeout = 700;
    ftp.ReadTimeout = 700;
    return ftp.DoConnect(1, false);
  };
  // More than the socket buffers of both sides hold.
  const std::string content(24 * 1024 * 1024, 'u');
  {
    PyFtpOptions o;
    o.stallStorAfterBytes = 64 * 1024;
    o.stallStorTimes = 0;
    PyFtpServer server(o);
    TExtFtp ftp;
    ASSERT_TRUE(connect(ftp, server)) << ftp.IndyError();
    for (const char* name : {"a.bin", "b.bin"}) {
      SCOPED_TRACE(name);
      const unsigned before = ftp.Silences();
      std::istringstream source(content);
      EXPECT_EQ(ftp.Flush(source, name, false), esError | ecFtpTimeout);
      EXPECT_EQ(ftp.Silences() - before, TExtFtp::kMaxSilences);
      const int stores = count(server.Commands(), std::string("STOR ") + name);
      EXPECT_GE(stores, 1);
      EXPECT_LE(stores, static_cast<int>(TExtFtp::kMaxSilences));
    }
  }
  {
    PyFtpOptions o;
    o.stallListTimes = 0;
    PyFtpServer server(o);
    TExtFtp ftp;
    ASSERT_TRUE(connect(ftp, server)) << ftp.IndyError();
    const unsigned before = ftp.Silences();
    EXPECT_FALSE(ftp.GetFileList());
    EXPECT_EQ(ftp.Silences() - before, TExtFtp::kMaxSilences);
    const std::vector<std::string> commands = server.Commands();
    EXPECT_LE(count(commands, "MLSD") + count(commands, "LIST"),
              static_cast<int>(TExtFtp::kMaxSilences));
  }
}

TEST(ExtFtpServerFaults, BaseDirectoryMatchesOnPathComponents) {
  const struct {
    const char* path;
    const char* dir;
    std::size_t length;
  } cases[] = {
      {"/home/ftp", "/home/ftp", 9},
      {"/home/ftp/x", "/home/ftp", 9},
      {"/HOME/FTP/x", "/home/ftp", 9},
      {"/home/ftpdata/x", "/home/ftp", std::string::npos},
      {"/home/ft", "/home/ftp", std::string::npos},
      {"/x", "/", 1},
      {"/home/ftp/x", "/home/ftp/", 10},
      {"/home/fTp\xC3\xA4/y", "/home/ftp\xC3\xA4", 11},
  };
  for (const auto& c : cases) EXPECT_EQ(PathPrefixNoCase(c.path, c.dir), c.length) << c.path;
}

TEST(ExtFtpServerFaults, LoginDirectoryIsReadOnEveryConnection) {
  if (auto why = test::ProftpdServer::SkipReason(); !why.empty()) GTEST_SKIP() << why;
  test::ProftpdOptions o;
  o.chroot = false;
  o.homeSubdir = "home";
  test::ProftpdServer proftpd(o);
  PyFtpServer pyftpd;
  TExtFtp ftp;
  // Connected the way the runner does it (Connect, not DoConnect).
  test::PointAt(ftp, proftpd);
  ftp.Connect();
  EXPECT_EQ(ftp.RemoteDir(), proftpd.LoginDir());
  ftp.Disconnect();
  test::PointAt(ftp, pyftpd);
  ftp.Connect();
  EXPECT_EQ(ftp.RemoteDir(), "/");
  // The other server's login directory must not decide where this goes.
  const std::string target = proftpd.LoginDir() + "/in";
  EXPECT_TRUE(ftp.ForceDir(target)) << ftp.IndyError();
  EXPECT_EQ(ftp.CurrentDir(), target);
  EXPECT_TRUE(test::PathExists(pyftpd.Root() + target));

  // Prefix case: the login directory ".../home" is no part of ".../homedata/x".
  test::PointAt(ftp, proftpd);
  ASSERT_TRUE(ftp.DoConnect(1, false)) << ftp.IndyError();
  const std::string data = proftpd.Root() + "/homedata/x";
  EXPECT_TRUE(ftp.ForceDir(data)) << ftp.IndyError();
  EXPECT_EQ(ftp.CurrentDir(), data);
  EXPECT_TRUE(test::PathExists(data));
  EXPECT_FALSE(test::PathExists(proftpd.Root() + "/home/data"));
}

}  // namespace
}  // namespace tessary
