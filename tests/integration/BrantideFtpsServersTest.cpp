// Brantide end to end against the servers users meet: ProFTPD and vsftpd
// requiring TLS session reuse, a server that ends TLS data connections
// without close_notify, a 421 in the middle of a run, login directories of
// different servers, IPv6-only and IPv4-only servers.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netdb.h>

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

// The test CA next to a private copy of Brantide, so TLS can be used.
void InstallCertFiles(BrantideRunner& b) {
  // This has to come first: it yields the folder that receives the certificates and certfiles.cfg.
  const std::string bin = b.UsePrivateCopy();
  const TestCerts& c = GetTestCerts();
  // copy_file without options throws when the target exists, so a second call for the same folder
  // would end the test with an exception.
  std::filesystem::copy_file(c.caCert, bin + "/ca.pem");
  std::filesystem::copy_file(c.clientCert, bin + "/client.pem");
  std::filesystem::copy_file(c.clientKey, bin + "/client.key");
  // The names in the settings are relative and must match the three file names copied above.
  WriteFile(bin + "/certfiles.cfg",
            "[certificate]\nRootCertFile=ca.pem\nCertFile=client.pem\nKeyFile=client.key\n");
}

// ---- 200 files in a row with session reuse required ------------------------

enum class Server { Proftpd, Vsftpd };

struct ReuseCase {
  // Becomes the last part of the test's name, so GoogleTest needs it to be unique and made of
  // letters, digits and underscores only.
  const char* name;
  Server server;
  bool implicit;
  const char* tlsMax;
};

class BrantideSessionReuseTest : public ::testing::TestWithParam<ReuseCase> {};

// Each upload in FTP's stream mode opens a data connection of its own, so 200 files make the
// client resume its TLS session again and again. A client that resumes only at first, or loses the
// session along the way, fails here, where a test with a single file could still pass.
TEST_P(BrantideSessionReuseTest, TwoHundredFilesInARowAreAllStoredWholeAndNoDataConnectionRefused) {
  const ReuseCase& tc = GetParam();
  std::string why =
      tc.server == Server::Proftpd ? ProftpdServer::SkipReason() : VsftpdServer::SkipReason();
  // Asked before a server object is made, since GTEST_SKIP returns from the test at once.
  if (!why.empty()) GTEST_SKIP() << why;
  // Declared outside the branches so that the chosen server lives until the end of the test. The
  // other pointer stays null, and the checks at the end use that to tell which server ran.
  std::unique_ptr<ProftpdServer> proftpd;
  std::unique_ptr<VsftpdServer> vsftpd;
  std::string root;
  int port = 0;
  std::string user, password;
  if (tc.server == Server::Proftpd) {
    ProftpdOptions o;
    o.tls = tc.implicit ? ProftpdOptions::Tls::Implicit : ProftpdOptions::Tls::Explicit;
    o.tlsMax = tc.tlsMax;
    proftpd = std::make_unique<ProftpdServer>(o);
    root = proftpd->Root();
    port = proftpd->Port();
    user = proftpd->User();
    password = proftpd->Password();
  } else {
    VsftpdOptions o;
    o.tls = tc.implicit ? VsftpdOptions::Tls::Implicit : VsftpdOptions::Tls::Explicit;
    o.tlsRequired = true;
    o.tlsMax = tc.tlsMax;
    vsftpd = std::make_unique<VsftpdServer>(o);
    root = vsftpd->Root();
    port = vsftpd->Port();
    user = vsftpd->User();
    password = vsftpd->Password();
  }
  BrantideRunner b;
  InstallCertFiles(b);
  constexpr int kFiles = 200;
  std::vector<std::string> contents;
  for (int i = 0; i < kFiles; ++i) {
    // Sizes run from 1 to 6000 bytes: file 0 has 1 byte, file 6 has 5983, file 7 wraps round to
    // 980. As 997 and 6000 share no factor, no two of the 200 files have the same size, so one
    // stored under another's name or cut short is noticed.
    contents.push_back(
        RandomBytes(static_cast<size_t>(1 + (i * 997) % 6000), static_cast<unsigned>(i + 1)));
    b.SourceFile("many/f" + std::to_string(i) + ".bin", contents.back(), kNoon);
  }
  TCopySettings t = b.Task("Many", "127.0.0.1", port, user, password, "up");
  // The folder in the mask is kept on the server: many/f0.bin is expected as up/many/f0.bin.
  t.SFiles = {"many/*.bin"};
  // 3 selects implicit TLS and 2 explicit TLS, and it has to agree with the mode the server was
  // started in above.
  t.FtpPar.SecureMode = tc.implicit ? 3 : 2;
  b.WriteTasks({t});

  const ProcessResult r = b.Run({"Many"});
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_THAT(r.out, HasSubstr("=> 200 File(s) copied"));
  // Lines with this mark report trouble, such as a refused store or connection. Exit code and
  // count alone would not show a problem that was reported on the way to a complete result.
  EXPECT_THAT(r.out, Not(HasSubstr("==>")));
  for (int i = 0; i < kFiles; ++i) {
    const std::string path = root + "/up/many/f" + std::to_string(i) + ".bin";
    // Compared inside ASSERT_TRUE so that a mismatch prints the path and not up to 6000 random
    // bytes.
    ASSERT_TRUE(ReadFile(path) == contents[static_cast<size_t>(i)]) << path;
  }
  if (proftpd) {
    // ProFTPD offers two proofs: no data connection was refused, and its TLS log names resumed
    // sessions. For vsftpd the check is only that its log lacks the two complaints.
    EXPECT_EQ(proftpd->RefusedDataConnections(), 0) << proftpd->TlsLog();
    EXPECT_THAT(proftpd->TlsLog(), HasSubstr("resumed session"));
  } else {
    EXPECT_THAT(vsftpd->Log(), Not(HasSubstr("session reuse required")));
    EXPECT_THAT(vsftpd->Log(), Not(HasSubstr("SSL connection failed")));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Servers, BrantideSessionReuseTest,
    ::testing::Values(ReuseCase{"ProftpdExplicit13", Server::Proftpd, false, ""},
                      ReuseCase{"ProftpdExplicit12", Server::Proftpd, false, "1.2"},
                      ReuseCase{"ProftpdImplicit13", Server::Proftpd, true, ""},
                      ReuseCase{"ProftpdImplicit12", Server::Proftpd, true, "1.2"},
                      ReuseCase{"VsftpdExplicit13", Server::Vsftpd, false, ""},
                      ReuseCase{"VsftpdExplicit12", Server::Vsftpd, false, "1.2"},
                      ReuseCase{"VsftpdImplicit13", Server::Vsftpd, true, ""},
                      ReuseCase{"VsftpdImplicit12", Server::Vsftpd, true, "1.2"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- TLS data connections without close_notify --------------------------------

TEST(BrantideNoCloseNotifyTest, NeverAndOnlyNewerDecideByTheListingAsWithACleanClose) {
  // The way a data connection ends must not cost the listing that came over it. If the listing
  // were thrown away, kept.txt would look absent and the "Never" task would overwrite the server's
  // copy.
  PyFtpOptions o;
  o.tls = PyFtpOptions::Tls::Explicit;
  o.noCloseNotify = true;
  PyFtpServer srv(o);
  std::filesystem::create_directories(srv.Root() + "/d");
  WriteFile(srv.Root() + "/d/kept.txt", "the server's own");
  BrantideRunner b;
  InstallCertFiles(b);
  b.SourceFile("kept.txt", "local version", kNoon);
  b.SourceFile("new.txt", "new", kNoon);
  TCopySettings never = b.Task("Never", "127.0.0.1", srv.Port(), srv.User(), srv.Password(), "d");
  never.SFiles = {"*.txt"};
  never.FtpPar.SecureMode = 2;
  // 2 means never overwrite; the 1 given to the other task means overwrite only with a newer file.
  never.OvWrMode = 2;
  TCopySettings newer = b.Task("Newer", "127.0.0.1", srv.Port(), srv.User(), srv.Password(), "d");
  newer.SFiles = {"*.txt"};
  newer.FtpPar.SecureMode = 2;
  newer.OvWrMode = 1;
  b.WriteTasks({never, newer});

  // The order of the two runs matters: this one puts new.txt on the server, and the "Newer" run
  // counts on finding it there.
  ProcessResult r = b.Run({"Never"});
  ASSERT_EQ(r.exitCode, 0) << r.Describe() << srv.Output();
  EXPECT_EQ(ReadFile(srv.Root() + "/d/kept.txt"), "the server's own");
  EXPECT_EQ(ReadFile(srv.Root() + "/d/new.txt"), "new");
  EXPECT_THAT(r.out, HasSubstr("=> 1 File(s) copied"));
  // The server's kept.txt is newer, new.txt carries the local time now:
  // nothing to do.
  r = b.Run({"Newer"});
  // A run that copies nothing ends with 1, even though no upload failed.
  EXPECT_EQ(r.exitCode, 1) << r.Describe();
  EXPECT_THAT(r.out, HasSubstr("=> 0 File(s) copied"));
  EXPECT_EQ(ReadFile(srv.Root() + "/d/kept.txt"), "the server's own");
}

// ---- 421 in the middle of a run -------------------------------------------------

TEST(Brantide421Test, WorkGoesOnInTheRightDirectoryAfterTheServerClosesWith421) {
  PyFtpOptions o;
  o.dropOnCommand = "CWD /base";  // the way back to the base after the subfolder
  o.dropReply = "421 Too busy, closing control connection.";
  PyFtpServer srv(o);
  BrantideRunner b;
  b.SourceFile("sub/a.txt", "a", kNoon);
  b.SourceFile("b.txt", "b", kNoon);
  TCopySettings t = b.Task("T421", "127.0.0.1", srv.Port(), srv.User(), srv.Password(), "base");
  // The file in the subfolder has to come first. Only then does b.txt need the change back to
  // /base, which is the command the server answers with 421 before it closes.
  t.SFiles = {"sub/a.txt", "b.txt"};
  b.WriteTasks({t});

  const ProcessResult r = b.Run({"T421"});
  ASSERT_EQ(r.exitCode, 0) << r.Describe() << srv.Output();
  EXPECT_THAT(r.out, HasSubstr("=> 2 File(s) copied"));
  EXPECT_EQ(ReadFile(srv.Root() + "/base/sub/a.txt"), "a");
  EXPECT_EQ(ReadFile(srv.Root() + "/base/b.txt"), "b");
  // Catches a client that carries on in the subfolder it was in before the connection was lost.
  EXPECT_FALSE(PathExists(srv.Root() + "/base/sub/b.txt"));
  // Proves that the drop took place. With a single connection the other checks could pass without
  // any 421.
  EXPECT_GE(srv.Connections(), 2);
}

// ---- login directories ----------------------------------------------------------

TEST(BrantideLoginDirTest, PrefixOfTheLoginDirectoryAndTwoServersInOneRun) {
  if (auto why = ProftpdServer::SkipReason(); !why.empty()) GTEST_SKIP() << why;
  ProftpdOptions o;
  // Without chroot the server shows real paths, so the login directory is "<root>/ftp" and not
  // "/". Both path checks below depend on that.
  o.chroot = false;
  o.homeSubdir = "ftp";
  ProftpdServer proftpd(o);  // logs in to <root>/ftp
  PyFtpServer pyftpd;        // logs in to "/"
  BrantideRunner b;
  b.SourceFile("one.txt", "one", kNoon);
  // "<root>/ftpdata/x" lies beside the login directory "<root>/ftp", not in it.
  const std::string beside = proftpd.Root() + "/ftpdata/x";
  TCopySettings first =
      b.Task("First", "127.0.0.1", proftpd.Port(), proftpd.User(), proftpd.Password(), beside);
  first.SFiles = {"one.txt"};
  // An absolute path that begins with the other server's login directory.
  TCopySettings second = b.Task("Second", "127.0.0.1", pyftpd.Port(), pyftpd.User(),
                                pyftpd.Password(), proftpd.LoginDir() + "/in");
  second.SFiles = {"one.txt"};
  b.WriteTasks({first, second});

  // "First" has to run before "Second", so that the first server's login directory is already
  // known when the second path, which begins with it, is handled.
  const ProcessResult r = b.Run({"First", "Second"});
  ASSERT_EQ(r.exitCode, 0) << r.Describe() << proftpd.Output();
  EXPECT_EQ(ReadFile(beside + "/one.txt"), "one");
  // Comparing plain text would take "<root>/ftp" for a parent of "<root>/ftpdata/x", leave
  // "data/x" and store the file below ftp/data. A prefix counts only where it ends at a slash.
  EXPECT_FALSE(PathExists(proftpd.Root() + "/ftp/data"));
  // The whole path must exist below the second server's root. Had the first server's login
  // directory still been in force, the path would have shrunk to "in".
  EXPECT_EQ(ReadFile(pyftpd.Root() + proftpd.LoginDir() + "/in/one.txt"), "one");
}

// ---- IPv6 and IPv4 ----------------------------------------------------------------

// Whether this machine's resolver gives "localhost" an IPv6 address (its
// /etc/hosts decides; some containers name only 127.0.0.1).
bool LocalhostHasIpv6() {
  addrinfo hints{};
  // Restricts the lookup to IPv6, so a name that has only an IPv4 address makes getaddrinfo fail.
  hints.ai_family = AF_INET6;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  // The port is only an argument of the lookup; no connection is made. A failed call leaves no
  // list to free.
  if (getaddrinfo("localhost", "21", &hints, &list) != 0) return false;
  freeaddrinfo(list);
  return true;
}

TEST(BrantideAddressFamilyTest, HostsReachTheServerByWhateverAddressItListensOn) {
  // The server listens on one address family per case. "localhost" may resolve to both, so the
  // client has to go on to the next address when the first does not answer. The literal "::1"
  // leaves no other address to try, so it must fail against the IPv4 server. The second row's
  // expectation is worked out on the machine running the test.
  const struct {
    bool serverIpv6;
    const char* host;
    bool reached;
  } cases[] = {{true, "::1", true},
               {true, "localhost", LocalhostHasIpv6()},
               {false, "localhost", true},
               {false, "127.0.0.1", true},
               {false, "::1", false}};
  for (const auto& c : cases) {
    PyFtpOptions o;
    o.ipv6 = c.serverIpv6;
    // A fresh server and runner for each case, so a file stored in an earlier round cannot satisfy
    // the check of a later one.
    PyFtpServer srv(o);
    BrantideRunner b;
    b.SourceFile("f.txt", "family", kNoon);
    TCopySettings t = b.Task("Fam", c.host, srv.Port(), srv.User(), srv.Password(), "in");
    t.SFiles = {"f.txt"};
    b.WriteTasks({t});
    const ProcessResult r = b.Run({"Fam"});
    const std::string what = std::string(c.host) + (c.serverIpv6 ? " to [::1]" : " to 127.0.0.1");
    if (c.reached) {
      EXPECT_EQ(r.exitCode, 0) << what << "\n" << r.Describe();
      EXPECT_EQ(ReadFile(srv.Root() + "/in/f.txt"), "family") << what;
    } else {
      // An unreachable host must fail the run, not just leave the file out.
      EXPECT_EQ(r.exitCode, 1) << what << "\n" << r.Describe();
      EXPECT_FALSE(PathExists(srv.Root() + "/in/f.txt")) << what;
    }
  }
}

}  // namespace
}  // namespace tessary::test
