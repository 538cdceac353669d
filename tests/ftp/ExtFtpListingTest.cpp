// TExtFtp listings, sizes and time stamps against real servers. Time tests
// run in a zone with summer time and compare with the file times on the
// server's disk, so that a mix-up of local time and UTC shows.

#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "environment/FileUtils.h"
#include "environment/DateTime.h"
#include "ftp/ExtFtp.h"
#include "ftp/ExtFtpTestSupport.h"
#include "settings/CopySettings.h"
#include "support/FtpServers.h"
#include "support/TempDir.h"

namespace tessary {
namespace {

using test::CountPrefix;
using test::DiskMTime;
using test::PyFtpOptions;
using test::PyFtpServer;

class Connected {
 public:
  explicit Connected(PyFtpOptions o = {}) : server(o) {
    test::PointAt(ftp, server);
    connected = ftp.DoConnect(1, false);
  }
  std::string Disk(const std::string& name) const { return server.Root() + "/" + name; }
  void Put(const std::string& name, const std::string& content) {
    std::istringstream in(content);
    ASSERT_EQ(ftp.Flush(in, name, false), 0u) << ftp.IndyError();
  }
  // A fresh listing of the current directory.
  void Relist() {
    ftp.SetValidDirectoryListing(false);
    ASSERT_TRUE(ftp.GetFileList()) << ftp.IndyError();
  }

  PyFtpServer server;
  TExtFtp ftp;
  bool connected = false;
};

double Local(int y, int mo, int d, int h, int mi, int s) {
  return FtpTimeToDateTime(FtpTime{y, mo, d, h, mi, s, 0});
}

std::time_t UnixOfLocal(double local) {
  return test::UnixOfUtc(LocalToUtcDateTime(local));
}

class ExtFtpTimeStamps : public ::testing::TestWithParam<bool> {
 protected:
  test::SummerTimeZone zone_;
};

// MLSD listing with MFMT (true), or LIST with MDTM read-back (false).
TEST_P(ExtFtpTimeStamps, SetAndReadBackMatchTheServerDisk) {
  PyFtpOptions o;
  o.mlsd = GetParam();
  Connected c(o);
  ASSERT_TRUE(c.connected) << c.ftp.IndyError();
  c.Put("t.txt", "time");
  const double cases[] = {Local(2024, 7, 1, 14, 0, 0), Local(2024, 1, 15, 10, 30, 5),
                          Local(2023, 10, 29, 1, 59, 59)};
  for (double local : cases) {
    std::string label = "value " + std::to_string(local);
    ASSERT_TRUE(c.ftp.SetTimeStamp("t.txt", local, false)) << label << c.ftp.IndyError();
    EXPECT_EQ(DiskMTime(c.Disk("t.txt")), UnixOfLocal(local)) << label;
    c.Relist();
    EXPECT_EQ(test::Parts(c.ftp.GetTimeStamp("t.txt", false)), test::Parts(local)) << label;
    EXPECT_EQ(test::Parts(c.ftp.GetTimeStamp("t.txt", true)),
              test::Parts(LocalToUtcDateTime(local)))
        << label;
    EXPECT_EQ(c.ftp.GetLocalFileTime("t.txt"), DateTimeToFileTime(local)) << label;
  }
  // A UTC time goes to the disk unchanged.
  double utc = Local(2024, 8, 2, 3, 4, 5);
  ASSERT_TRUE(c.ftp.SetTimeStamp("t.txt", utc, true)) << c.ftp.IndyError();
  EXPECT_EQ(DiskMTime(c.Disk("t.txt")), test::UnixOfUtc(utc));
  // Unknown names have no time.
  EXPECT_EQ(c.ftp.GetTimeStamp("absent.txt", false), 0.0);
  EXPECT_EQ(c.ftp.GetTimeStamp(nullptr, "t.txt", false), 0.0);
}

INSTANTIATE_TEST_SUITE_P(PyFtp, ExtFtpTimeStamps, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Mlsd" : "ListOnly"; });

TEST(ExtFtpCheckTimeStamp, BoundsAreInclusive) {
  test::SummerTimeZone zone;
  Connected c;
  ASSERT_TRUE(c.connected) << c.ftp.IndyError();
  c.Put("t.txt", "x");
  const double remote = Local(2024, 6, 30, 23, 59, 58);
  ASSERT_TRUE(c.ftp.SetTimeStamp("t.txt", remote, false));
  c.Relist();
  const double ms = 1.0 / 86400000.0;
  const struct {
    double offsetMs;  // tm - remote
    int result;
  } cases[] = {{0, 2}, {-2000, 2}, {-2001, 3}, {2000, 2}, {2001, 1}, {-86400000, 3}};
  for (const auto& k : cases) {
    double fdt = -1;
    EXPECT_EQ(c.ftp.CheckTimeStamp("t.txt", remote + k.offsetMs * ms, 2, fdt, false), k.result)
        << "tm - remote = " << k.offsetMs << " ms";
    EXPECT_EQ(test::Parts(fdt), test::Parts(remote));
  }
  EXPECT_EQ(c.ftp.CheckTimeStamp("absent.txt", remote, 2, false), 0);
}

TEST(ExtFtpCheckTimeStamp, AFileWithoutATimeCountsAsMissing) {
  test::SummerTimeZone zone;
  PyFtpOptions o;
  o.mlsd = false;  // LIST, then MDTM for the time
  Connected c(o);
  ASSERT_TRUE(c.connected) << c.ftp.IndyError();
  // Listed, but MDTM cannot give a time for a link to nothing.
  ASSERT_EQ(::symlink("nowhere", c.Disk("dangling").c_str()), 0);
  ASSERT_TRUE(c.ftp.GetFileList());
  ASSERT_GE(c.ftp.FileList().IndexOf("dangling"), 0);
  double fdt = -1;
  EXPECT_EQ(c.ftp.CheckTimeStamp("dangling", Now(), 2, fdt, false), 0);
  EXPECT_EQ(fdt, 0.0);
  EXPECT_TRUE(test::Contains(c.server.Commands(), "MDTM dangling"));
}

TEST(ExtFtpCheckTimeStamp, ALostConnectionDuringMdtmIsRebuilt) {
  test::SummerTimeZone zone;
  struct {
    int dropTimes;  // 0: every MDTM drops the connection
    int result;
  } cases[] = {{1, 2}, {0, 0}};
  for (const auto& k : cases) {
    PyFtpOptions o;
    o.mlsd = false;  // LIST, then MDTM for the time
    o.dropOnCommand = "MDTM";
    o.dropTimes = k.dropTimes;
    Connected c(o);
    ASSERT_TRUE(c.connected) << c.ftp.IndyError();
    c.Put("t.txt", "x");
    const double remote = Local(2024, 1, 15, 10, 0, 0);
    ASSERT_TRUE(c.ftp.SetTimeStamp("t.txt", remote, false));
    c.Relist();
    double fdt = -1;
    int result = -1;
    // Never raises: the run that asks goes on either way.
    EXPECT_NO_THROW(result = c.ftp.CheckTimeStamp("t.txt", remote, 2, fdt, false));
    EXPECT_EQ(result, k.result) << "drop times " << k.dropTimes;
    if (k.result == 2) {
      EXPECT_EQ(test::Parts(fdt), test::Parts(remote));
      EXPECT_TRUE(c.ftp.Connected());
    }
  }
}

TEST(ExtFtpSetTimeStamp, TimeOffsetShiftsWrittenTimes) {
  test::SummerTimeZone zone;
  test::TempDir local;
  std::string src = local.Write("src.txt", "s");
  const std::time_t mtime = 1719835200;  // 2024-07-01 12:00:00 UTC
  test::SetFileTime(src, mtime);
  for (bool mlsd : {false, true}) {
    PyFtpOptions o;
    o.mlsd = mlsd;
    Connected c(o);
    ASSERT_TRUE(c.connected) << c.ftp.IndyError();
    c.Put("t.txt", "x");
    TFtpParams params;
    params.Host = c.ftp.Host;
    params.Port = c.ftp.Port;
    params.Username = c.ftp.Username;
    params.TimeOffset = 60;
    params.UseTimeOffset = false;
    c.ftp.SetParams(params);
    EXPECT_EQ(c.ftp.TimeOffset(), 0);
    params.UseTimeOffset = true;
    c.ftp.SetParams(params);
    EXPECT_EQ(c.ftp.TimeOffset(), 60);
    ASSERT_TRUE(c.ftp.SetTimeStampFromFile(src, "t.txt", false)) << c.ftp.IndyError();
    EXPECT_EQ(DiskMTime(c.Disk("t.txt")), mtime + 3600) << (mlsd ? "MLSD" : "LIST");
  }
}

TEST(ExtFtpSetTimeStamp, FutureAndUnreadableSourceTimes) {
  test::SummerTimeZone zone;
  test::TempDir local;
  std::string future = local.Write("future.txt", "f");
  const std::time_t now = std::time(nullptr);
  const std::time_t twoDays = now + 2 * 86400;
  test::SetFileTime(future, twoDays);
  Connected c;
  ASSERT_TRUE(c.connected) << c.ftp.IndyError();
  c.Put("t.txt", "x");

  ASSERT_TRUE(c.ftp.SetTimeStampFromFile(future, "t.txt", false));
  EXPECT_EQ(DiskMTime(c.Disk("t.txt")), twoDays);
  ASSERT_TRUE(c.ftp.SetTimeStampFromFile(future, "t.txt", true));
  EXPECT_NEAR(static_cast<double>(DiskMTime(c.Disk("t.txt"))), static_cast<double>(now), 5.0);

  // No readable time: the date-time value 0, midnight of 1899-12-30 (file
  // times are read in UTC; the disk may not hold such a time, the command
  // shows it).
  ASSERT_TRUE(c.ftp.SetTimeStampFromFile(local.Path("missing.txt"), "t.txt", true));
  EXPECT_EQ(c.server.Commands().back(), "MFMT 18991230000000 t.txt");
}

TEST(ExtFtpSetTimeStamp, ARefusalAnswersFalse) {
  test::SummerTimeZone zone;
  PyFtpOptions o;
  o.mfmt = false;  // and pyftpdlib's MDTM only reads times
  Connected c(o);
  ASSERT_TRUE(c.connected) << c.ftp.IndyError();
  c.Put("t.txt", "x");
  std::time_t before = DiskMTime(c.Disk("t.txt"));
  EXPECT_FALSE(c.ftp.SetTimeStamp("t.txt", Local(2020, 1, 1, 0, 0, 0), false));
  EXPECT_EQ(DiskMTime(c.Disk("t.txt")), before);
  EXPECT_EQ(c.ftp.IndyError().rfind("Reported error: ", 0), 0u);
  EXPECT_FALSE(c.ftp.SetTimeStamp("absent.txt", Local(2020, 1, 1, 0, 0, 0), true));
}

class ExtFtpListingTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(c.connected) << c.ftp.IndyError(); }
  int Listings() const {
    return CountPrefix(c.server.Commands(), "MLSD") + CountPrefix(c.server.Commands(), "LIST");
  }
  Connected c;
};

TEST_F(ExtFtpListingTest, SizesAndExistenceComeFromTheLastListing) {
  test::WriteAt(c.Disk("a.txt"), "12345");
  test::MakeDirs(c.Disk("d"));
  ASSERT_TRUE(c.ftp.GetFileList());
  const TFileList& list = c.ftp.FileList();
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Strings(0), "a.txt");
  EXPECT_EQ(c.ftp.GetSize("a.txt"), 5);
  EXPECT_EQ(c.ftp.GetSize("absent"), 0);
  EXPECT_EQ(c.ftp.GetSize(nullptr, "a.txt"), 0);
  const struct {
    const char* name;
    std::int64_t size;
    bool differs;
  } cases[] = {{"a.txt", 5, false}, {"a.txt", 6, true}, {"absent", 0, false}, {"absent", 1, true}};
  for (const auto& k : cases) EXPECT_EQ(c.ftp.CheckSize(k.name, k.size), k.differs) << k.name;
  EXPECT_TRUE(c.ftp.FtpFileExists("a.txt"));
  EXPECT_FALSE(c.ftp.FtpFileExists("A.TXT"));
  EXPECT_FALSE(c.ftp.FtpFileExists("d"));
  EXPECT_TRUE(c.ftp.FtpDirExists("d"));

  // Read once per directory visit: a new file shows only after a change.
  int listings = Listings();
  test::WriteAt(c.Disk("b.txt"), "b");
  EXPECT_FALSE(c.ftp.FtpFileExists("b.txt"));
  EXPECT_EQ(Listings(), listings);
  ASSERT_TRUE(c.ftp.ChangeToDir("/"));
  EXPECT_TRUE(c.ftp.FtpFileExists("b.txt"));
  EXPECT_EQ(Listings(), listings + 1);
}

TEST_F(ExtFtpListingTest, EveryConnectReadsTheListingAnew) {
  ASSERT_TRUE(c.ftp.GetFileList());
  c.ftp.Disconnect();
  test::WriteAt(c.Disk("later.txt"), "l");
  c.ftp.Connect();  // as the task runner connects: no change of directory follows
  EXPECT_TRUE(c.ftp.FtpFileExists("later.txt"));
}

TEST_F(ExtFtpListingTest, LookupsUseTheNameAsSent) {
  c.ftp.SetReplaceChars(":");
  c.Put("x:y.txt", "mapped");
  EXPECT_TRUE(test::PathExists(c.Disk("x%003Ay.txt")));
  c.Relist();
  EXPECT_EQ(c.ftp.FileList().Strings(0), "x:y.txt");
  EXPECT_EQ(c.ftp.FileList().Objects(0).FFileName, "x%003Ay.txt");
  EXPECT_TRUE(c.ftp.FtpFileExists("x:y.txt"));
  EXPECT_EQ(c.ftp.GetSize("x:y.txt"), 6);
}

// Names that differ only in case or in the case of an escape's digits map
// back to the same local name; the lookup must still pick the entry whose
// listed name is the one the upload would send.
TEST_F(ExtFtpListingTest, LookupsPickTheEntryNamedAsSent) {
  const std::pair<const char*, const char*> onDisk[] = {
      {"readme.txt", "1"}, {"README.TXT", "22"}, {"a%003Ab", "333"},
      {"a%003ab", "4444"}, {"B%003AC", "55555"}, {"b%003ac", "666666"},
  };
  for (const auto& [name, content] : onDisk) test::WriteAt(c.Disk(name), content);
  c.ftp.SetReplaceChars(":");
  c.Relist();
  ASSERT_EQ(c.ftp.FileList().Count(), 6);
  const struct {
    TTextChange mode;
    const char* local;
    std::int64_t size;  // 0: not found
  } cases[] = {
      {tcNone, "readme.txt", 1},  {tcNone, "README.TXT", 2},  {tcNone, "ReadMe.txt", 0},
      {tcLower, "ReadMe.TXT", 1}, {tcUpper, "ReadMe.txt", 2}, {tcNone, "a:b", 3},
      {tcLower, "A:B", 4},        {tcUpper, "b:c", 5},        {tcLower, "B:C", 6},
      {tcNone, "b:c", 0},
  };
  for (const auto& k : cases) {
    c.ftp.SetCaseMode(k.mode);
    std::string label = std::string(k.local) + " mode " + std::to_string(static_cast<int>(k.mode));
    EXPECT_EQ(c.ftp.FtpFileExists(k.local), k.size != 0) << label;
    EXPECT_EQ(c.ftp.GetSize(k.local), k.size) << label;
  }
}

TEST_F(ExtFtpListingTest, DeleteOperations) {
  test::WriteAt(c.Disk("keep.txt"), "k");
  test::WriteAt(c.Disk("a.log"), "1");
  test::WriteAt(c.Disk("b.LOG"), "2");
  test::WriteAt(c.Disk("gone.txt"), "g");
  test::WriteAt(c.Disk("sub/x.txt"), "x");

  ASSERT_TRUE(c.ftp.GetFileList());
  std::size_t before = c.server.Commands().size();
  EXPECT_EQ(c.ftp.DeleteExistingFile("never-there.txt"), 0);
  EXPECT_EQ(c.server.Commands().size(), before);  // nothing sent
  EXPECT_EQ(c.ftp.DeleteExistingFile("gone.txt"), 1);
  EXPECT_FALSE(test::PathExists(c.Disk("gone.txt")));
  EXPECT_FALSE(c.ftp.DeleteFile("gone.txt", true));

  ASSERT_TRUE(c.ftp.GetFileList());
  EXPECT_EQ(c.ftp.DeleteMatchingFiles("*.log"), 2);
  EXPECT_EQ(test::ListDir(c.server.Root()), (std::vector<std::string>{"keep.txt", "sub"}));

  EXPECT_EQ(c.ftp.DeleteSubDirFile("sub", "x.txt"), 1);
  EXPECT_FALSE(test::PathExists(c.Disk("sub/x.txt")));
  EXPECT_EQ(c.ftp.DeleteSubDirFile("sub", "x.txt"), 2);
  EXPECT_EQ(c.ftp.DeleteSubDirFile("nodir", "x.txt"), 0);
  EXPECT_EQ(c.ftp.GetCurrentDir(), "/");
}

TEST_F(ExtFtpListingTest, RenameFile) {
  test::WriteAt(c.Disk("old.txt"), "content");
  EXPECT_TRUE(c.ftp.RenameFile("old.txt", "new.txt", true));
  EXPECT_EQ(test::ReadFile(c.Disk("new.txt")), "content");
  EXPECT_FALSE(test::PathExists(c.Disk("old.txt")));
  EXPECT_FALSE(c.ftp.RenameFile("old.txt", "other.txt", true));
  EXPECT_TRUE(c.ftp.FtpFileExists("new.txt"));
}

TEST(ExtFtpListingLinks, ALinkToADirectoryIsAFileEntry) {
  PyFtpOptions o;
  o.mlsd = false;  // LIST shows links as links
  Connected c(o);
  ASSERT_TRUE(c.connected) << c.ftp.IndyError();
  test::MakeDirs(c.Disk("real"));
  ASSERT_EQ(::symlink("real", c.Disk("link").c_str()), 0);
  ASSERT_TRUE(c.ftp.GetFileList());
  EXPECT_EQ(c.ftp.FileList().IndexOf("link"), 0);
  TDirectoryList dirs;
  ASSERT_TRUE(c.ftp.GetDirList(&dirs));
  ASSERT_EQ(dirs.Count(), 1);
  EXPECT_EQ(dirs.Strings(0), "real");
  EXPECT_FALSE(c.ftp.GetDirList(nullptr));
  EXPECT_FALSE(c.ftp.GetFileList(nullptr));
}

}  // namespace
}  // namespace tessary

namespace tessary {
namespace {

// A name the listing lacks is asked directly: MDTM, or SIZE where the
// server offers no MDTM. Only 550 proves a file absent; a name written
// since the listing is asked again.
TEST(ExtFtpRemotePresence, NamesTheListingLacksAreAskedDirectly) {
  for (bool mdtm : {true, false}) {
    SCOPED_TRACE(mdtm ? "MDTM" : "SIZE");
    PyFtpOptions o;
    if (!mdtm) o.disabled = {"MDTM"};
    Connected c(o);
    ASSERT_TRUE(c.connected) << c.ftp.IndyError();
    test::WriteAt(c.Disk("listed.txt"), "l");
    ASSERT_TRUE(c.ftp.GetFileList());
    test::WriteAt(c.Disk("later.txt"), "x");
    const std::size_t before = c.server.Commands().size();
    EXPECT_EQ(c.ftp.RemotePresence("listed.txt"), TRemotePresence::rpPresent);
    EXPECT_EQ(c.server.Commands().size(), before);
    EXPECT_EQ(c.ftp.RemotePresence("later.txt"), TRemotePresence::rpPresent);
    EXPECT_EQ(c.ftp.RemotePresence("absent.txt"), TRemotePresence::rpAbsent);
    const std::string verb = mdtm ? "MDTM " : "SIZE ";
    EXPECT_TRUE(test::Contains(c.server.Commands(), verb + "later.txt"));
    EXPECT_TRUE(test::Contains(c.server.Commands(), verb + "absent.txt"));

    ::unlink(c.Disk("listed.txt").c_str());
    EXPECT_EQ(c.ftp.RemotePresence("listed.txt"), TRemotePresence::rpPresent);
    c.ftp.ForgetRemoteName("listed.txt");
    EXPECT_EQ(c.ftp.RemotePresence("listed.txt"), TRemotePresence::rpAbsent);
    // "Only newer": a name proven absent is to be uploaded; one with a time
    // is compared.
    EXPECT_EQ(c.ftp.CheckTimeStamp("absent.txt", Now(), 2, false), 0);
    if (mdtm) {
      EXPECT_EQ(c.ftp.CheckTimeStamp("later.txt", Now() - 1.0, 2, false), 3);
    }
  }
}

// A refused listing proves nothing: every name is asked, and what the
// server does not answer with a time or a 550 stays unknown.
TEST(ExtFtpRemotePresence, ARefusedListingLeavesEveryNameToDirectQuestions) {
  PyFtpOptions o;
  o.listReply = 550;
  o.disabled = {"SIZE"};
  Connected c(o);
  ASSERT_TRUE(c.connected) << c.ftp.IndyError();
  test::WriteAt(c.Disk("there.txt"), "t");
  EXPECT_FALSE(c.ftp.GetFileList());
  EXPECT_FALSE(c.ftp.FileListComplete());
  c.ftp.PrefetchPresence({"there.txt", "gone.txt"});
  const std::size_t asked = c.server.Commands().size();
  EXPECT_EQ(c.ftp.RemotePresence("there.txt"), TRemotePresence::rpPresent);
  EXPECT_EQ(c.ftp.RemotePresence("gone.txt"), TRemotePresence::rpAbsent);
  EXPECT_EQ(c.server.Commands().size(), asked) << "answers asked ahead are used";
}

// A bare LIST hides dot files on Unix servers, so LIST goes with "-a".
// pyftpdlib ignores "-a" and lists no "." entry: a listing with entries is
// kept, and "-a" with it; one with nothing at all may come from a server
// that took "-a" for a name, so it is read again without it, and a bare
// LIST serves the rest of the connection.
TEST(ExtFtpListAll, ListWithDashAFallsBackToABareListWhenItShowsNothing) {
  const struct {
    bool fileFirst;
    std::vector<std::string> lists;
  } cases[] = {{true, {"LIST -a", "LIST -a"}}, {false, {"LIST -a", "LIST", "LIST"}}};
  for (const auto& k : cases) {
    PyFtpOptions o;
    o.mlsd = false;
    Connected c(o);
    ASSERT_TRUE(c.connected) << c.ftp.IndyError();
    if (k.fileFirst) test::WriteAt(c.Disk("a.txt"), "a");
    ASSERT_TRUE(c.ftp.GetFileList());
    test::WriteAt(c.Disk(".hidden"), "h");
    c.Relist();
    std::vector<std::string> lists;
    for (const std::string& command : c.server.Commands()) {
      if (command.rfind("LIST", 0) == 0) lists.push_back(command);
    }
    EXPECT_EQ(lists, k.lists);
    EXPECT_TRUE(c.ftp.FtpFileExists(".hidden"));
    EXPECT_TRUE(c.ftp.FileListComplete());
  }
}

}  // namespace
}  // namespace tessary
