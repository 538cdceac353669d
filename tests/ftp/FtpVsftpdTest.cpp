// The FTP client component against vsftpd: LIST only, times set with
// "MDTM time name", and FTPS that insists on TLS session reuse for every
// data connection.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <sstream>

#include "environment/DateTime.h"
#include "ftp/FtpClient.h"
#include "support/FtpServers.h"
#include "support/TempDir.h"
#include "support/TestCerts.h"

namespace tessary {
namespace {

using test::RandomBytes;
using test::ReadFile;
using test::VsftpdOptions;
using test::VsftpdServer;

// Sets only address, login and time-outs. Transfer mode and TLS stay as the client has them, so a
// test has to set those itself between this call and Connect.
void Configure(FtpClient& c, const VsftpdServer& srv) {
  c.Host = srv.Host();
  c.Port = static_cast<std::uint16_t>(srv.Port());
  c.Username = srv.User();
  c.Password = srv.Password();
  c.ReadTimeout = 10000;
  c.ConnectTimeout = 10000;
}

struct VsftpdCase {
  const char* name;
  VsftpdOptions::Tls tls;
  const char* tlsMax;
  bool passive;
};

// GoogleTest finds this overload through the argument's namespace and prints the case name in
// failure messages instead of the struct's raw bytes.
void PrintTo(const VsftpdCase& c, std::ostream* os) {
  *os << c.name;
}

class FtpVsftpdTest : public ::testing::TestWithParam<VsftpdCase> {
 protected:
  // GTEST_SKIP in SetUp keeps the test body from running. In a plain helper function it would
  // merely return from that helper.
  void SetUp() override {
    if (auto why = VsftpdServer::SkipReason(); !why.empty()) GTEST_SKIP() << why;
  }
};

TEST_P(FtpVsftpdTest, ThirtyUploadsListingAndTimes) {
  const VsftpdCase& tc = GetParam();
  VsftpdOptions o;
  o.tls = tc.tls;
  o.tlsMax = tc.tlsMax;
  // Clear-text logins have to be allowed for the two plain cases, so the demand for TLS follows
  // the mode.
  o.tlsRequired = tc.tls != VsftpdOptions::Tls::None;
  VsftpdServer srv(o);
  FtpClient c;
  Configure(c, srv);
  c.Passive = tc.passive;
  if (tc.tls != VsftpdOptions::Tls::None) {
    // Both sides must agree on the mode: with implicit TLS the handshake comes before the
    // greeting, with explicit TLS the client asks for it on a clear connection.
    c.UseTLS = tc.tls == VsftpdOptions::Tls::Implicit ? utUseImplicitTLS : utUseRequireTLS;
    c.DataPortProtection = ftpdpsPrivate;
    c.TLS.RootCertFile = test::GetTestCerts().caCert;
  }
  c.Connect();
  // Despite its name, UsingSFTP is expected to be true for FTP over TLS, and false for the plain
  // cases.
  EXPECT_EQ(c.UsingSFTP(), tc.tls != VsftpdOptions::Tls::None);
  EXPECT_FALSE(c.CanUseMLS());
  EXPECT_EQ(c.ServerDesc(), "Tessary test vsftpd ready.");  // the greeting text, no code

  for (int i = 0; i < 30; ++i) {
    // File 0 is empty, file 1 has 41984 + 211 = 42195 bytes and file 29 has 1223655. The odd 211
    // keeps the other sizes off multiples of 1024.
    const std::size_t size = i == 0 ? 0 : static_cast<std::size_t>(i) * 41 * 1024 + i * 211;
    const std::string content = RandomBytes(size, static_cast<unsigned>(100 + i));
    const std::string name = "v" + std::to_string(i) + ".bin";
    std::istringstream in(content);
    c.Put(in, name);
    // Compared as soon as Put returns, so the file must be complete on the server by then. The
    // ASSERT stops at the first bad file, with the server's log.
    ASSERT_EQ(ReadFile(srv.Root() + "/" + name), content) << name << "\n" << srv.Log();
  }

  // vsftpd takes "MDTM time name" and reads the time as UTC.
  TDateTime stamp = 0;
  ASSERT_TRUE(TryEncodeDateTime({2022, 2, 3, 4, 5, 6, 0}, stamp));
  c.SetModTimeGMT("v1.bin", stamp);
  struct stat st {};
  ASSERT_EQ(stat((srv.Root() + "/v1.bin").c_str(), &st), 0);
  timespec expected{};
  ASSERT_TRUE(UtcDateTimeToUnix(stamp, expected));
  EXPECT_EQ(st.st_mtime, expected.tv_sec);

  c.MakeDir("folder");
  c.List();
  const auto& items = c.DirectoryListing();
  // Thirty files and the folder; entries for "." and ".." would raise the count.
  EXPECT_EQ(items.size(), 31u);
  auto file =
      std::find_if(items.begin(), items.end(), [](auto& e) { return e.FileName == "v1.bin"; });
  ASSERT_NE(file, items.end());
  EXPECT_EQ(file->Size, 1 * 41 * 1024 + 211);
  EXPECT_EQ(file->ItemType, FtpItemType::File);
  // The unit is days: a listing that drops 04:05:06 is off by about 0.17.
  EXPECT_NEAR(file->ModifiedDate, stamp, 1.0);  // LIST gives the date only for old files
  auto dir =
      std::find_if(items.begin(), items.end(), [](auto& e) { return e.FileName == "folder"; });
  ASSERT_NE(dir, items.end());
  EXPECT_EQ(dir->ItemType, FtpItemType::Directory);

  std::ostringstream back;
  c.Get("v29.bin", back);
  EXPECT_EQ(back.str(), ReadFile(srv.Root() + "/v29.bin"));
  c.Disconnect();
}

INSTANTIATE_TEST_SUITE_P(
    Modes, FtpVsftpdTest,
    ::testing::Values(VsftpdCase{"Plain", VsftpdOptions::Tls::None, "", true},
                      VsftpdCase{"PlainActive", VsftpdOptions::Tls::None, "", false},
                      VsftpdCase{"RequiredTls13", VsftpdOptions::Tls::Explicit, "", true},
                      VsftpdCase{"RequiredTls12", VsftpdOptions::Tls::Explicit, "1.2", true},
                      VsftpdCase{"RequiredTls13Active", VsftpdOptions::Tls::Explicit, "", false},
                      VsftpdCase{"ImplicitTls13", VsftpdOptions::Tls::Implicit, "", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FtpVsftpd, AbortedUploadIsNotTakenForAWholeFile) {
  if (auto why = VsftpdServer::SkipReason(); !why.empty()) GTEST_SKIP() << why;
  for (bool tls : {false, true}) {
    VsftpdOptions o;
    if (tls) o.tls = VsftpdOptions::Tls::Explicit;
    VsftpdServer srv(o);
    FtpClient c;
    Configure(c, srv);
    if (tls) {
      c.UseTLS = utUseRequireTLS;
      c.DataPortProtection = ftpdpsPrivate;
      c.TLS.RootCertFile = test::GetTestCerts().caCert;
    }
    c.Connect();
    // Aborts at the first progress report, when much of the 16 MiB is still to be sent.
    c.OnWork = [&](std::int64_t) { c.Abort(); };
    const std::string content = RandomBytes(16 * 1024 * 1024, 9);
    std::istringstream in(content);
    EXPECT_THROW(c.Put(in, "cut.bin"), FtpAborted);
    // Reply codes from 400 up mean failure: the server itself must not have confirmed the cut
    // upload.
    EXPECT_GE(c.LastCmdResult().code, 400) << "tls " << tls << "\n" << srv.Log();
    EXPECT_LT(ReadFile(srv.Root() + "/cut.bin").size(), content.size());
    // The connection carries on.
    c.OnWork = nullptr;
    // With the callback still set, this upload would be aborted too. Its success shows that no
    // reply to the cut transfer is left over to be mistaken for the answer to a later command.
    std::istringstream whole("whole");
    c.Put(whole, "next.txt");
    EXPECT_EQ(ReadFile(srv.Root() + "/next.txt"), "whole");
  }
}

}  // namespace
}  // namespace tessary
