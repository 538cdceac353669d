// TExtFtp against vsftpd: a server with LIST only, MDTM for reading and
// setting times (in UTC), TLS with session reuse, and a login directory that
// is not "/" when the session is not locked into it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <sstream>
#include <string>

#include "environment/DateTime.h"
#include "ftp/ExtFtp.h"
#include "ftp/ExtFtpTestSupport.h"
#include "support/FtpServers.h"
#include "support/TempDir.h"
#include "support/TestCerts.h"

namespace tessary {
namespace {

using test::DiskMTime;
using test::Parts;
using test::VsftpdOptions;
using test::VsftpdServer;

// Encodes the fields as they stand, with no zone conversion and zero milliseconds; a caller
// decides whether the value counts as local or as UTC.
double Local(int y, int mo, int d, int h, int mi, int s) {
  return FtpTimeToDateTime(FtpTime{y, mo, d, h, mi, s, 0});
}

// Goes through UTC because the disk keeps Unix seconds. The result depends on the process time
// zone, which the fixture's zone_ member sets.
std::time_t UnixOfLocal(double local) {
  return test::UnixOfUtc(LocalToUtcDateTime(local));
}

using test::BaseName;
using test::DirName;

// Members are destroyed in reverse order, so the client goes first, while its server still exists,
// and the time zone is put back last. Each test calls Start itself, since the server options
// differ.
class ExtFtpVsftpdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from this function and the test body does not run. A derived SetUp
    // continues after this call, so it has to look at IsSkipped() itself.
    if (std::string why = VsftpdServer::SkipReason(); !why.empty()) GTEST_SKIP() << why;
  }
  // Connects a client (with TLS files when `tls`) to a new server.
  void Start(VsftpdOptions o = {}, bool tls = false, int secureMode = 0) {
    // A failed assertion in here leaves Start but not the test that called it. A failed connection
    // therefore shows the client's error and the server's log first, and later checks may fail
    // too.
    server = std::make_unique<VsftpdServer>(o);
    if (tls) {
      const test::TestCerts& c = test::GetTestCerts();
      ftp = std::make_unique<TExtFtp>(DirName(c.caCert), BaseName(c.caCert), BaseName(c.clientCert),
                                      BaseName(c.clientKey), "");
    } else {
      ftp = std::make_unique<TExtFtp>();
    }
    test::PointAt(*ftp, *server);
    ftp->SetSecureTransfer(secureMode);
    ASSERT_TRUE(ftp->DoConnect(1, false)) << ftp->IndyError() << "\n" << server->Log();
  }
  std::string Disk(const std::string& name) const { return server->Root() + "/" + name; }
  // Flush returns 0 on success. The stream holds the content as it is, and the client's error text
  // explains any other result.
  void Put(const std::string& name, const std::string& content) {
    std::istringstream in(content);
    ASSERT_EQ(ftp->Flush(in, name, false), 0u) << ftp->IndyError();
  }

  test::SummerTimeZone zone_;
  std::unique_ptr<VsftpdServer> server;
  std::unique_ptr<TExtFtp> ftp;
};

TEST_F(ExtFtpVsftpdTest, TimeStampsGoThroughMdtmInUtc) {
  Start();
  Put("t.txt", "time");
  // One date in July and one in January: where summer time applies, they have different UTC
  // offsets, so a conversion with one fixed offset would fail for one of them.
  const double cases[] = {Local(2024, 7, 1, 14, 0, 0), Local(2024, 1, 15, 10, 30, 5)};
  for (double local : cases) {
    SCOPED_TRACE(std::to_string(local));
    ASSERT_TRUE(ftp->SetTimeStamp("t.txt", local, false)) << ftp->IndyError();
    EXPECT_EQ(DiskMTime(Disk("t.txt")), UnixOfLocal(local));
    // Marks the listing as out of date before GetFileList, so that the checks below do not rest on
    // times from before SetTimeStamp.
    ftp->SetValidDirectoryListing(false);
    ASSERT_TRUE(ftp->GetFileList());
    EXPECT_EQ(Parts(ftp->GetTimeStamp("t.txt", false)), Parts(local));
    EXPECT_EQ(Parts(ftp->GetTimeStamp("t.txt", true)), Parts(LocalToUtcDateTime(local)));
    // With a tolerance of 2 seconds, equal times give 2. A comparison time 2.001 seconds later
    // lies just outside and gives 1; dividing by 86400 turns seconds into the day fractions of a
    // date value.
    EXPECT_EQ(ftp->CheckTimeStamp("t.txt", local, 2, false), 2);
    EXPECT_EQ(ftp->CheckTimeStamp("t.txt", local + 2.001 / 86400, 2, false), 1);
  }
  // The same encoder is used, but the flag `true` below makes the client take the fields as UTC,
  // so 03:04:05 must reach the disk unshifted.
  double utc = Local(2024, 8, 2, 3, 4, 5);
  ASSERT_TRUE(ftp->SetTimeStamp("t.txt", utc, true)) << ftp->IndyError();
  EXPECT_EQ(DiskMTime(Disk("t.txt")), test::UnixOfUtc(utc));
}

TEST_F(ExtFtpVsftpdTest, TimeOffsetAppliesWithoutMlsd) {
  Start();
  Put("t.txt", "x");
  test::TempDir local;
  std::string src = local.Write("src.txt", "s");
  const std::time_t mtime = 1704110400;  // 2024-01-01 12:00:00 UTC
  test::SetFileTime(src, mtime);
  // The offset is in minutes: 60 must move the time on the server 3600 seconds past that of the
  // source file.
  ftp->SetTimeOffset(60);
  ASSERT_TRUE(ftp->SetTimeStampFromFile(src, "t.txt", true)) << ftp->IndyError();
  EXPECT_EQ(DiskMTime(Disk("t.txt")), mtime + 3600);
}

TEST_F(ExtFtpVsftpdTest, ALinkToADirectoryIsListedAsAFile) {
  Start();
  test::MakeDirs(Disk("real"));
  // The target is relative, so it resolves beside the link whatever directory the server shows as
  // its root.
  ASSERT_EQ(::symlink("real", Disk("link").c_str()), 0);
  test::WriteAt(Disk("plain.txt"), "p");
  ASSERT_TRUE(ftp->GetFileList()) << ftp->IndyError();
  EXPECT_GE(ftp->FileList().IndexOf("link"), 0);
  EXPECT_GE(ftp->FileList().IndexOf("plain.txt"), 0);
  EXPECT_EQ(ftp->FileList().IndexOf("real"), -1);
  TDirectoryList dirs;
  ASSERT_TRUE(ftp->GetDirList(&dirs));
  ASSERT_EQ(dirs.Count(), 1);
  EXPECT_EQ(dirs.Strings(0), "real");
}

// The mode goes to SetSecureTransfer through Start. The cases below pair explicit TLS with modes 1
// and 2, and implicit TLS with mode 3.
struct VsftpdTlsCase {
  VsftpdOptions::Tls tls;
  bool required;
  int mode;
};

// The base fixture already derives from testing::Test, so the parameter comes from
// WithParamInterface; TestWithParam would bring in a second Test base.
class ExtFtpVsftpdTls : public ExtFtpVsftpdTest,
                        public ::testing::WithParamInterface<VsftpdTlsCase> {};

TEST_P(ExtFtpVsftpdTls, UploadsOverTls) {
  VsftpdOptions o;
  o.tls = GetParam().tls;
  o.tlsRequired = GetParam().required;
  Start(o, true, GetParam().mode);
  EXPECT_TRUE(ftp->UsingSFTP());
  // The client reports the certificate the server presented, so a match shows that the session
  // really ran over TLS with this server.
  EXPECT_EQ(ftp->Fingerprint(), test::GetTestCerts().sha256FingerprintServer);
  const std::string data = test::RandomBytes(256 * 1024, 5);
  std::istringstream in(data);
  ASSERT_EQ(ftp->Flush(in, "tls.bin", false), 0u) << ftp->IndyError();
  // Comparing inside EXPECT_TRUE keeps 256 KiB of binary data out of a failure message.
  EXPECT_TRUE(test::ReadFile(Disk("tls.bin")) == data);
  std::stringstream back;
  ASSERT_EQ(ftp->Fill("tls.bin", back), 0u) << ftp->IndyError();
  EXPECT_TRUE(back.str() == data);
}

INSTANTIATE_TEST_SUITE_P(Modes, ExtFtpVsftpdTls,
                         ::testing::Values(VsftpdTlsCase{VsftpdOptions::Tls::Explicit, false, 1},
                                           VsftpdTlsCase{VsftpdOptions::Tls::Explicit, true, 2},
                                           VsftpdTlsCase{VsftpdOptions::Tls::Implicit, false, 3}));

// Sets up server and client by hand, because Start asserts that the connection succeeds. The empty
// command log shows that neither the user name nor the password went out unencrypted.
TEST_F(ExtFtpVsftpdTest, RequiredTlsWithoutCertificateFilesSendsNothing) {
  VsftpdOptions o;
  o.tls = VsftpdOptions::Tls::Explicit;
  server = std::make_unique<VsftpdServer>(o);
  TExtFtp plain;
  test::PointAt(plain, *server);
  plain.SetSecureTransfer(2);
  EXPECT_FALSE(plain.DoConnect(2, false));
  EXPECT_TRUE(server->Commands().empty());
}

// Without the chroot the login directory is the server's real path.
class ExtFtpVsftpdHome : public ExtFtpVsftpdTest {
 protected:
  void SetUp() override {
    ExtFtpVsftpdTest::SetUp();
    // Without this return a skipped test would still try to start a server.
    if (IsSkipped()) return;
    VsftpdOptions o;
    o.extraConfig = {"chroot_local_user=NO"};
    Start(o);
    // The tests of this fixture build absolute paths from RemoteDir and check them on disk below
    // Root, so both must name the same directory.
    ASSERT_EQ(ftp->RemoteDir(), server->Root());
  }
};

TEST_F(ExtFtpVsftpdHome, ForceDirBelowTheLoginDirectory) {
  const std::string home = ftp->RemoteDir();
  ASSERT_TRUE(ftp->ForceDir(home + "/new/deeper")) << ftp->IndyError();
  EXPECT_TRUE(test::IsDir(Disk("new/deeper")));
  EXPECT_EQ(ftp->CurrentDir(), home + "/new/deeper");
  EXPECT_EQ(ftp->DirLevels(), 0);  // an absolute path
  // The case change never touches the login directory's own spelling.
  ftp->SetCaseMode(tcUpper);
  // Upper case applies to the part below the login directory: home + "/Made/Here" becomes home +
  // "/MADE/HERE".
  ASSERT_TRUE(ftp->ForceDir(home + "/Made/Here")) << ftp->IndyError();
  EXPECT_TRUE(test::IsDir(Disk("MADE/HERE")));
  EXPECT_TRUE(ftp->ChangeToDir(home + "/made"));
  EXPECT_EQ(ftp->GetCurrentDir(), home + "/MADE");
}

}  // namespace
}  // namespace tessary
