// The FTP client component against pure-ftpd: MLSD and LIST, times set with
// MFMT (whose reply carries no time) and read back with MDTM, plain and with
// explicit TLS.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <sstream>

#include "environment/DateTime.h"
#include "ftp/FtpClient.h"
#include "support/FtpServers.h"
#include "support/TempDir.h"
#include "support/TestCerts.h"

namespace tessary {
namespace {

using test::PureFtpdOptions;
using test::PureFtpdServer;
using test::RandomBytes;
using test::ReadFile;

struct PureftpdCase {
  const char* name;
  PureFtpdOptions::Tls tls;
  bool tlsRequired;
  // Empty means no cap. The test looks at the first character to tell which version to expect in
  // the log, so this must not be null.
  const char* tlsMax;
  bool passive;
};

void PrintTo(const PureftpdCase& c, std::ostream* os) {
  *os << c.name;
}

class FtpPureftpdTest : public ::testing::TestWithParam<PureftpdCase> {
 protected:
  // A skip raised in SetUp keeps the test body from running, so no server is started where one
  // cannot be used.
  void SetUp() override {
    if (auto why = PureFtpdServer::SkipReason(); !why.empty()) GTEST_SKIP() << why;
  }
};

// Must run before Connect. TLS is left alone, so callers that want it set the mode and the root
// file themselves.
void Configure(FtpClient& c, const PureFtpdServer& srv) {
  c.Host = srv.Host();
  c.Port = static_cast<std::uint16_t>(srv.Port());
  c.Username = srv.User();
  c.Password = srv.Password();
  c.ReadTimeout = 10000;
  c.ConnectTimeout = 10000;
}

// Takes the first exact, case-sensitive match and returns a copy, so the result does not depend on
// the listing staying unchanged.
std::optional<FtpListItem> Find(const FtpListing& items, const std::string& name) {
  auto it = std::find_if(items.begin(), items.end(), [&](auto& e) { return e.FileName == name; });
  if (it == items.end()) return std::nullopt;
  return *it;
}

TEST_P(FtpPureftpdTest, UploadsListingsAndTimes) {
  const PureftpdCase& tc = GetParam();
  const bool tls = tc.tls != PureFtpdOptions::Tls::None;
  PureFtpdOptions o;
  o.tls = tc.tls;
  o.tlsRequired = tc.tlsRequired;
  o.tlsMax = tc.tlsMax;
  PureFtpdServer srv(o);
  FtpClient c;
  Configure(c, srv);
  c.Passive = tc.passive;
  if (tls) {
    c.UseTLS = utUseRequireTLS;
    c.DataPortProtection = ftpdpsPrivate;
    c.TLS.RootCertFile = test::GetTestCerts().caCert;
  }
  c.Connect();
  // Despite its name, UsingSFTP is expected to be true exactly in the modes that use TLS.
  EXPECT_EQ(c.UsingSFTP(), tls);
  EXPECT_TRUE(c.CanUseMLS());
  EXPECT_TRUE(c.IsExtSupported("MFMT"));

  // An empty file, a single byte, just over 64 KiB and just over 3 MiB. The index becomes the file
  // name: p2.bin (65543 bytes) is used for the time checks and p3.bin for the download.
  const std::size_t sizes[] = {0, 1, 65536 + 7, 3 * 1024 * 1024 + 5};
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    const std::string name = "p" + std::to_string(i) + ".bin";
    const std::string content = RandomBytes(sizes[i], static_cast<unsigned>(40 + i));
    std::istringstream in(content);
    c.Put(in, name);
    // The server's disk is read as soon as Put returns, so Put may not return before the whole
    // file is stored.
    ASSERT_EQ(ReadFile(srv.Root() + "/" + name), content) << name << "\n" << srv.Log();
  }
  c.MakeDir("folder");

  // MFMT takes UTC; pure-ftpd answers "213 UTIME OK", so the time is read
  // back separately, from MDTM, the disk and the listing.
  TDateTime stamp = 0;
  ASSERT_TRUE(TryEncodeDateTime({2021, 3, 4, 5, 6, 7, 0}, stamp));
  c.SetModTimeGMT("p2.bin", stamp);
  EXPECT_EQ(c.LastCmdResult().code, 213);
  timespec expected{};
  ASSERT_TRUE(UtcDateTimeToUnix(stamp, expected));
  struct stat st {};
  ASSERT_EQ(::stat((srv.Root() + "/p2.bin").c_str(), &st), 0);
  // Checking the disk in Unix seconds shows that the server stored the right moment, independently
  // of how the client reads times back.
  EXPECT_EQ(st.st_mtime, expected.tv_sec);
  EXPECT_EQ(c.SendCmd("MDTM p2.bin", {213}), 213);
  EXPECT_EQ(c.LastCmdResult().FirstLine(), "20210304050607");

  // MLSD gives the exact UTC time, LIST the same entries with the date only
  // (the file is more than half a year old).
  for (bool mlsd : {true, false}) {
    SCOPED_TRACE(mlsd ? "MLSD" : "LIST");
    // Switched on the open connection, so both formats list the same files in one session.
    c.UseMLIS = mlsd;
    c.List();
    const auto& items = c.DirectoryListing();
    // The four files and the folder; "." and ".." must not show up as items.
    EXPECT_EQ(items.size(), std::size(sizes) + 1);
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
      const std::optional<FtpListItem> file = Find(items, "p" + std::to_string(i) + ".bin");
      ASSERT_TRUE(file) << i;
      EXPECT_EQ(file->ItemType, FtpItemType::File);
      EXPECT_EQ(file->Size, static_cast<std::int64_t>(sizes[i]));
    }
    const std::optional<FtpListItem> folder = Find(items, "folder");
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->ItemType, FtpItemType::Directory);
    const std::optional<FtpListItem> stamped = Find(items, "p2.bin");
    ASSERT_TRUE(stamped);
    if (mlsd) {
      // TDateTime counts in days, so 0.5 / 86400 is half a second.
      EXPECT_NEAR(stamped->ModifiedDateGMT, stamp, 0.5 / 86400);  // to the second
    } else {
      // With the date alone the time of day is lost: 05:06:07 is about 0.21 of a day after
      // midnight, so a tolerance of one day is needed.
      EXPECT_NEAR(stamped->ModifiedDateGMT, stamp, 1.0);
    }
  }

  std::ostringstream back;
  c.Get("p3.bin", back);
  EXPECT_EQ(back.str(), ReadFile(srv.Root() + "/p3.bin"));
  c.Disconnect();

  // The log can lag behind the replies. QUIT is the last command, so once it is logged the earlier
  // ones can be counted.
  ASSERT_TRUE(srv.WaitForLog("Command [quit]")) << srv.Log();
  const auto commands = srv.Commands();
  EXPECT_NE(std::find(commands.begin(), commands.end(), "MFMT 20210304050607 p2.bin"),
            commands.end())
      << srv.Log();
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "AUTH TLS"), tls ? 1 : 0);
  // Transfers, listings and time changes all ran over one control connection; a silent reconnect
  // would raise this count.
  EXPECT_EQ(srv.Connections(), 1);
  if (tls) {
    const std::string version = *tc.tlsMax ? "1.2" : "1.3";
    EXPECT_NE(srv.Log().find("TLS: Enabled TLSv" + version), std::string::npos) << srv.Log();
  }
}

// In the Explicit mode the server merely offers TLS, in the Required modes it insists on it; the
// client demands it in both. The names become part of the test names, so they must be unique and
// free of blanks and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Modes, FtpPureftpdTest,
    ::testing::Values(
        PureftpdCase{"Plain", PureFtpdOptions::Tls::None, false, "", true},
        PureftpdCase{"PlainActive", PureFtpdOptions::Tls::None, false, "", false},
        PureftpdCase{"ExplicitTls13", PureFtpdOptions::Tls::Explicit, false, "", true},
        PureftpdCase{"RequiredTls13", PureFtpdOptions::Tls::Explicit, true, "", true},
        PureftpdCase{"RequiredTls12", PureFtpdOptions::Tls::Explicit, true, "1.2", true}),
    [](const auto& info) { return std::string(info.param.name); });

// With TLS required, a client that does not ask for it gets no login.
TEST(FtpPureftpd, RequiredTlsRefusesAPlainLogin) {
  if (auto why = PureFtpdServer::SkipReason(); !why.empty()) GTEST_SKIP() << why;
  PureFtpdOptions o;
  o.tls = PureFtpdOptions::Tls::Explicit;
  o.tlsRequired = true;
  PureFtpdServer srv(o);
  FtpClient c;
  Configure(c, srv);
  EXPECT_THROW(c.Connect(), FtpServiceClosing);  // 421 after USER
  EXPECT_FALSE(c.Connected());
  ASSERT_TRUE(srv.WaitForLog("Please reconnect using TLS")) << srv.Log();
  // USER is the only command the server saw, so the password was never sent in clear.
  EXPECT_EQ(srv.Commands(), std::vector<std::string>{"USER tessaryftp"}) << srv.Log();
}


// pure-ftpd cuts a listing of more entries than its limit and says so in
// the 226 reply, for MLSD and LIST alike; "LIST -a" shows dot files and "."
// and "..", so it is kept for the connection.
TEST(FtpPureftpd, ACutListingIsMarked) {
  if (auto why = PureFtpdServer::SkipReason(); !why.empty()) GTEST_SKIP() << why;
  PureFtpdOptions o;
  // The 25 files created below exceed this limit by five.
  o.listLimit = 20;
  PureFtpdServer srv(o);
  for (int i = 0; i < 25; ++i) {
    test::WriteFile(srv.Root() + "/f" + std::to_string(100 + i) + ".txt", "x");
  }
  for (bool mlsd : {true, false}) {
    SCOPED_TRACE(mlsd ? "MLSD" : "LIST");
    // A new client for each format, because the choice of "LIST -a" lasts as long as the
    // connection.
    FtpClient c;
    Configure(c, srv);
    c.UseMLIS = mlsd;
    c.Connect();
    c.List();
    EXPECT_TRUE(c.ListingCut());
    EXPECT_LT(c.DirectoryListing().size(), 25u);
    // Removes f100 to f114. The ten files left are under the limit of 20, so the next listing must
    // clear the mark set by the previous one.
    for (int i = 0; i < 15; ++i) ::unlink((srv.Root() + "/f" + std::to_string(100 + i) + ".txt").c_str());
    c.List();
    EXPECT_FALSE(c.ListingCut());
    test::WriteFile(srv.Root() + "/.dot", "d");
    c.List();
    EXPECT_TRUE(Find(c.DirectoryListing(), ".dot"));
    c.Disconnect();
    // Brings back the 25 files so that the LIST round starts from the same folder as the MLSD
    // round.
    for (int i = 0; i < 15; ++i) {
      test::WriteFile(srv.Root() + "/f" + std::to_string(100 + i) + ".txt", "x");
    }
    ::unlink((srv.Root() + "/.dot").c_str());
  }
  // The log lags behind the replies.
  std::vector<std::string> commands;
  // Waits up to 100 times 0.1 s, about ten seconds, for the QUIT of both clients. If they do not
  // appear, the checks below run on what was logged by then.
  for (int i = 0; i < 100; ++i) {
    commands = srv.Commands();
    if (std::count(commands.begin(), commands.end(), "QUIT") == 2) break;
    ::usleep(100000);
  }
  // One for each of the three List calls in the LIST round; the MLSD round adds none. No plain
  // "LIST" may appear, so the client must use "-a" from its first listing on.
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "LIST -a"), 3) << srv.Log();
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "LIST"), 0) << srv.Log();
}

}  // namespace
}  // namespace tessary
