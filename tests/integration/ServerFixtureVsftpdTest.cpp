// vsftpd as the tests start it: logins, uploads stored unchanged, TLS modes,
// the TLS session reuse it insists on, and the commands it lacks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>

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
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

#define SKIP_WITHOUT_VSFTPD()                                                            \
  do {                                                                                   \
    if (std::string why = VsftpdServer::SkipReason(); !why.empty()) GTEST_SKIP() << why; \
  } while (0)

// curl leaves vsftpd's TLS 1.3 session tickets on the data connection
// unread; closing it then resets the connection, which vsftpd may notice
// before it has read the last data (426). TLS 1.2 sends no such tickets.
ProcessResult Upload(const VsftpdServer& srv, VsftpdOptions::Tls tls, const std::string& local,
                     const std::string& remote, std::vector<std::string> extra = {}) {
  std::string url = srv.Url();
  if (tls == VsftpdOptions::Tls::Implicit) url.replace(0, 3, "ftps");
  std::vector<std::string> args;
  if (tls != VsftpdOptions::Tls::None)
    args = {"--ssl-reqd", "--cacert", GetTestCerts().caCert, "--tls-max", "1.2"};
  args.insert(args.end(), extra.begin(), extra.end());
  args.insert(args.end(), {"-T", local, url + remote});
  return Curl(args);
}

struct ModeCase {
  const char* name;
  VsftpdOptions::Tls tls;
  bool required;
};

void PrintTo(const ModeCase& c, std::ostream* os) {
  *os << c.name;
}

class VsftpdModes : public ::testing::TestWithParam<ModeCase> {};

TEST_P(VsftpdModes, StoresAnUploadByteForByteAsTheFtpUser) {
  SKIP_WITHOUT_VSFTPD();
  const ModeCase& c = GetParam();
  VsftpdOptions o;
  o.tls = c.tls;
  o.tlsRequired = c.required;
  VsftpdServer srv(o);
  TempDir local;
  std::string content = RandomBytes(3 * 65536 + 5, 21);
  std::string file = local.Write("v.bin", content);
  ProcessResult r = Upload(srv, c.tls, file, "sub%20dir/v.bin", {"--ftp-create-dirs"});
  ASSERT_EQ(r.exitCode, 0) << r.Describe() << srv.Output();
  std::string stored = srv.Root() + "/sub dir/v.bin";
  EXPECT_TRUE(SameBytes(ReadFile(stored), content));
  struct stat st;
  ASSERT_EQ(::stat(stored.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, ::getpwnam(VsftpdServer::kUser)->pw_uid);
  EXPECT_THAT(srv.Commands(), Contains("STOR v.bin"));
  EXPECT_THAT(srv.Commands(), Contains("MKD sub dir"));
}

INSTANTIATE_TEST_SUITE_P(
    , VsftpdModes,
    ::testing::Values(ModeCase{"Plain", VsftpdOptions::Tls::None, false},
                      ModeCase{"Explicit", VsftpdOptions::Tls::Explicit, false},
                      ModeCase{"ExplicitRequired", VsftpdOptions::Tls::Explicit, true},
                      ModeCase{"Implicit", VsftpdOptions::Tls::Implicit, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VsftpdModesActive, UploadsOverAnActiveDataConnection) {
  SKIP_WITHOUT_VSFTPD();
  // curl 7.88 sends plain data on an active FTPS data connection; lftp
  // does it right. TLS 1.2: see TlsArgs.
  TempDir local;
  std::string content = RandomBytes(200000, 8);
  std::string file = local.Write("a.bin", content);
  for (auto tls : {VsftpdOptions::Tls::None, VsftpdOptions::Tls::Explicit}) {
    VsftpdOptions o;
    o.tls = tls;
    VsftpdServer srv(o);
    std::string script = "set ftp:passive-mode off; ";
    if (tls == VsftpdOptions::Tls::None) {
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

TEST(VsftpdServerSetup, ServersKeepTheirFilesApartAndCleanUp) {
  SKIP_WITHOUT_VSFTPD();
  TempDir local;
  std::string file = local.Write("same.txt", "one");
  std::string firstRoot;
  {
    VsftpdServer a, b;
    EXPECT_NE(a.Root(), b.Root());
    EXPECT_NE(a.Port(), b.Port());
    ASSERT_EQ(Upload(a, VsftpdOptions::Tls::None, file, "same.txt").exitCode, 0);
    EXPECT_TRUE(PathExists(a.Root() + "/same.txt"));
    EXPECT_FALSE(PathExists(b.Root() + "/same.txt"));
    // The session is locked into its own folder.
    ProcessResult r = Curl({"-Q", "CWD ..", b.Url()});
    EXPECT_THAT(r.err, HasSubstr("257 \"/\""));
    firstRoot = a.Root();
    // A wrong password is refused.
    r = Curl({"ftp://" + std::string(VsftpdServer::kUser) +
              ":wrong@127.0.0.1:" + std::to_string(a.Port()) + "/"});
    EXPECT_THAT(r.err, HasSubstr("< 530 "));
  }
  EXPECT_FALSE(PathExists(firstRoot));
}

TEST(VsftpdServerTls, RequiredTlsRefusesAPlainLogin) {
  SKIP_WITHOUT_VSFTPD();
  VsftpdOptions o;
  o.tls = VsftpdOptions::Tls::Explicit;
  o.tlsRequired = true;
  VsftpdServer srv(o);
  TempDir local;
  ProcessResult r = Upload(srv, VsftpdOptions::Tls::None, local.Write("p.txt", "p"), "p.txt");
  EXPECT_NE(r.exitCode, 0);
  EXPECT_THAT(r.err, HasSubstr("< 530 "));
  EXPECT_FALSE(PathExists(srv.Root() + "/p.txt"));
}

TEST(VsftpdServerTls, DataConnectionMustResumeTheControlSession) {
  SKIP_WITHOUT_VSFTPD();
  std::string content = RandomBytes(70000, 4);
  struct Case {
    const char* tlsMax;
    bool requireReuse;
    bool reuse;
    bool stored;
  } cases[] = {
      {"", true, true, true},      {"", true, false, false}, {"1.2", true, true, true},
      {"1.2", true, false, false}, {"", false, false, true},
  };
  for (const auto& c : cases) {
    VsftpdOptions o;
    o.tls = VsftpdOptions::Tls::Explicit;
    o.tlsMax = c.tlsMax;
    o.requireSslReuse = c.requireReuse;
    VsftpdServer srv(o);
    TlsStoreOptions t;
    t.reuseSession = c.reuse;
    TlsStoreResult r = TlsStore(srv.Port(), srv.User(), srv.Password(), "r.bin", content, t);
    std::string where = std::string("max ") + c.tlsMax + " require " +
                        (c.requireReuse ? "1" : "0") + " reuse " + (c.reuse ? "1" : "0") + "\n" +
                        r.transcript;
    EXPECT_EQ(r.ok, c.stored) << where << srv.Log();
    if (c.stored) {
      EXPECT_TRUE(SameBytes(ReadFile(srv.Root() + "/r.bin"), content)) << where;
      if (c.reuse) {
        EXPECT_THAT(r.transcript, HasSubstr("data session reused: yes")) << where;
      }
    }
    std::string version = std::string(c.tlsMax).empty() ? "TLSv1.3" : "TLSv1.2";
    EXPECT_THAT(r.transcript, HasSubstr("control TLS: " + version)) << where;
  }
}

TEST(VsftpdServerTls, ClientCertificateRequired) {
  SKIP_WITHOUT_VSFTPD();
  const TestCerts& certs = GetTestCerts();
  VsftpdOptions o;
  o.tls = VsftpdOptions::Tls::Explicit;
  o.clientCaFile = certs.caCert;
  VsftpdServer srv(o);
  TempDir local;
  std::string file = local.Write("c.txt", "cert");
  EXPECT_NE(Upload(srv, o.tls, file, "no.txt").exitCode, 0);
  EXPECT_FALSE(PathExists(srv.Root() + "/no.txt"));
  ProcessResult r =
      Upload(srv, o.tls, file, "yes.txt", {"--cert", certs.clientCert, "--key", certs.clientKey});
  EXPECT_EQ(r.exitCode, 0) << r.Describe() << srv.Log();
  EXPECT_EQ(ReadFile(srv.Root() + "/yes.txt"), "cert");
}

TEST(VsftpdServerFeatures, ListOnlyWithMdtmWrite) {
  SKIP_WITHOUT_VSFTPD();
  VsftpdServer srv;
  TempDir local;
  ASSERT_EQ(Upload(srv, VsftpdOptions::Tls::None, local.Write("t.txt", "t"), "t.txt").exitCode, 0);
  ProcessResult r = Curl({"-Q", "FEAT", srv.Url()});
  EXPECT_THAT(r.err, HasSubstr("<  MDTM"));
  EXPECT_THAT(r.err, Not(HasSubstr("MLST")));
  for (const char* missing : {"MLSD", "MFMT 20200102030405 t.txt"}) {
    r = Curl({"-Q", missing, srv.Url()});
    EXPECT_THAT(r.err, HasSubstr("< 500 ")) << missing;
  }
  r = Curl({"-Q", "OPTS UTF8 ON", srv.Url()});
  EXPECT_THAT(r.err, HasSubstr("< 200 "));
  // "MDTM time name" sets the modification time (UTC).
  r = Curl({"-Q", "MDTM 20200102030405 t.txt", srv.Url()});
  EXPECT_THAT(r.err, HasSubstr("< 213 ")) << r.err;
  struct stat st;
  ASSERT_EQ(::stat((srv.Root() + "/t.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1577934245);
  r = Curl({"-Q", "MDTM t.txt", srv.Url()});
  EXPECT_THAT(r.err, HasSubstr("< 213 20200102030405"));
}

}  // namespace
}  // namespace tessary::test
