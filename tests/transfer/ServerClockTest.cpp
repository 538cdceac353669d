// Times of a run against real servers: compared in UTC on both sides (the
// hour the client's clock repeats in autumn decides right), and a server
// whose MDTM answers in its local time is recognised, or set by hand.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ftp/ExtFtp.h"
#include "settings/CopySettings.h"
#include "support/FtpServers.h"
#include "support/Locales.h"
#include "support/TempDir.h"
#include "transfer/LinesFrontEnd.h"
#include "transfer/TaskRun.h"
#include "transfer/TaskRunner.h"

namespace tessary {
namespace {

using test::LinesFrontEnd;
using test::TempDir;
using test::TimeZoneScope;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

std::time_t MTime(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mtime : -1;
}

TCopySettings OnlyNewerTask(const std::string& host, int port, const std::string& user,
                            const std::string& password, const TempDir& source) {
  TCopySettings t("T");
  t.Source = source.Path() + "/";
  t.SFiles = {"*.txt"};
  t.OvWrMode = 1;
  t.FtpPar.Host = host;
  t.FtpPar.Port = port;
  t.FtpPar.Username = user;
  t.FtpPar.Password = password;
  return t;
}

// Client in New York: in the night of 2026-11-01 its clock shows 01:00 to
// 01:59 twice, first in summer time (05:xx UTC), then in winter time (06:xx
// UTC); on 2026-03-08 it jumps from 01:59 to 03:00 (07:00 UTC). As local
// times, the two 01:30 look equal; as moments they are an hour apart.
TEST(ServerClock, ComparisonsAcrossSummerTimeChangesAreInUtc) {
  TimeZoneScope zone("America/New_York");
  struct Case {
    const char* name;
    std::time_t local, remote;
    bool uploaded;
  };
  const std::time_t summer0130 = 1793511000;  // 2026-11-01 05:30 UTC, 01:30 EDT
  const std::time_t winter0130 = 1793514600;  // 2026-11-01 06:30 UTC, 01:30 EST
  const std::time_t before0200 = 1772953140;  // 2026-03-08 06:59 UTC, 01:59 EST
  const std::time_t after0300 = 1772953260;   // 2026-03-08 07:01 UTC, 03:01 EDT
  const Case cases[] = {
      {"fall-remote-older.txt", winter0130, summer0130, true},
      {"fall-remote-newer.txt", summer0130, winter0130, false},
      {"fall-equal.txt", winter0130, winter0130, false},
      {"fall-remote-a-second-older.txt", summer0130, summer0130 - 3, true},
      {"spring-remote-older.txt", after0300, before0200, true},
      {"spring-remote-newer.txt", before0200, after0300, false},
  };
  for (bool mlsd : {true, false}) {
    SCOPED_TRACE(mlsd ? "MLSD" : "LIST and MDTM");
    TempDir local;
    test::PyFtpOptions o;
    o.mlsd = mlsd;
    test::PyFtpServer server(o);
    for (const Case& c : cases) {
      local.Write(c.name, std::string("new ") + c.name);
      test::SetFileTime(local.Path(c.name), c.local);
      test::WriteFile(server.Root() + "/" + c.name, "old");
      test::SetFileTime(server.Root() + "/" + c.name, c.remote);
    }
    TCopySettings task =
        OnlyNewerTask(server.Host(), server.Port(), server.User(), server.Password(), local);
    LinesFrontEnd fe;
    TTaskRun run;
    run.Execute(fe, task, {});
    EXPECT_THAT(fe.lines, Not(Contains(HasSubstr("==>"))));
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const std::string remote = server.Root() + "/" + c.name;
      EXPECT_EQ(test::ReadFile(remote) != "old", c.uploaded);
      // An uploaded file carries the local file's moment, not the other
      // 01:30 of that night.
      EXPECT_EQ(MTime(remote), c.uploaded ? c.local : c.remote);
    }
  }
}

// Hands a file in a vsftpd folder to the user the server runs sessions as,
// so that it may overwrite it and set its time.
void GiveToFtpUser(const std::string& path) {
  const struct passwd* pw = ::getpwnam(test::VsftpdServer::kUser);
  ASSERT_NE(pw, nullptr);
  ASSERT_EQ(::chown(path.c_str(), pw->pw_uid, pw->pw_gid), 0) << path;
}

// vsftpd with use_localtime=YES (Debian's own configuration) answers MDTM
// and takes times in its local time, and has no MFMT to show it. Client in
// Berlin, server in New York (UTC-5 in December) or Kolkata (UTC+5:30).
TEST(ServerClock, VsftpdInLocalTimeIsLearntOrSetByHand) {
  if (std::string why = test::VsftpdServer::SkipReason(); !why.empty()) GTEST_SKIP() << why;
  TimeZoneScope zone("Europe/Berlin");
  struct Case {
    const char* serverZone;
    int offset;        // of the server's clock
    bool stored;       // the task's own offset is set
    int storedOffset;  // and is this
  };
  const Case cases[] = {
      {"America/New_York", -300, false, 0},
      {"Asia/Kolkata", 330, false, 0},
      {"Asia/Kolkata", 330, true, 330},
      // A stored offset holds even where the server shows another one.
      {"America/New_York", 0, true, 0},
  };
  const std::time_t local = std::time(nullptr) / 60 * 60 - 86400;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.serverZone) + (c.stored ? " stored" : " learnt"));
    test::VsftpdOptions o;
    o.extraConfig = {"use_localtime=YES"};
    o.timeZone = c.serverZone;
    test::VsftpdServer server(o);
    TempDir source;
    // Remote newer and older by three hours: more than either zone's
    // offset hides when the server's clock is taken for UTC.
    const std::pair<const char*, std::time_t> remote[] = {
        {"newer.txt", local + 3 * 3600}, {"older.txt", local - 3 * 3600}, {"equal.txt", local}};
    for (const auto& [name, time] : remote) {
      const std::string path = server.Root() + "/" + name;
      test::WriteFile(path, "remote");
      GiveToFtpUser(path);
      test::SetFileTime(path, time);
    }
    for (const char* name : {"newer.txt", "older.txt", "equal.txt", "missing.txt"}) {
      source.Write(name, "local");
      test::SetFileTime(source.Path(name), local);
    }
    TCopySettings task =
        OnlyNewerTask(server.Host(), server.Port(), server.User(), server.Password(), source);
    task.FtpPar.UseTimeOffset = c.stored;
    task.FtpPar.TimeOffset = c.storedOffset;
    LinesFrontEnd fe;
    TTaskRun run;
    run.Execute(fe, task, {});
    EXPECT_EQ(run.Ftp().TimeOffset(), c.offset) << server.Log();
    const std::vector<std::string> commands = server.Commands();
    // The clock is shown by a file of its own only where nothing else tells.
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "STOR .tessary-clock-probe"),
              c.stored ? 0 : 1);
    EXPECT_NE(::access((server.Root() + "/.tessary-clock-probe").c_str(), F_OK), 0);
    if (c.offset != 0 || !c.stored) {
      EXPECT_THAT(fe.lines, Not(Contains(HasSubstr("==>"))));
      EXPECT_EQ(test::ReadFile(server.Root() + "/newer.txt"), "remote");
      EXPECT_EQ(test::ReadFile(server.Root() + "/equal.txt"), "remote");
      EXPECT_EQ(test::ReadFile(server.Root() + "/older.txt"), "local");
      EXPECT_EQ(test::ReadFile(server.Root() + "/missing.txt"), "local");
      EXPECT_EQ(MTime(server.Root() + "/older.txt"), local);
      EXPECT_EQ(MTime(server.Root() + "/missing.txt"), local);
      EXPECT_EQ(MTime(server.Root() + "/newer.txt"), local + 3 * 3600);
    }
  }
}

// A one-file run whose result stays on screen longer than the server keeps
// an idle connection: the file's time was set before, not lost with the
// connection when the user closes the result.
TEST(ServerClock, TheTimeIsSetBeforeTheRunWaitsForTheUser) {
  if (std::string why = test::VsftpdServer::SkipReason(); !why.empty()) GTEST_SKIP() << why;
  test::VsftpdOptions o;
  o.extraConfig = {"idle_session_timeout=1"};
  test::VsftpdServer server(o);
  TempDir source;
  source.Write("one.txt", "one");
  const std::time_t local = 1700000000;
  test::SetFileTime(source.Path("one.txt"), local);
  TCopySettings task =
      OnlyNewerTask(server.Host(), server.Port(), server.User(), server.Password(), source);
  task.OvWrMode = 0;
  LinesFrontEnd fe;
  fe.resultShown = std::chrono::milliseconds(2500);
  TTaskRun run;
  EXPECT_EQ(run.Execute(fe, task, {}), 1u);
  EXPECT_THAT(fe.lines, Not(Contains(HasSubstr("==>"))));
  EXPECT_EQ(MTime(server.Root() + "/one.txt"), local) << server.Log();
}

}  // namespace
}  // namespace tessary
