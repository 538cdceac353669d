// The FTP servers that the other tests start: each one comes up, takes a
// login and an upload from curl and stores it unchanged, and each fault
// switch does what it promises.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ClientTools.h"
#include "support/FtpServers.h"
#include "support/Process.h"
#include "support/TempDir.h"
#include "support/TestCerts.h"
#include "support/TlsProbe.h"

namespace tessary::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Arguments that make curl use the server's TLS mode, trusting the test CA.
// TLS 1.2 at most: with 1.3 curl may close a data connection with the
// server's session tickets unread, and the reset then loses the upload's
// last data (the server answers 426). TlsStore covers TLS 1.3.
std::vector<std::string> TlsArgs(PyFtpOptions::Tls tls) {
  if (tls == PyFtpOptions::Tls::None) return {};
  return {"--ssl-reqd", "--cacert", GetTestCerts().caCert, "--tls-max", "1.2"};
}

std::string UrlFor(const PyFtpServer& srv, PyFtpOptions::Tls tls) {
  std::string url = srv.Url();
  if (tls == PyFtpOptions::Tls::Implicit) url.replace(0, 3, "ftps");
  return url;
}

ProcessResult Upload(const PyFtpServer& srv, const std::string& local, const std::string& remote,
                     PyFtpOptions::Tls tls = PyFtpOptions::Tls::None,
                     std::vector<std::string> extra = {}) {
  std::vector<std::string> args = TlsArgs(tls);
  args.insert(args.end(), extra.begin(), extra.end());
  args.insert(args.end(), {"-T", local, UrlFor(srv, tls) + remote});
  return Curl(args);
}

struct ModeCase {
  const char* name;
  PyFtpOptions::Tls tls;
  bool tlsRequired;
  bool ipv6;
};

void PrintTo(const ModeCase& c, std::ostream* os) {
  *os << c.name;
}

class PyFtpServerModes : public ::testing::TestWithParam<ModeCase> {};

TEST_P(PyFtpServerModes, StoresAnUploadByteForByte) {
  const ModeCase& c = GetParam();
  PyFtpOptions o;
  o.tls = c.tls;
  o.tlsRequired = c.tlsRequired;
  o.ipv6 = c.ipv6;
  PyFtpServer srv(o);
  TempDir local;
  // Larger than one socket buffer, all byte values, a name with a space.
  std::string content = RandomBytes(3 * 65536 + 17, 11);
  std::string file = local.Write("up load.bin", content);
  ProcessResult r = Upload(srv, file, "up%20load.bin", c.tls);
  ASSERT_EQ(r.exitCode, 0) << r.Describe() << srv.Output();
  EXPECT_TRUE(SameBytes(ReadFile(srv.Root() + "/up load.bin"), content)) << r.err << srv.Output();
  EXPECT_THAT(srv.Commands(), Contains("STOR up load.bin"));
  EXPECT_THAT(srv.Commands(), Contains("USER tester"));
  EXPECT_EQ(srv.Connections(), 1);
  bool sentAuth = c.tls == PyFtpOptions::Tls::Explicit;
  EXPECT_EQ(::testing::Value(srv.Commands(), Contains(StartsWith("AUTH "))), sentAuth);
}

INSTANTIATE_TEST_SUITE_P(
    , PyFtpServerModes,
    ::testing::Values(ModeCase{"Plain", PyFtpOptions::Tls::None, false, false},
                      ModeCase{"PlainIpv6", PyFtpOptions::Tls::None, false, true},
                      ModeCase{"Explicit", PyFtpOptions::Tls::Explicit, false, false},
                      ModeCase{"ExplicitRequired", PyFtpOptions::Tls::Explicit, true, false},
                      ModeCase{"Implicit", PyFtpOptions::Tls::Implicit, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PyFtpServerTls, RequiredTlsRefusesAPlainLogin) {
  PyFtpOptions o;
  o.tls = PyFtpOptions::Tls::Explicit;
  o.tlsRequired = true;
  PyFtpServer srv(o);
  TempDir local;
  ProcessResult r = Upload(srv, local.Write("a.txt", "abc"), "a.txt");
  EXPECT_NE(r.exitCode, 0);
  EXPECT_THAT(r.err, HasSubstr("< 550 SSL/TLS required on the control channel"));
  EXPECT_FALSE(PathExists(srv.Root() + "/a.txt"));
}

TEST(PyFtpServerTls, DataHandshakeBeforeTheTransferCommandIsServed) {
  // pyftpdlib 1.5.7 on its own closes such a data connection.
  PyFtpOptions o;
  o.tls = PyFtpOptions::Tls::Explicit;
  PyFtpServer srv(o);
  std::string content = RandomBytes(100000, 5);
  for (bool early : {false, true}) {
    TlsStoreOptions t;
    t.earlyHandshake = early;
    std::string name = early ? "early.bin" : "late.bin";
    TlsStoreResult r = TlsStore(srv.Port(), srv.User(), srv.Password(), name, content, t);
    ASSERT_TRUE(r.ok) << r.transcript << srv.Output();
    EXPECT_TRUE(SameBytes(ReadFile(srv.Root() + "/" + name), content));
  }
}

TEST(PyFtpServerTls, ClientCertificateRequired) {
  const TestCerts& certs = GetTestCerts();
  PyFtpOptions o;
  o.tls = PyFtpOptions::Tls::Explicit;
  o.clientCaFile = certs.caCert;
  PyFtpServer srv(o);
  TempDir local;
  std::string file = local.Write("c.txt", "client cert");
  EXPECT_NE(Upload(srv, file, "none.txt", o.tls).exitCode, 0);
  EXPECT_FALSE(PathExists(srv.Root() + "/none.txt"));

  ProcessResult r = Upload(srv, file, "plain-key.txt", o.tls,
                           {"--cert", certs.clientCert, "--key", certs.clientKey});
  EXPECT_EQ(r.exitCode, 0) << r.Describe();
  r = Upload(srv, file, "encrypted-key.txt", o.tls,
             {"--cert", certs.clientCert, "--key", certs.clientKeyEncrypted, "--pass",
              certs.clientKeyPassword});
  EXPECT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_EQ(ReadFile(srv.Root() + "/encrypted-key.txt"), "client cert");
  // A certificate from another CA is refused.
  r = Upload(srv, file, "other-ca.txt", o.tls,
             {"--cert", certs.untrustedCert, "--key", certs.serverKey});
  EXPECT_NE(r.exitCode, 0);
}

TEST(PyFtpServerTls, Tls11OnlyServerRefusesATls12Client) {
  PyFtpOptions o;
  o.tls = PyFtpOptions::Tls::Implicit;
  o.tlsMin = o.tlsMax = "1.1";
  PyFtpServer srv(o);
  TempDir local;
  std::string file = local.Write("v.txt", "version");
  ProcessResult r = Upload(srv, file, "v12.txt", o.tls, {"--tlsv1.2"});
  EXPECT_NE(r.exitCode, 0);
  EXPECT_FALSE(PathExists(srv.Root() + "/v12.txt"));
  // It does speak TLS 1.1 to a client that allows it.
  r = Upload(srv, file, "v11.txt", o.tls,
             {"--tlsv1.1", "--tls-max", "1.1", "--ciphers", "DEFAULT:@SECLEVEL=0"});
  EXPECT_EQ(r.exitCode, 0) << r.Describe() << srv.Output();
  EXPECT_THAT(r.err, HasSubstr("TLSv1.1"));
}

TEST(PyFtpServerTls, ServesTheCertificateItIsGiven) {
  const TestCerts& certs = GetTestCerts();
  struct Case {
    std::string cert;
    std::string expectedError;  // in curl's message
  } cases[] = {{certs.wrongHostCert, "no alternative certificate subject name matches"},
               {certs.untrustedCert, "unable to get local issuer certificate"},
               {certs.expiredCert, "certificate has expired"}};
  TempDir local;
  std::string file = local.Write("x.txt", "x");
  for (const auto& c : cases) {
    PyFtpOptions o;
    o.tls = PyFtpOptions::Tls::Explicit;
    o.certFile = c.cert;
    PyFtpServer srv(o);
    ProcessResult r = Upload(srv, file, "x.txt", o.tls);
    EXPECT_NE(r.exitCode, 0) << c.cert;
    EXPECT_THAT(r.err, HasSubstr(c.expectedError)) << c.cert;
    // Without verification the same server works.
    EXPECT_EQ(Upload(srv, file, "x.txt", o.tls, {"-k"}).exitCode, 0) << c.cert;
  }
  EXPECT_EQ(Md5Fingerprint(certs.serverCert), certs.md5FingerprintServer);
  EXPECT_NE(certs.md5FingerprintServer, certs.md5FingerprintExpired);
  EXPECT_THAT(certs.md5FingerprintServer, ::testing::MatchesRegex("([0-9a-f]{2}:){15}[0-9a-f]{2}"));
}

TEST(PyFtpServerFeatures, SwitchedOffCommandsAreRefused) {
  struct Case {
    const char* command;
    void (*configure)(PyFtpOptions&);
    const char* replyOn;
  } cases[] = {
      {"MFMT 20200102030405 f.txt", [](PyFtpOptions& o) { o.mfmt = false; }, "< 213 "},
      {"MLST f.txt", [](PyFtpOptions& o) { o.mlsd = false; }, "< 250-"},
      {"EPSV", [](PyFtpOptions& o) { o.disabled = {"EPSV"}; }, "< 229 "},
      {"OPTS UTF8 ON", [](PyFtpOptions& o) { o.acceptOptsUtf8 = true; }, "< 501 "},
  };
  TempDir local;
  std::string file = local.Write("f.txt", "f");
  for (const auto& c : cases) {
    for (bool switched : {false, true}) {
      PyFtpOptions o;
      if (switched) c.configure(o);
      PyFtpServer srv(o);
      ASSERT_EQ(Upload(srv, file, "f.txt").exitCode, 0);
      ProcessResult r = Curl({"-Q", c.command, srv.Url()});
      std::string opts = c.command;
      if (opts.rfind("OPTS", 0) == 0) {
        // Switched on here: pyftpdlib refuses it unless asked to accept it.
        EXPECT_THAT(r.err, HasSubstr(switched ? "< 200 " : "< 501 ")) << c.command;
      } else if (switched) {
        EXPECT_THAT(r.err, HasSubstr("< 500 ")) << c.command << r.err;
      } else {
        EXPECT_THAT(r.err, HasSubstr(c.replyOn)) << c.command << r.err;
      }
    }
  }
  // FEAT no longer announces what is switched off.
  PyFtpOptions o;
  o.mlsd = o.mfmt = false;
  PyFtpServer srv(o);
  ProcessResult r = Curl({"-Q", "FEAT", srv.Url()});
  EXPECT_THAT(r.err, HasSubstr("<  MDTM"));
  EXPECT_THAT(r.err, Not(HasSubstr("MLST")));
  EXPECT_THAT(r.err, Not(HasSubstr("MFMT")));
}

TEST(PyFtpServerFaults, DataConnectionBreaksOnceAfterNBytes) {
  PyFtpOptions o;
  o.closeDataAfterBytes = 1000;
  PyFtpServer srv(o);
  TempDir local;
  std::string content = RandomBytes(500000, 9);
  std::string file = local.Write("big.bin", content);
  ProcessResult r = Upload(srv, file, "big.bin");
  EXPECT_NE(r.exitCode, 0) << r.Describe();
  EXPECT_TRUE(SameBytes(ReadFile(srv.Root() + "/big.bin"), content.substr(0, 1000)));
  // Only once: the next store goes through.
  r = Upload(srv, file, "big.bin");
  EXPECT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_TRUE(SameBytes(ReadFile(srv.Root() + "/big.bin"), content));
}

TEST(PyFtpServerFaults, DataBreakOverTlsAndAFileThatFitsIsUntouched) {
  PyFtpOptions o;
  o.tls = PyFtpOptions::Tls::Explicit;
  o.closeDataAfterBytes = 5000;
  PyFtpServer srv(o);
  TempDir local;
  // Exactly the limit: nothing more to send, so nothing breaks.
  std::string exact = RandomBytes(5000, 2);
  ProcessResult r = Upload(srv, local.Write("exact.bin", exact), "exact.bin", o.tls);
  EXPECT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_TRUE(SameBytes(ReadFile(srv.Root() + "/exact.bin"), exact));
  std::string big = RandomBytes(300000, 3);
  r = Upload(srv, local.Write("big.bin", big), "big.bin", o.tls);
  EXPECT_NE(r.exitCode, 0);
  EXPECT_TRUE(SameBytes(ReadFile(srv.Root() + "/big.bin"), big.substr(0, 5000)));
}

TEST(PyFtpServerFaults, StoreRefusedWithChosenReply) {
  TempDir local;
  std::string file = local.Write("r.txt", "refused");
  for (int code : {425, 553}) {
    PyFtpOptions o;
    o.storReply = code;
    o.storReplyTimes = 1;
    PyFtpServer srv(o);
    ProcessResult r = Upload(srv, file, "r.txt");
    EXPECT_NE(r.exitCode, 0);
    EXPECT_THAT(r.err, HasSubstr("< " + std::to_string(code) + " ")) << r.err;
    EXPECT_FALSE(PathExists(srv.Root() + "/r.txt"));
    r = Upload(srv, file, "r.txt");
    EXPECT_EQ(r.exitCode, 0) << r.Describe();
    EXPECT_EQ(ReadFile(srv.Root() + "/r.txt"), "refused");
  }
  PyFtpOptions always;
  always.storReply = 553;
  PyFtpServer srv(always);
  for (int i = 0; i < 2; ++i) EXPECT_NE(Upload(srv, file, "r.txt").exitCode, 0);
  EXPECT_FALSE(PathExists(srv.Root() + "/r.txt"));
}

TEST(PyFtpServerFaults, ControlConnectionDropped) {
  TempDir local;
  std::string file = local.Write("d.txt", "dropped");
  {
    // USER and PASS are answered; the third command finds the line dead.
    PyFtpOptions o;
    o.dropAfterCommands = 2;
    PyFtpServer srv(o);
    ProcessResult r = Upload(srv, file, "d.txt");
    EXPECT_NE(r.exitCode, 0);
    EXPECT_THAT(srv.Commands(), ElementsAre("USER tester", "PASS secret", "PWD"));
    EXPECT_EQ(Upload(srv, file, "d.txt").exitCode, 0) << "only the first connection drops";
    EXPECT_EQ(srv.Connections(), 2);
  }
  for (auto tls : {PyFtpOptions::Tls::None, PyFtpOptions::Tls::Explicit}) {
    PyFtpOptions o;
    o.tls = tls;
    o.dropOnCommand = "STOR";
    o.dropTimes = 0;  // every connection
    PyFtpServer srv(o);
    for (int i = 0; i < 2; ++i) EXPECT_NE(Upload(srv, file, "d.txt", tls).exitCode, 0);
    EXPECT_EQ(srv.Commands().back(), "STOR d.txt");
    EXPECT_EQ(srv.Connections(), 2);
    EXPECT_FALSE(PathExists(srv.Root() + "/d.txt"));
  }
}

TEST(PyFtpServerModesActive, UploadsOverAnActiveDataConnection) {
  // curl 7.88 sends plain data on an active FTPS data connection; lftp
  // does it right. TLS 1.2: see TlsArgs.
  TempDir local;
  std::string content = RandomBytes(200000, 8);
  std::string file = local.Write("a.bin", content);
  for (auto tls : {PyFtpOptions::Tls::None, PyFtpOptions::Tls::Explicit}) {
    PyFtpOptions o;
    o.tls = tls;
    PyFtpServer srv(o);
    std::string script = "set ftp:passive-mode off; ";
    if (tls == PyFtpOptions::Tls::None) {
      script += "set ftp:ssl-allow false; ";
    } else {
      script += "set ftp:ssl-force true; set ftp:ssl-protect-data true; set ssl:ca-file " +
                GetTestCerts().caCert + "; set ssl:priority NORMAL:-VERS-TLS1.3; ";
    }
    ProcessResult r = Lftp(srv.Port(), srv.User(), srv.Password(), script + "put " + file);
    ASSERT_EQ(r.exitCode, 0) << r.Describe() << srv.Output();
    EXPECT_TRUE(SameBytes(ReadFile(srv.Root() + "/a.bin"), content));
    EXPECT_THAT(srv.Commands(),
                Contains(::testing::AnyOf(StartsWith("EPRT "), StartsWith("PORT "))));
    EXPECT_THAT(srv.Commands(), Not(Contains(StartsWith("REST ")))) << "no second attempt";
  }
}

TEST(PyFtpServerFaults, PasvReplyNamesAnotherAddress) {
  PyFtpOptions o;
  o.pasvAddress = "127.0.0.2";
  o.disabled = {"EPSV"};
  PyFtpServer srv(o);
  TempDir local;
  std::string file = local.Write("p.txt", "pasv");
  // curl by default ignores the address, as a careful client should.
  ProcessResult r = Upload(srv, file, "p.txt", PyFtpOptions::Tls::None, {"--disable-epsv"});
  EXPECT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("(127,0,0,2,"));
  EXPECT_EQ(ReadFile(srv.Root() + "/p.txt"), "pasv");
  // A client that follows it finds nobody there.
  r = Upload(srv, file, "q.txt", PyFtpOptions::Tls::None,
             {"--disable-epsv", "--no-ftp-skip-pasv-ip", "--connect-timeout", "5"});
  EXPECT_NE(r.exitCode, 0);
  EXPECT_FALSE(PathExists(srv.Root() + "/q.txt"));
}

TEST(PyFtpServerSetup, UploadEndedByAResetIsReportedAsFailed) {
  // pyftpdlib alone answers 226 and keeps what arrived before the reset.
  for (bool tls : {false, true}) {
    PyFtpOptions o;
    if (tls) o.tls = PyFtpOptions::Tls::Explicit;
    PyFtpServer srv(o);
    TlsStoreOptions t;
    t.useTls = tls;
    t.resetData = true;
    TlsStoreResult r =
        TlsStore(srv.Port(), srv.User(), srv.Password(), "reset.bin", RandomBytes(300000, 6), t);
    EXPECT_FALSE(r.ok) << r.transcript;
    EXPECT_EQ(r.finalReply, 426) << r.transcript << srv.Output();
    // An orderly end of the same upload is a success.
    t.resetData = false;
    r = TlsStore(srv.Port(), srv.User(), srv.Password(), "orderly.bin", "x", t);
    EXPECT_TRUE(r.ok) << r.transcript;
    EXPECT_EQ(r.finalReply, 226);
  }
}

TEST(PyFtpServerSetup, UsesAGivenRootAndCredentials) {
  TempDir root;
  PyFtpOptions o;
  o.root = root.Path();
  o.user = "anna";
  o.password = "p@ss:w/rd";
  PyFtpServer srv(o);
  TempDir local;
  std::string file = local.Write("u.txt", "user");
  EXPECT_EQ(Upload(srv, file, "u.txt").exitCode, 0);
  EXPECT_EQ(ReadFile(root.Path("u.txt")), "user");
  EXPECT_THAT(srv.Commands(), Contains("PASS p@ss:w/rd"));
  // A wrong password is refused.
  ProcessResult r =
      Curl({"-T", file, "ftp://anna:wrong@127.0.0.1:" + std::to_string(srv.Port()) + "/w.txt"});
  EXPECT_NE(r.exitCode, 0);
  EXPECT_THAT(r.err, HasSubstr("< 530 "));
}

}  // namespace
}  // namespace tessary::test
