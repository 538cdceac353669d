// Brantide and FTPS as installed: no certfiles.cfg anywhere, the system's
// trusted CAs (SSL_CERT_FILE names the test CA here), certfiles.cfg in the
// configuration folder, servers whose certificates are not trusted, a task's
// stored fingerprint, TLS that cannot be used, and a server that refuses TLS.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "integration/BrantideSupport.h"
#include "support/FtpServers.h"
#include "support/TestCerts.h"

namespace tessary::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr time_t kNoon = 1784023200;

// The environment of a user whose system trusts the test CA, or nothing at
// all (an empty bundle), with no certfiles.cfg beside the program.
ProcessOptions SystemCas(const TempDir& dir, bool trustTestCa) {
  ProcessOptions o;
  o.env["SSL_CERT_FILE"] =
      trustTestCa ? GetTestCerts().caCert : dir.Write("empty-bundle.pem", std::string());
  o.env["SSL_CERT_DIR"] = dir.MakeDir("empty-certs");
  return o;
}

enum class Kind { VsftpdExplicit, ProftpdImplicit };

// One of the servers users meet, with the given certificate (empty: the
// test CA's), and the secure mode a task uses with it.
struct TlsServer {
  std::unique_ptr<VsftpdServer> vsftpd;
  std::unique_ptr<ProftpdServer> proftpd;
  int mode = 0;

  TlsServer(Kind kind, const std::string& certFile) {
    if (kind == Kind::VsftpdExplicit) {
      VsftpdOptions o;
      o.tls = VsftpdOptions::Tls::Explicit;
      o.tlsRequired = true;
      o.certFile = certFile;
      vsftpd = std::make_unique<VsftpdServer>(o);
      mode = 2;
    } else {
      ProftpdOptions o;
      o.tls = ProftpdOptions::Tls::Implicit;
      o.certFile = certFile;
      proftpd = std::make_unique<ProftpdServer>(o);
      mode = 3;
    }
  }
  int Port() const { return vsftpd ? vsftpd->Port() : proftpd->Port(); }
  std::string User() const { return vsftpd ? vsftpd->User() : proftpd->User(); }
  std::string Password() const { return vsftpd ? vsftpd->Password() : proftpd->Password(); }
  std::string Root() const { return vsftpd ? vsftpd->Root() : proftpd->Root(); }
  std::vector<std::string> Commands() const {
    return vsftpd ? vsftpd->Commands() : proftpd->Commands();
  }
  // A task "Up" that uploads these files into dir, written as the only one.
  void WriteTask(const BrantideRunner& b, const std::vector<std::string>& files,
                 const std::string& dir) const {
    TCopySettings t = b.Task("Up", "localhost", Port(), User(), Password(), dir);
    t.SFiles = files;
    t.FtpPar.SecureMode = mode;
    b.WriteTasks({t});
  }
};

std::string SkipReason(Kind kind) {
  return kind == Kind::VsftpdExplicit ? VsftpdServer::SkipReason() : ProftpdServer::SkipReason();
}

bool AnyUser(const std::vector<std::string>& commands) {
  return std::any_of(commands.begin(), commands.end(),
                     [](const std::string& c) { return c.rfind("USER", 0) == 0; });
}

struct ServerCase {
  const char* name;
  Kind kind;
};

class BrantideSystemCasTest : public ::testing::TestWithParam<ServerCase> {};

// "Require" to vsftpd and "Always" to ProFTPD with nothing configured: the
// system's CAs vouch for the server, every file arrives whole.
TEST_P(BrantideSystemCasTest, UploadsWithTheSystemsTrustedCasAndNoCertificateConfiguration) {
  if (auto why = SkipReason(GetParam().kind); !why.empty()) GTEST_SKIP() << why;
  TlsServer srv(GetParam().kind, "");
  BrantideRunner b;
  ASSERT_FALSE(PathExists(std::filesystem::path(b.Program()).parent_path() / "certfiles.cfg"));
  std::vector<std::string> contents;
  for (int i = 0; i < 3; ++i) {
    contents.push_back(RandomBytes(static_cast<size_t>(70000 * i + 17), static_cast<unsigned>(i)));
    b.SourceFile("f" + std::to_string(i) + ".bin", contents.back(), kNoon);
  }
  srv.WriteTask(b, {"*.bin"}, "sys");

  const ProcessResult r = b.Run({"Up"}, SystemCas(b.Dir(), true));
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_THAT(r.out, HasSubstr("Connecting to server ftps://localhost:"));
  EXPECT_THAT(r.out, HasSubstr("=> 3 File(s) copied"));
  EXPECT_THAT(r.out, Not(HasSubstr("not encrypted")));
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(ReadFile(srv.Root() + "/sys/f" + std::to_string(i) + ".bin") ==
                contents[static_cast<size_t>(i)])
        << i;
  }
}

// The same servers with a certificate of a CA the system does not trust:
// nothing uploaded, exit code 1, and the server never saw a user name.
TEST_P(BrantideSystemCasTest, ServerOfAnUntrustedCaGetsNoLoginAndNoFile) {
  if (auto why = SkipReason(GetParam().kind); !why.empty()) GTEST_SKIP() << why;
  const TestCerts& certs = GetTestCerts();
  TlsServer srv(GetParam().kind, certs.untrustedCert);
  BrantideRunner b;
  b.SourceFile("a.txt", "a", kNoon);
  srv.WriteTask(b, {"a.txt"}, "u");

  const ProcessResult r = b.Run({"Up"}, SystemCas(b.Dir(), true));
  EXPECT_EQ(r.exitCode, 1) << r.Describe();
  EXPECT_THAT(r.out, HasSubstr("The server's certificate is not trusted"));
  EXPECT_THAT(r.out, HasSubstr("=> Connection to FTP server: localhost failed!"));
  EXPECT_FALSE(PathExists(srv.Root() + "/u/a.txt"));
  EXPECT_FALSE(AnyUser(srv.Commands())) << ::testing::PrintToString(srv.Commands());
}

INSTANTIATE_TEST_SUITE_P(Servers, BrantideSystemCasTest,
                         ::testing::Values(ServerCase{"VsftpdExplicit", Kind::VsftpdExplicit},
                                           ServerCase{"ProftpdImplicit", Kind::ProftpdImplicit}),
                         [](const auto& info) { return std::string(info.param.name); });

// certfiles.cfg in the configuration folder, its relative names taken from
// there: a root file alone (the system trusts nothing here), and with a
// client certificate that the server demands.
TEST(BrantideCertFilesTest, ConfigurationFolderRootFileAndClientCertificate) {
  if (auto why = VsftpdServer::SkipReason(); !why.empty()) GTEST_SKIP() << why;
  const TestCerts& certs = GetTestCerts();
  for (const bool clientCert : {false, true}) {
    const std::string label = clientCert ? "with client certificate" : "root file only";
    VsftpdOptions o;
    o.tls = VsftpdOptions::Tls::Explicit;
    o.tlsRequired = true;
    if (clientCert) o.clientCaFile = certs.caCert;
    VsftpdServer srv(o);
    BrantideRunner b;
    const std::string config = b.Dir().Path("config");
    std::filesystem::create_directories(config + "/tls");
    std::filesystem::copy_file(certs.caCert, config + "/tls/ca.pem");
    std::string cfg = "[certificate]\nRootCertFile=tls/ca.pem\n";
    if (clientCert) {
      std::filesystem::copy_file(certs.clientCert, config + "/tls/client.pem");
      std::filesystem::copy_file(certs.clientKeyEncrypted, config + "/tls/client.key");
      cfg += "CertFile=tls/client.pem\nKeyFile=tls/client.key\nSSLPassword=" +
             certs.clientKeyPassword + "\n";
    }
    WriteFile(config + "/certfiles.cfg", cfg);
    b.SourceFile("c.txt", label, kNoon);
    TCopySettings t = b.Task("Cfg", "localhost", srv.Port(), srv.User(), srv.Password(), "cfg");
    t.SFiles = {"c.txt"};
    t.FtpPar.SecureMode = 2;
    b.WriteTasks({t});

    const ProcessResult r = b.Run({"Cfg"}, SystemCas(b.Dir(), false));
    ASSERT_EQ(r.exitCode, 0) << label << "\n" << r.Describe() << srv.Log();
    EXPECT_EQ(ReadFile(srv.Root() + "/cfg/c.txt"), label);
  }

  // Without the client certificate the server that demands one refuses.
  VsftpdOptions o;
  o.tls = VsftpdOptions::Tls::Explicit;
  o.tlsRequired = true;
  o.clientCaFile = certs.caCert;
  VsftpdServer srv(o);
  BrantideRunner b;
  b.SourceFile("c.txt", "no", kNoon);
  TCopySettings t = b.Task("Cfg", "localhost", srv.Port(), srv.User(), srv.Password(), "cfg");
  t.SFiles = {"c.txt"};
  t.FtpPar.SecureMode = 2;
  b.WriteTasks({t});
  const ProcessResult r = b.Run({"Cfg"}, SystemCas(b.Dir(), true));
  EXPECT_EQ(r.exitCode, 1) << r.Describe();
  EXPECT_FALSE(PathExists(srv.Root() + "/cfg/c.txt"));
}

// A self-signed server: the message names the fingerprint; with that
// fingerprint stored in the task the run succeeds; another certificate on
// the same server is refused again.
TEST(BrantideCertFilesTest, SelfSignedServerTrustedByItsStoredFingerprint) {
  const TestCerts& certs = GetTestCerts();
  BrantideRunner b;
  // The server's files outlive the first server: the second one shows
  // another certificate for the same folder.
  const std::string root = b.Dir().MakeDir("server");
  PyFtpOptions o;
  o.tls = PyFtpOptions::Tls::Explicit;
  o.certFile = certs.selfSignedCert;
  o.keyFile = certs.serverKey;
  o.root = root;
  auto srv = std::make_unique<PyFtpServer>(o);
  b.SourceFile("s.txt", "self", kNoon);
  TCopySettings t = b.Task("Self", "127.0.0.1", srv->Port(), srv->User(), srv->Password(), "self");
  t.SFiles = {"s.txt"};
  t.FtpPar.SecureMode = 2;
  b.WriteTasks({t});

  ProcessResult r = b.Run({"Self"}, SystemCas(b.Dir(), true));
  EXPECT_EQ(r.exitCode, 1) << r.Describe();
  EXPECT_THAT(r.out, HasSubstr("not trusted (self-signed certificate)"));
  // The fingerprint as printed: colon hex up to the full stop that ends it.
  const std::string label = "SHA-256 fingerprint: ";
  const std::size_t at = r.out.find(label);
  ASSERT_NE(at, std::string::npos) << r.out;
  const std::size_t begin = at + label.size();
  const std::size_t end = r.out.find('.', begin);
  ASSERT_NE(end, std::string::npos) << r.out;
  const std::string printed = r.out.substr(begin, end - begin);
  EXPECT_EQ(printed, certs.sha256FingerprintSelfSigned);
  EXPECT_THAT(r.out, HasSubstr("CertVerify=2"));
  EXPECT_FALSE(AnyUser(srv->Commands()));

  // Stored as the message says.
  t.FtpPar.CertVerify = 2;
  t.FtpPar.Fingerprint = printed;
  b.WriteTasks({t});
  r = b.Run({"Self"}, SystemCas(b.Dir(), true));
  ASSERT_EQ(r.exitCode, 0) << r.Describe() << srv->Output();
  EXPECT_EQ(ReadFile(root + "/self/s.txt"), "self");

  // The server now shows another certificate.
  srv.reset();
  PyFtpOptions changed = o;
  changed.certFile = certs.otherSelfSignedCert;
  srv = std::make_unique<PyFtpServer>(changed);
  t.FtpPar.Port = srv->Port();
  b.WriteTasks({t});
  WriteFile(root + "/self/s.txt", "server's");
  r = b.Run({"Self"}, SystemCas(b.Dir(), true));
  EXPECT_EQ(r.exitCode, 1) << r.Describe();
  EXPECT_THAT(r.out, HasSubstr("does not match the fingerprint stored with the task"));
  EXPECT_THAT(r.out, HasSubstr(certs.sha256FingerprintOtherSelfSigned));
  EXPECT_FALSE(AnyUser(srv->Commands()));
  EXPECT_EQ(ReadFile(root + "/self/s.txt"), "server's");
}

// A task that requires TLS where TLS cannot be used (a root file that is not
// there) fails with the reason and never connects; "If available" to a
// server without TLS goes on in clear and says so.
TEST(BrantideCertFilesTest, RequiredTlsUnavailableFailsAndUnencryptedSessionsAreNamed) {
  PyFtpServer plain;
  BrantideRunner b;
  b.SourceFile("p.txt", "plain", kNoon);
  const std::string config = b.Dir().Path("config");
  WriteFile(config + "/certfiles.cfg", "[certificate]\nRootCertFile=missing-ca.pem\n");
  TCopySettings required =
      b.Task("Required", "127.0.0.1", plain.Port(), plain.User(), plain.Password(), "r");
  required.SFiles = {"p.txt"};
  required.FtpPar.SecureMode = 2;
  TCopySettings ifAvailable = required;
  ifAvailable.TaskName = "IfAvailable";
  ifAvailable.FtpPar.SecureMode = 1;
  ifAvailable.FtpPar.Directory = "a";
  b.WriteTasks({required, ifAvailable});

  ProcessResult r = b.Run({"Required"}, SystemCas(b.Dir(), true));
  EXPECT_EQ(r.exitCode, 1) << r.Describe();
  EXPECT_THAT(r.out, HasSubstr("TLS is required for this connection, but it is not available: "
                               "Cannot load the root certificates from " +
                               config + "/missing-ca.pem"));
  EXPECT_EQ(plain.Connections(), 0);

  std::filesystem::remove(config + "/certfiles.cfg");
  r = b.Run({"IfAvailable"}, SystemCas(b.Dir(), true));
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_THAT(r.out, HasSubstr("Connecting to server ftps://127.0.0.1:"));
  EXPECT_THAT(r.out, HasSubstr("Connected to ftp://127.0.0.1:" + std::to_string(plain.Port()) +
                               " - not encrypted"));
  EXPECT_EQ(ReadFile(plain.Root() + "/a/p.txt"), "plain");
}

}  // namespace
}  // namespace tessary::test
