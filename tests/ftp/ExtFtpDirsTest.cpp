// TExtFtp remote directories against real servers, checked on their disks.

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ftp/ExtFtp.h"
#include "ftp/ExtFtpTestSupport.h"
#include "support/FtpServers.h"
#include "support/TempDir.h"

namespace tessary {
namespace {

using test::CommandsSince;
using test::Contains;
using test::CountPrefix;
using test::IsDir;
using test::PyFtpServer;

// GoogleTest builds a new fixture for each test, so every test starts with its own server, an
// empty disk view and seen_ at 0. A failed assertion in SetUp skips the test body, which may
// therefore rely on a live connection standing at "/".
class ExtFtpDirsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::PointAt(ftp, server);
    ASSERT_TRUE(ftp.DoConnect(1, false)) << ftp.IndyError();
    ASSERT_EQ(ftp.RemoteDir(), "/");
  }
  // Commands the server received since the last call.
  std::vector<std::string> NewCommands() {
    // Commands() gives the whole log again each time, so seen_ holds the length already handed
    // out. A call whose result is dropped discards the setup traffic, and later counts cover only
    // the operation under test.
    std::vector<std::string> all = server.Commands();
    std::vector<std::string> fresh = CommandsSince(all, seen_);
    seen_ = all.size();
    return fresh;
  }
  // The server's root is the remote "/", so pass the remote path without its leading slash: "a/b"
  // here is "/a/b" over FTP.
  std::string Disk(const std::string& relative) const { return server.Root() + "/" + relative; }

  // Declared before the client, so it is destroyed after it and still exists while the client is
  // torn down.
  PyFtpServer server;
  TExtFtp ftp;
  std::size_t seen_ = 0;
};

TEST_F(ExtFtpDirsTest, ForceDirEntersAnExistingPathWithoutCreating) {
  test::MakeDirs(Disk("a/b/c"));
  struct Case {
    const char* dir;
    int levels;
  };
  // Leading, trailing and doubled slashes add no level: "a//b" counts 2, just like "a/b/".
  const Case cases[] = {{"a/b/c", 3}, {"/a/b", 2}, {"a/b/", 2}, {"a//b", 2}, {"a", 1}};
  for (const Case& c : cases) {
    // Relative cases resolve from the current directory, so each one has to start at the root
    // again.
    ASSERT_TRUE(ftp.ChangeToDir("/"));
    NewCommands();
    ASSERT_TRUE(ftp.ForceDir(c.dir)) << c.dir << ": " << ftp.IndyError();
    EXPECT_EQ(ftp.DirLevels(), c.levels) << c.dir;
    const std::vector<std::string> sent = NewCommands();
    EXPECT_EQ(CountPrefix(sent, "MKD"), 0) << c.dir;
    // The server names the folder in its reply to CWD: no PWD follows.
    EXPECT_EQ(CountPrefix(sent, "PWD"), 0) << c.dir;
    EXPECT_FALSE(ftp.MadeDir()) << c.dir;
  }
  // The last case, "a", leaves the client here.
  EXPECT_EQ(ftp.CurrentDir(), "/a");
  // ForceDirUp leaves exactly the levels entered.
  ASSERT_TRUE(ftp.ChangeToDir("/a"));
  // Starting below the root shows that two levels are undone and no more: from "/a/b/c" back to
  // "/a", not to "/".
  ASSERT_TRUE(ftp.ForceDir("b/c/"));
  ASSERT_TRUE(ftp.ForceDirUp());
  EXPECT_EQ(ftp.CurrentDir(), "/a");
}

TEST_F(ExtFtpDirsTest, ForceDirCreatesMissingLevelsAndForceDirUpReturns) {
  test::MakeDirs(Disk("base/a"));
  ASSERT_TRUE(ftp.ChangeToDir("/base"));
  NewCommands();
  ASSERT_TRUE(ftp.ForceDir("a/new")) << ftp.IndyError();
  EXPECT_EQ(ftp.DirLevels(), 2);
  EXPECT_EQ(ftp.CurrentDir(), "/base/a/new");
  EXPECT_TRUE(IsDir(Disk("base/a/new")));
  EXPECT_TRUE(ftp.MadeDir());
  std::vector<std::string> sent = NewCommands();
  // Only "new" is missing. The existing "a" is entered first, so MKD carries the bare name of the
  // level and not the path "a/new".
  EXPECT_EQ(CountPrefix(sent, "MKD"), 1);
  EXPECT_TRUE(Contains(sent, "MKD new"));
  // Each change named the folder it entered: no PWD was needed.
  EXPECT_EQ(CountPrefix(sent, "PWD"), 0);

  ASSERT_TRUE(ftp.ForceDirUp());
  EXPECT_EQ(ftp.CurrentDir(), "/base");
  EXPECT_EQ(ftp.DirLevels(), 0);
  EXPECT_EQ(ftp.GetCurrentDir(), "/base");
}

TEST_F(ExtFtpDirsTest, ForceDirOfANewAbsolutePathCountsNoLevels) {
  ASSERT_TRUE(ftp.ForceDir("/x/y/z")) << ftp.IndyError();
  EXPECT_TRUE(IsDir(Disk("x/y/z")));
  EXPECT_EQ(ftp.CurrentDir(), "/x/y/z");
  // Unlike the existing "/a/b" above, which counted 2, a newly made absolute path leaves the count
  // at 0. ForceDirUp then succeeds without sending CDUP and the client stays in "/x/y/z".
  EXPECT_EQ(ftp.DirLevels(), 0);
  NewCommands();
  ASSERT_TRUE(ftp.ForceDirUp());
  EXPECT_EQ(CountPrefix(NewCommands(), "CDUP"), 0);
  EXPECT_EQ(ftp.CurrentDir(), "/x/y/z");
}

TEST_F(ExtFtpDirsTest, ForceDirStopsAtALevelThatCannotBeMade) {
  // A plain file occupies the second level, so "file" can be neither entered nor created, and
  // "below" is out of reach.
  test::WriteAt(Disk("ok/file"), "not a directory");
  EXPECT_FALSE(ftp.ForceDir("ok/file/below"));
  EXPECT_EQ(test::ReadFile(Disk("ok/file")), "not a directory");
  EXPECT_EQ(ftp.CurrentDir(), "/ok");  // the level entered before the failure
  std::string error = ftp.IndyError();
  // rfind with position 0 matches only at the start, which makes this a prefix test; the rest of
  // the server's text is free to vary.
  EXPECT_EQ(error.rfind("Reported error: 550", 0), 0u) << error;
}

TEST_F(ExtFtpDirsTest, ChangeToNewDirFollowsTheMakeDirReplyInsideTheCurrentDir) {
  test::MakeDirs(Disk("base"));
  ASSERT_TRUE(ftp.ChangeToDir("/base"));
  NewCommands();
  // The result tells three outcomes apart: 1 for created and entered, 0 for entered because it
  // already existed, -1 for failure.
  EXPECT_EQ(ftp.ChangeToNewDir("n1"), 1);
  std::vector<std::string> sent = NewCommands();
  ASSERT_TRUE(Contains(sent, "MKD n1"));
  EXPECT_EQ(sent.back(), "CWD /base/n1");
  EXPECT_EQ(ftp.CurrentDir(), "/base/n1");
  EXPECT_EQ(ftp.ChangeDirResponse().substr(0, 3), "250");
  // An existing directory is just entered.
  EXPECT_EQ(ftp.ChangeToNewDir("/base"), 0);
}

TEST_F(ExtFtpDirsTest, ChangeToNewDirUsesTheRequestedNameWhenTheReplyPointsElsewhere) {
  test::MakeDirs(Disk("base"));
  test::MakeDirs(Disk("other"));
  ASSERT_TRUE(ftp.ChangeToDir("/other"));
  // Move behind the client's back: its idea of the current directory is stale,
  // so the MKD reply names a path outside it.
  ASSERT_EQ(ftp.SendCmd("CWD /base"), 250);
  NewCommands();
  EXPECT_EQ(ftp.ChangeToNewDir("n2"), 1);
  std::vector<std::string> sent = NewCommands();
  ASSERT_TRUE(Contains(sent, "MKD n2"));
  // The reply's "/base/n2" lies outside the remembered "/other", so the bare name is sent, and the
  // server resolves it against its real directory, "/base".
  EXPECT_EQ(sent.back(), "CWD n2");
  EXPECT_TRUE(IsDir(Disk("base/n2")));
  EXPECT_EQ(ftp.CurrentDir(), "/base/n2");
}

TEST_F(ExtFtpDirsTest, ChangeToNewDirDistrustsAReplyWithReplacementCharacters) {
  // The server cannot decode the name and answers with U+FFFD in its place.
  const std::string name = "bad\xFF";
  NewCommands();
  EXPECT_EQ(ftp.ChangeToNewDir(name), 1) << ftp.IndyError();
  std::vector<std::string> sent = NewCommands();
  // The byte FF is never valid in UTF-8, so log and disk both show EF BF BD, the encoding of
  // U+FFFD.
  ASSERT_TRUE(Contains(sent, "MKD bad\xEF\xBF\xBD"));
  EXPECT_EQ(sent.back(), "CWD bad\xEF\xBF\xBD");  // the name as requested, not the reply's path
  EXPECT_TRUE(IsDir(Disk("bad\xEF\xBF\xBD")));
}

TEST_F(ExtFtpDirsTest, ChangeToNewDirReportsTheRefusedMakeDir) {
  // Only one level is made per call, so a missing parent makes MKD fail; ForceDir is the call that
  // builds whole paths.
  EXPECT_EQ(ftp.ChangeToNewDir("missing/deeper"), -1);
  std::string error = ftp.IndyError();
  EXPECT_EQ(error.rfind("Reported error: 550", 0), 0u) << error;
}

TEST_F(ExtFtpDirsTest, ChangeToDirTracksTheDirectoryAndKeepsItOnFailure) {
  test::MakeDirs(Disk("p/q"));
  EXPECT_TRUE(ftp.ChangeToDir(""));  // nothing to do
  EXPECT_TRUE(ftp.ChangeToDir("p"));
  EXPECT_EQ(ftp.CurrentDir(), "/p");
  EXPECT_TRUE(ftp.ChangeToDir("q"));
  EXPECT_EQ(ftp.CurrentDir(), "/p/q");
  EXPECT_FALSE(ftp.ChangeToDir("nowhere"));
  EXPECT_EQ(ftp.CurrentDir(), "/p/q");
  EXPECT_EQ(ftp.ChangeDirResponse().substr(0, 3), "550");
  EXPECT_TRUE(ftp.ChangeOneDirUp());
  EXPECT_EQ(ftp.CurrentDir(), "/p");
  // The same refusal that ChangeToDir turns into false is thrown as an exception here.
  EXPECT_THROW(ftp.FtpChangeDir("nowhere"), FtpCommandRefused);
}

TEST_F(ExtFtpDirsTest, MappedNamesReachTheServerDiskAndComeBack) {
  ftp.SetReplaceChars(":");
  ftp.SetCaseMode(tcLower);
  ASSERT_TRUE(ftp.ForceDir("Sub:Dir")) << ftp.IndyError();
  // The colon is hex 3A and becomes "%003A"; lower case applies to the escape's digits too, giving
  // "%003a".
  EXPECT_TRUE(IsDir(Disk("sub%003adir")));
  ASSERT_TRUE(ftp.ChangeToDir("/"));
  TDirectoryList dirs;
  ASSERT_TRUE(ftp.GetDirList(&dirs));
  ASSERT_EQ(dirs.Count(), 1);
  // Mapping back restores the colon but not the capitals, while FFileName keeps the name as
  // listed.
  EXPECT_EQ(dirs.Strings(0), "sub:dir");
  EXPECT_EQ(dirs.Objects(0).FFileName, "sub%003adir");
  // Lookups map the name as a command would.
  EXPECT_TRUE(ftp.FtpDirExists("Sub:Dir"));
  EXPECT_FALSE(ftp.FtpDirExists("Other"));
}

TEST_F(ExtFtpDirsTest, DeleteTreeRemovesFilesAndDirectories) {
  test::WriteAt(Disk("t/f1"), "1");
  test::WriteAt(Disk("t/s/f2"), "2");
  test::WriteAt(Disk("t/s/s2/f3"), "3");
  test::WriteAt(Disk("keep"), "k");
  int files = 0;
  EXPECT_TRUE(ftp.DeleteTree("t", true, files));
  // Counts f1, f2 and f3; the removed directories t, s and s2 are not included.
  EXPECT_EQ(files, 3);
  EXPECT_FALSE(test::PathExists(Disk("t")));
  EXPECT_TRUE(test::PathExists(Disk("keep")));
  EXPECT_EQ(ftp.GetCurrentDir(), "/");
  int none = 0;
  EXPECT_FALSE(ftp.DeleteTree("t", true, none));
  EXPECT_EQ(none, 0);
}

TEST_F(ExtFtpDirsTest, DeleteEmptyDirsKeepsDirectoriesWithFiles) {
  test::MakeDirs(Disk("e/x"));
  test::MakeDirs(Disk("e/y/z"));
  test::WriteAt(Disk("e/k/file"), "f");
  int removed = 0;
  EXPECT_TRUE(ftp.DeleteEmptyDirs("e", true, removed, nullptr));
  // The three are x, z and y. Since y becomes empty only once z is gone, children must go before
  // their parent; e stays because k still holds a file.
  EXPECT_EQ(removed, 3);
  EXPECT_EQ(test::ListDir(Disk("e")), std::vector<std::string>{"k"});
  EXPECT_EQ(ftp.GetCurrentDir(), "/");
}

TEST_F(ExtFtpDirsTest, DeleteEmptyDirsStopsWhenCancelled) {
  test::MakeDirs(Disk("e/x"));
  test::MakeDirs(Disk("e/y"));
  int removed = 0;
  int asked = 0;
  // Returning true asks for the stop. It has to be heeded before the first removal, as the
  // untouched x and y show.
  TStatusEvent cancel = [&] {
    ++asked;
    return true;
  };
  EXPECT_FALSE(ftp.DeleteEmptyDirs("e", true, removed, cancel));
  EXPECT_GT(asked, 0);
  EXPECT_EQ(removed, 0);
  EXPECT_TRUE(IsDir(Disk("e/x")));
  EXPECT_TRUE(IsDir(Disk("e/y")));
  EXPECT_EQ(ftp.GetCurrentDir(), "/");
}

TEST_F(ExtFtpDirsTest, DirFilesCountsFilesOfATree) {
  test::WriteAt(Disk("c/1"), "");
  test::WriteAt(Disk("c/2"), "");
  test::WriteAt(Disk("c/d/3"), "");
  test::MakeDirs(Disk("c/empty"));
  EXPECT_EQ(ftp.DirFiles("c"), 3);
  EXPECT_EQ(ftp.GetCurrentDir(), "/");
  // A missing directory gives 0, the same as a tree without files, so the result alone can't tell
  // them apart.
  EXPECT_EQ(ftp.DirFiles("absent"), 0);
}

TEST_F(ExtFtpDirsTest, DeleteDirRemovesOnlyEmptyDirectories) {
  test::MakeDirs(Disk("gone"));
  test::WriteAt(Disk("full/f"), "f");
  EXPECT_TRUE(ftp.DeleteDir("gone"));
  EXPECT_FALSE(test::PathExists(Disk("gone")));
  EXPECT_FALSE(ftp.DeleteDir("full"));
  EXPECT_TRUE(IsDir(Disk("full")));
}

}  // namespace
}  // namespace tessary
