// "never" and "only newer" against real servers whose listings leave files
// out: cut short, hiding dot files, refused. A remote file newer than the
// local one must stay as it was, and the files that are really missing or
// really older must still go up. A file the server tells nothing about is
// left alone and reported.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ftp/ExtFtp.h"
#include "settings/CopySettings.h"
#include "support/FtpServers.h"
#include "support/TempDir.h"
#include "transfer/LinesFrontEnd.h"
#include "transfer/TaskRun.h"
#include "transfer/TaskRunner.h"

namespace tessary {
namespace {

using test::LinesFrontEnd;
using test::PureFtpdServer;
using test::PyFtpOptions;
using test::PyFtpServer;
using test::ReadFile;
using test::TempDir;
using test::VsftpdServer;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

// Where a task goes: any of the test servers.
struct Target {
  std::string host;
  int port;
  std::string user, password, root;
  bool ftpUserOwns = false;  // the server works as the local test user
};

template <class Server>
Target TargetOf(const Server& s, bool ftpUserOwns) {
  return {s.Host(), s.Port(), s.User(), s.Password(), s.Root(), ftpUserOwns};
}

TCopySettings TaskFor(const Target& t, const std::string& source,
                      const std::vector<std::string>& files, int mode) {
  TCopySettings task("T");
  task.Source = source + "/";
  task.SFiles = files;
  task.OvWrMode = mode;
  task.FtpPar.Host = t.host;
  task.FtpPar.Port = t.port;
  task.FtpPar.Username = t.user;
  task.FtpPar.Password = t.password;
  task.FtpPar.Directory = "dest";
  return task;
}

// Hands what the test made on the server's side to the user the server
// works as, so that it may overwrite it.
void GiveToFtpUser(const Target& t, const std::string& path) {
  if (!t.ftpUserOwns) return;
  const passwd* pw = ::getpwnam(VsftpdServer::kUser);
  ASSERT_NE(pw, nullptr);
  ASSERT_EQ(::chown(path.c_str(), pw->pw_uid, pw->pw_gid), 0) << path;
}

// Local files, all dated `base`; on the server the `newer` ones a day later
// and the `older` ones a day earlier; the `missing` ones only here.
struct Layout {
  std::vector<std::string> newer, older, missing;
};

const std::time_t kBase = std::time(nullptr) - 10 * 86400;

void PrepareRemote(const Target& t, const Layout& layout) {
  const std::string dest = t.root + "/dest";
  test::RemoveTree(dest);
  test::MakeDirs(dest);
  GiveToFtpUser(t, dest);
  auto put = [&](const std::string& name, std::time_t when) {
    const std::string path = dest + "/" + name;
    test::WriteFile(path, "remote " + name);
    GiveToFtpUser(t, path);
    test::SetFileTime(path, when);
  };
  for (const std::string& name : layout.newer) put(name, kBase + 86400);
  for (const std::string& name : layout.older) put(name, kBase - 86400);
}

void PrepareLocal(const TempDir& local, const Layout& layout) {
  for (const auto* names : {&layout.newer, &layout.older, &layout.missing}) {
    for (const std::string& name : *names) {
      test::SetFileTime(local.Write(name, "local " + name), kBase);
    }
  }
}

// Runs "only newer" and "never" from a fresh remote state each and checks
// that exactly the missing files (and in "only newer" the older ones) were
// uploaded. `listed` tells the run's listing outcome it expects.
void ExpectCarefulModesKeepNewerFiles(const Target& t, const Layout& layout,
                                      const std::function<void(LinesFrontEnd&)>& more = {}) {
  TempDir local;
  PrepareLocal(local, layout);
  for (int mode : {kOverwriteNewer, kOverwriteNever}) {
    SCOPED_TRACE(mode == kOverwriteNewer ? "only newer" : "never");
    PrepareRemote(t, layout);
    TCopySettings task = TaskFor(t, local.Path(), {"*"}, mode);
    LinesFrontEnd fe;
    TTaskRun run;
    const std::size_t expected = layout.missing.size() + (mode == 1 ? layout.older.size() : 0);
    EXPECT_EQ(run.Execute(fe, task, {}), expected);
    EXPECT_EQ(fe.started.size(), expected);
    EXPECT_THAT(fe.Failures(), testing::IsEmpty());
    const std::string dest = t.root + "/dest/";
    for (const std::string& name : layout.newer) {
      EXPECT_EQ(ReadFile(dest + name), "remote " + name) << name << " was overwritten";
    }
    for (const std::string& name : layout.older) {
      EXPECT_EQ(ReadFile(dest + name), (mode == 1 ? "local " : "remote ") + name) << name;
    }
    for (const std::string& name : layout.missing) {
      EXPECT_EQ(ReadFile(dest + name), "local " + name) << name;
    }
    if (more) more(fe);
  }
}

std::vector<std::string> Numbered(const std::string& prefix, int count) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%03d", i);
    names.push_back(prefix + buffer + ".txt");
  }
  return names;
}

// pure-ftpd ends a listing of more entries than its limit with "226
// Output truncated to N matches"; the names past the cut still exist.
TEST(CarefulModes, ListingCutShortByPureFtpd) {
  if (auto why = PureFtpdServer::SkipReason(); !why.empty()) GTEST_SKIP() << why;
  test::PureFtpdOptions o;
  o.listLimit = 60;
  PureFtpdServer srv(o);
  Layout layout{Numbered("n", 90), Numbered("o", 30), {"m1.txt", "zz-missing.txt"}};
  ExpectCarefulModesKeepNewerFiles(TargetOf(srv, true), layout);
  EXPECT_THAT(srv.Log(), HasSubstr("truncated"));
}

// vsftpd hides dot files from a bare LIST; "LIST -a" shows them.
TEST(CarefulModes, DotFilesOnVsftpd) {
  if (auto why = VsftpdServer::SkipReason(); !why.empty()) GTEST_SKIP() << why;
  VsftpdServer srv;
  Layout layout{{".htaccess", "n.txt"}, {".profile", "o.txt"}, {".missing", "m.txt"}};
  ExpectCarefulModesKeepNewerFiles(TargetOf(srv, true), layout);
  EXPECT_THAT(srv.Commands(), Contains("LIST -a"));
  EXPECT_THAT(srv.Commands(), Not(Contains("LIST")));
}

// An upload-only folder: vsftpd refuses every listing.
TEST(CarefulModes, ListingsRefusedByVsftpd) {
  if (auto why = VsftpdServer::SkipReason(); !why.empty()) GTEST_SKIP() << why;
  test::VsftpdOptions o;
  o.extraConfig = {"dirlist_enable=NO"};
  VsftpdServer srv(o);
  Layout layout{{".htaccess", "n1.txt", "n2.txt"}, {"o1.txt", "o2.txt"}, {"m.txt"}};
  ExpectCarefulModesKeepNewerFiles(TargetOf(srv, true), layout, [](LinesFrontEnd& fe) {
    EXPECT_THAT(fe.lines, Contains("list failed"));
  });
}

// The fault server answers every listing with 450 or 550, with MLSD and
// with LIST only.
TEST(CarefulModes, ListingsRefusedWith450Or550) {
  for (int reply : {450, 550}) {
    for (bool mlsd : {true, false}) {
      SCOPED_TRACE(std::to_string(reply) + (mlsd ? " MLSD" : " LIST"));
      PyFtpOptions o;
      o.listReply = reply;
      o.mlsd = mlsd;
      PyFtpServer srv(o);
      Layout layout{{"n1.txt", ".n2"}, {"o1.txt"}, {"m1.txt", "m2.txt"}};
      ExpectCarefulModesKeepNewerFiles(TargetOf(srv, false), layout);
    }
  }
}

// Neither a listing nor MDTM nor SIZE: no file can be decided, so none is
// uploaded, and each is reported.
TEST(CarefulModes, FilesTheServerTellsNothingAboutAreReportedNotUploaded) {
  PyFtpOptions o;
  o.listReply = 550;
  o.disabled = {"MDTM", "SIZE"};
  PyFtpServer srv(o);
  const Target t = TargetOf(srv, false);
  Layout layout{{"n.txt"}, {}, {"m.txt"}};
  TempDir local;
  PrepareLocal(local, layout);
  for (int mode : {kOverwriteNewer, kOverwriteNever}) {
    PrepareRemote(t, layout);
    TCopySettings task = TaskFor(t, local.Path(), {"*"}, mode);
    LinesFrontEnd fe;
    TTaskRun run;
    EXPECT_EQ(run.Execute(fe, task, {}), 0u);
    EXPECT_THAT(fe.started, testing::IsEmpty());
    EXPECT_THAT(fe.Failures(),
                testing::UnorderedElementsAre(
                    "==> Not uploaded, the server does not say whether it has m.txt",
                    "==> Not uploaded, the server does not say whether it has n.txt"));
    EXPECT_EQ(ReadFile(t.root + "/dest/n.txt"), "remote n.txt");
    EXPECT_FALSE(test::PathExists(t.root + "/dest/m.txt"));
  }
}

// File mode after an entry: the entry uploads a.txt, and the extra file
// a.txt from another folder, older than the one just uploaded, must be
// decided against the server's time of the new file, not an answer asked
// before the upload. On a LIST-only server the answer for a.txt is asked
// ahead, and then not needed: the listing decides once the other files'
// answers have taught the client the listing's clock.
TEST(CarefulModes, FileModeDecidesOnTheTimeTheEntryLeft) {
  for (bool mlsd : {true, false}) {
    SCOPED_TRACE(mlsd ? "MLSD" : "LIST");
    PyFtpOptions o;
    o.mlsd = mlsd;
    PyFtpServer srv(o);
    const Target t = TargetOf(srv, false);
    TempDir local;
    TempDir other;
    test::MakeDirs(t.root + "/dest");
    for (int i = 0; i < 4; ++i) {
      const std::string name = "e" + std::to_string(i) + ".txt";
      test::SetFileTime(local.Write(name, "local"), kBase);
      test::WriteFile(t.root + "/dest/" + name, "remote");
      test::SetFileTime(t.root + "/dest/" + name, kBase);
    }
    test::SetFileTime(local.Write("a.txt", "entry"), kBase + 3600);
    test::WriteFile(t.root + "/dest/a.txt", "remote");
    test::SetFileTime(t.root + "/dest/a.txt", kBase - 86400);
    const std::string extra = other.Write("a.txt", "extra");
    test::SetFileTime(extra, kBase + 1800);

    TCopySettings task = TaskFor(t, local.Path(), {"*.txt"}, kOverwriteNewer);
    LinesFrontEnd fe;
    TTaskRun run;
    EXPECT_EQ(run.Execute(fe, task, {extra}), 1u);
    EXPECT_THAT(fe.started, testing::ElementsAre("a.txt"));
    EXPECT_EQ(ReadFile(t.root + "/dest/a.txt"), "entry");
  }
}

// A rename entry whose mask matches six files, all stored as latest.zip:
// each is decided against what the upload before it left, so the newest
// one ends on the server, whatever the order the folder gives them in.
TEST(CarefulModes, RenameEntryWithAMaskKeepsTheNewestFile) {
  for (bool mlsd : {true, false}) {
    SCOPED_TRACE(mlsd ? "MLSD" : "LIST");
    PyFtpOptions o;
    o.mlsd = mlsd;
    PyFtpServer srv(o);
    const Target t = TargetOf(srv, false);
    TempDir local;
    // The newest is made first; hours apart, so LIST times tell them apart too.
    const int hours[] = {5, 1, 3, 0, 4, 2};
    for (int i = 0; i < 6; ++i) {
      const std::string name = "backup-" + std::to_string(i) + ".zip";
      test::SetFileTime(local.Write(name, name), kBase + hours[i] * 3600);
    }
    test::MakeDirs(t.root + "/dest");
    test::WriteFile(t.root + "/dest/latest.zip", "old");
    test::SetFileTime(t.root + "/dest/latest.zip", kBase - 86400);
    for (int mode : {kOverwriteNewer, kOverwriteNever}) {
      TCopySettings task = TaskFor(t, local.Path(), {"backup-*.zip"}, mode);
      task.Rename = true;
      task.NewName = "latest.zip";
      LinesFrontEnd fe;
      TTaskRun run;
      const std::uint32_t count = run.Execute(fe, task, {});
      EXPECT_THAT(fe.Failures(), testing::IsEmpty());
      if (mode == kOverwriteNewer) {
        EXPECT_GE(count, 1u);
        EXPECT_EQ(ReadFile(t.root + "/dest/latest.zip"), "backup-0.zip");
      } else {
        // Nothing more: latest.zip exists.
        EXPECT_EQ(count, 0u);
      }
    }
  }
}

// pure-ftpd stores a name with a blank at either end, or with a tab, under
// a changed name. Such a file counts as copied only when a file of exactly
// its name is on the server afterwards; otherwise it is reported, and no
// time is set (that would land on the file of the changed name).
TEST(CarefulModes, ANameTheServerChangesIsReportedAsFailed) {
  if (auto why = PureFtpdServer::SkipReason(); !why.empty()) GTEST_SKIP() << why;
  PureFtpdServer srv;
  const Target t = TargetOf(srv, true);
  const std::vector<std::string> names = {"trail.txt ", " lead.txt", "in\ttab.txt", "plain.txt"};
  TempDir local;
  for (const std::string& name : names) test::SetFileTime(local.Write(name, name), kBase);
  test::MakeDirs(t.root + "/dest");
  GiveToFtpUser(t, t.root + "/dest");
  TCopySettings task = TaskFor(t, local.Path(), {"*"}, kOverwriteAlways);
  LinesFrontEnd fe;
  TTaskRun run;
  const std::uint32_t count = run.Execute(fe, task, {});
  std::uint32_t exact = 0;
  for (const std::string& name : names) {
    const bool there = test::PathExists(t.root + "/dest/" + name);
    exact += there ? 1 : 0;
    const std::string report =
        "==> The server changed the name, the file is not where expected: \"" + name + "\"";
    EXPECT_EQ(std::count(fe.lines.begin(), fe.lines.end(), report), there ? 0 : 1) << report;
  }
  EXPECT_EQ(count, exact);
  EXPECT_EQ(ReadFile(t.root + "/dest/plain.txt"), "plain.txt");
  EXPECT_LT(exact, names.size()) << "pure-ftpd kept every name: " << srv.Log();
  ASSERT_TRUE(srv.WaitForLog("Command [quit]"));
  const std::vector<std::string> commands = srv.Commands();
  EXPECT_EQ(std::count_if(commands.begin(), commands.end(),
                          [](const std::string& c) { return c.rfind("MFMT ", 0) == 0; }),
            static_cast<long>(exact))
      << "a time set for a file stored under another name";
}

}  // namespace
}  // namespace tessary
