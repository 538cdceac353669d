// Runs through several connections at once, against the real servers:
// every file once, whole, with its time; folders made before their files;
// a connection that breaks retries its own file while the others go on;
// Cancel stops them all; the decisions and the count are those of a run
// through one connection.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ftp/ExtFtp.h"
#include "settings/CopySettings.h"
#include "support/FtpServers.h"
#include "support/TempDir.h"
#include "support/TestCerts.h"
#include "transfer/LinesFrontEnd.h"
#include "transfer/TaskRun.h"
#include "transfer/TaskRunner.h"

namespace tessary {
namespace {

using test::ReadFile;
using test::TempDir;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

constexpr std::time_t kLocalTime = 1780000000;  // 2026-05-28 20:26:40 UTC

// Keeps what a run reports, and that every report came on the run's thread.
class ParallelFrontEnd : public test::LinesFrontEnd {
 public:
  std::thread::id runThread = std::this_thread::get_id();
  bool otherThread = false;
  std::multiset<std::string> uploaded;  // remote paths
  std::vector<std::string> skipped;
  TTaskRun* run = nullptr;
  std::string logFile;  // not empty: the communication log goes here
  // Cancels once the server holds a megabyte of any of these files.
  std::vector<std::string> cancelWhenServerHas;

  void FileUploaded(const TFileItem& file, std::int64_t, double, bool) override {
    Check();
    uploaded.insert(file.RemotePath);
  }
  void FileSkipped(const TFileItem& file, const TFileDecision&) override {
    Check();
    skipped.push_back(file.RemotePath);
  }
  void StatusLine(const std::string& line) override {
    Check();
    LinesFrontEnd::StatusLine(line);
  }
  void FileStarted(const std::string& line) override {
    Check();
    LinesFrontEnd::FileStarted(line);
  }
  void ConfigureLog(TExtFtp& ftp, const TCopySettings&) override {
    if (!logFile.empty()) {
      EXPECT_EQ(ftp.OpenLog(logFile), "");
    }
  }
  void ProcessMessages() override {
    for (const std::string& path : cancelWhenServerHas) {
      struct stat st {};
      if (::stat(path.c_str(), &st) == 0 && st.st_size >= 1024 * 1024 && run->Cancel())
        stopped_ = true;
    }
  }
  bool Stopped() override { return stopped_; }

 private:
  void Check() {
    if (std::this_thread::get_id() != runThread) otherThread = true;
  }
  bool stopped_ = false;
};

// One of the servers users meet, started for a test.
struct Server {
  std::string name;
  std::shared_ptr<void> holder;
  std::string host, user, password, root;
  int port = 0;
};

enum class Kind { Pyftpdlib, Vsftpd, Proftpd, PureFtpd };

struct ServerCase {
  const char* name;
  Kind kind;
  bool tls;
};

template <class S>
Server Hold(std::shared_ptr<S> s, const char* name) {
  return {name, s, s->Host(), s->User(), s->Password(), s->Root(), s->Port()};
}

// A server that cannot run here: no holder, the reason as its name.
Server Skipped(std::string why) {
  Server s;
  s.name = std::move(why);
  return s;
}

// Empty holder: the server cannot run here (the reason is in name).
Server Start(const ServerCase& c) {
  switch (c.kind) {
    case Kind::Pyftpdlib: {
      test::PyFtpOptions o;
      if (c.tls) o.tls = test::PyFtpOptions::Tls::Explicit;
      return Hold(std::make_shared<test::PyFtpServer>(o), c.name);
    }
    case Kind::Vsftpd: {
      if (auto why = test::VsftpdServer::SkipReason(); !why.empty()) return Skipped(why);
      test::VsftpdOptions o;
      if (c.tls) o.tls = test::VsftpdOptions::Tls::Explicit;
      return Hold(std::make_shared<test::VsftpdServer>(o), c.name);
    }
    case Kind::Proftpd: {
      if (auto why = test::ProftpdServer::SkipReason(); !why.empty()) return Skipped(why);
      test::ProftpdOptions o;
      o.tls = c.tls ? test::ProftpdOptions::Tls::Explicit : test::ProftpdOptions::Tls::None;
      return Hold(std::make_shared<test::ProftpdServer>(o), c.name);
    }
    case Kind::PureFtpd: {
      if (auto why = test::PureFtpdServer::SkipReason(); !why.empty()) return Skipped(why);
      test::PureFtpdOptions o;
      if (c.tls) o.tls = test::PureFtpdOptions::Tls::Explicit;
      return Hold(std::make_shared<test::PureFtpdServer>(o), c.name);
    }
  }
  return {};
}

TCopySettings TaskFor(const Server& s, const TempDir& local, const std::vector<std::string>& files,
                      int mode, int connections, bool tls) {
  TCopySettings task("T");
  task.Source = local.Path() + "/";
  task.SFiles = files;
  task.OvWrMode = mode;
  task.FtpPar.Host = s.host;
  task.FtpPar.Port = s.port;
  task.FtpPar.Username = s.user;
  task.FtpPar.Password = s.password;
  task.FtpPar.Directory = "up";
  task.FtpPar.SecureMode = tls ? 2 : 0;
  task.FtpPar.Connections = connections;
  return task;
}

std::unique_ptr<TTaskRun> NewRun(bool tls) {
  if (!tls) return std::make_unique<TTaskRun>();
  return std::make_unique<TTaskRun>("", test::GetTestCerts().caCert, "", "", "");
}

// A small site: files of many sizes in folders that do not exist on the
// server yet, each dated kLocalTime. Returns relative path -> content.
std::map<std::string, std::string> WriteSite(const TempDir& local) {
  std::map<std::string, std::string> files;
  const auto add = [&](const std::string& path, std::size_t size, unsigned seed) {
    files[path] = test::RandomBytes(size, seed);
    test::SetFileTime(local.Write(path, files[path]), kLocalTime);
  };
  add("index.html", 1500, 1);
  add("big.bin", 3 * 1024 * 1024 + 17, 2);
  for (unsigned i = 0; i < 12; ++i) add("css/s" + std::to_string(i) + ".css", 100 * i + 1, 10 + i);
  for (unsigned i = 0; i < 12; ++i)
    add("css/img/p" + std::to_string(i) + ".png", 40000 + 9000 * i, 30 + i);
  add("js/lib/empty.js", 0, 3);
  add("js/lib/mid.js", 700000, 4);
  return files;
}

const std::vector<std::string> kSiteEntries = {"*.html", "*.bin", "css/*", "css/img/*",
                                               "js/lib/*"};

void ExpectSiteOnServer(const Server& s, const std::map<std::string, std::string>& files) {
  for (const auto& [path, content] : files) {
    const std::string remote = s.root + "/up/" + path;
    ASSERT_TRUE(test::PathExists(remote)) << remote;
    EXPECT_TRUE(ReadFile(remote) == content) << remote << " differs";
    struct stat st {};
    ASSERT_EQ(::stat(remote.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, kLocalTime) << remote;
  }
}

class ParallelRunTest : public ::testing::TestWithParam<ServerCase> {};

// Four connections upload a tree whose folders are new: each file once,
// whole and dated like the local one, the count that of one connection;
// "only newer" then finds everything up to date.
TEST_P(ParallelRunTest, EveryFileOnceWholeWithItsTimeAndTheCountOfOneConnection) {
  const ServerCase& c = GetParam();
  const Server s = Start(c);
  if (!s.holder) GTEST_SKIP() << s.name;
  TempDir local;
  const std::map<std::string, std::string> files = WriteSite(local);

  TCopySettings task = TaskFor(s, local, kSiteEntries, kOverwriteAlways, 4, c.tls);
  auto run = NewRun(c.tls);
  ParallelFrontEnd fe;
  fe.run = run.get();
  EXPECT_EQ(run->Execute(fe, task, {}), files.size());
  EXPECT_THAT(fe.Failures(), IsEmpty());
  EXPECT_FALSE(fe.otherThread) << "a report came from a connection's thread";
  EXPECT_EQ(fe.uploaded.size(), files.size());
  for (const auto& [path, content] : files) EXPECT_EQ(fe.uploaded.count(path), 1u) << path;
  EXPECT_EQ(fe.started.size(), files.size());
  ExpectSiteOnServer(s, files);

  ParallelFrontEnd again;
  again.run = run.get();
  task.OvWrMode = kOverwriteNewer;
  EXPECT_EQ(run->Execute(again, task, {}), 0u);
  EXPECT_EQ(again.skipped.size(), files.size());
  EXPECT_THAT(again.Failures(), IsEmpty());

  // One connection, from the start again, counts the same.
  test::RemoveTree(s.root + "/up");
  ParallelFrontEnd one;
  task.OvWrMode = kOverwriteAlways;
  task.FtpPar.Connections = 1;
  auto single = NewRun(c.tls);
  one.run = single.get();
  EXPECT_EQ(single->Execute(one, task, {}), files.size());
  EXPECT_EQ(one.uploaded, fe.uploaded);
}

INSTANTIATE_TEST_SUITE_P(
    Servers, ParallelRunTest,
    ::testing::Values(ServerCase{"Pyftpdlib", Kind::Pyftpdlib, false},
                      ServerCase{"PyftpdlibTls", Kind::Pyftpdlib, true},
                      ServerCase{"Vsftpd", Kind::Vsftpd, false},
                      ServerCase{"VsftpdTls", Kind::Vsftpd, true},
                      ServerCase{"Proftpd", Kind::Proftpd, false},
                      ServerCase{"ProftpdTls", Kind::Proftpd, true},
                      ServerCase{"PureFtpd", Kind::PureFtpd, false},
                      ServerCase{"PureFtpdTls", Kind::PureFtpd, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A connection whose data connection is reset, or whose control connection
// closes, in the middle of a file reconnects and sends that file again; the
// other connections go on, and nothing is lost or sent twice.
TEST(ParallelRunFaults, ABrokenConnectionRetriesItsOwnFileAndTheOthersGoOn) {
  struct Fault {
    const char* name;
    std::function<void(test::PyFtpOptions&)> set;
  };
  const Fault faults[] = {
      {"data connection reset mid-file", [](test::PyFtpOptions& o) { o.closeDataAfterBytes = 200000; }},
      {"control connection closed at STOR", [](test::PyFtpOptions& o) { o.dropOnCommand = "STOR"; }},
  };
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.name);
    test::PyFtpOptions o;
    fault.set(o);
    auto py = std::make_shared<test::PyFtpServer>(o);
    const Server s = Hold(py, "pyftpdlib");
    TempDir local;
    const std::map<std::string, std::string> files = WriteSite(local);
    TCopySettings task = TaskFor(s, local, kSiteEntries, kOverwriteAlways, 4, false);
    TTaskRun run;
    ParallelFrontEnd fe;
    fe.run = &run;
    EXPECT_EQ(run.Execute(fe, task, {}), files.size());
    EXPECT_THAT(fe.Failures(), IsEmpty());
    EXPECT_EQ(fe.uploaded.size(), files.size());
    ExpectSiteOnServer(s, files);
    // Four connections and the reconnect of the broken one.
    EXPECT_GE(py->Connections(), 5);
  }
}

// Cancel ends every upload under way after its current block; nothing else
// starts, and no cut-off copy is left to pass for the file.
TEST(ParallelRunCancel, CancelStopsEveryConnectionAndLeavesNoCutOffCopy) {
  auto py = std::make_shared<test::PyFtpServer>();
  const Server s = Hold(py, "pyftpdlib");
  TempDir local;
  std::vector<std::string> names;
  for (unsigned i = 0; i < 6; ++i) {
    names.push_back("c" + std::to_string(i) + ".bin");
    local.Write(names.back(), test::RandomBytes(48 * 1024 * 1024, 40 + i));
  }
  TCopySettings task = TaskFor(s, local, {"*.bin"}, kOverwriteAlways, 3, false);
  TTaskRun run;
  ParallelFrontEnd fe;
  fe.run = &run;
  for (const std::string& name : names) fe.cancelWhenServerHas.push_back(s.root + "/up/" + name);
  const std::uint32_t count = run.Execute(fe, task, {});
  EXPECT_LT(count, names.size());
  EXPECT_THAT(fe.lines, Contains("==> Terminated by user (-> Copy)"));
  int whole = 0;
  for (const std::string& name : names) {
    const std::string remote = s.root + "/up/" + name;
    if (!test::PathExists(remote)) continue;
    EXPECT_TRUE(ReadFile(remote) == ReadFile(local.Path(name))) << name << " is cut off";
    ++whole;
  }
  EXPECT_EQ(whole, static_cast<int>(count));
  EXPECT_EQ(fe.uploaded.size(), count);

  // The cancel was this run's: the next run of the same task uploads it all.
  ParallelFrontEnd next;
  next.run = &run;
  EXPECT_EQ(run.Execute(next, task, {}), names.size());
  EXPECT_THAT(next.Failures(), IsEmpty());
}

// Local files that land on one remote name (a rename entry with a mask) go
// one after the other: in "only newer" the newest stays, in "never" the
// first; exactly as through one connection.
TEST(ParallelRunOneName, FilesForOneRemoteNameAreDecidedAndSentInOrder) {
  TempDir local;
  // Directory order is not time order.
  const std::map<std::string, std::time_t> backups = {
      {"backup-b.zip", kLocalTime + 3600}, {"backup-a.zip", kLocalTime}, {"backup-c.zip", kLocalTime - 3600}};
  for (const auto& [name, when] : backups)
    test::SetFileTime(local.Write(name, test::RandomBytes(300000, name[7])), when);
  local.Write("other.txt", "other");
  for (const int mode : {kOverwriteNewer, kOverwriteNever}) {
    SCOPED_TRACE(mode == kOverwriteNewer ? "only newer" : "never");
    std::map<int, std::pair<std::uint32_t, std::string>> outcome;  // connections -> count, content
    for (const int connections : {1, 4}) {
      auto py = std::make_shared<test::PyFtpServer>();
      const Server s = Hold(py, "pyftpdlib");
      TCopySettings task = TaskFor(s, local, {"backup-*.zip", "other.txt"}, mode, connections, false);
      task.Rename = true;
      task.NewName = "latest.zip";
      TTaskRun run;
      ParallelFrontEnd fe;
      fe.run = &run;
      const std::uint32_t count = run.Execute(fe, task, {});
      EXPECT_THAT(fe.Failures(), IsEmpty());
      outcome[connections] = {count, ReadFile(s.root + "/up/latest.zip")};
    }
    EXPECT_EQ(outcome[4].first, outcome[1].first);
    EXPECT_TRUE(outcome[4].second == outcome[1].second);
    if (mode == kOverwriteNewer) {
      EXPECT_TRUE(outcome[4].second == ReadFile(local.Path("backup-b.zip")));
    }
  }
}

// Every line of the communication log names its connection, each line is
// whole, and the password shows in none.
TEST(ParallelRunLog, EachLineNamesItsConnectionAndHidesThePassword) {
  test::PyFtpOptions o;
  o.password = "Hunter2Secret";
  auto py = std::make_shared<test::PyFtpServer>(o);
  const Server s = Hold(py, "pyftpdlib");
  TempDir local;
  const std::map<std::string, std::string> files = WriteSite(local);
  TempDir logs;
  TCopySettings task = TaskFor(s, local, kSiteEntries, kOverwriteAlways, 3, false);
  TTaskRun run;
  ParallelFrontEnd fe;
  fe.run = &run;
  fe.logFile = logs.Path("FtpLog.txt");
  EXPECT_EQ(run.Execute(fe, task, {}), files.size());
  const std::string log = ReadFile(fe.logFile);
  EXPECT_THAT(log, Not(HasSubstr("Hunter2Secret")));
  const auto line = ::testing::MatchesRegex(
      R"(\[[1-3]\] (Sent|Recv|Stat) [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}: .*)");
  std::set<std::string> numbers;
  std::size_t start = 0;
  while (start < log.size()) {
    std::size_t end = log.find("\r\n", start);
    if (end == std::string::npos) end = log.size();
    const std::string text = log.substr(start, end - start);
    start = end + 2;
    if (text.empty() || text.find_first_not_of('=') == std::string::npos ||
        text.find_first_not_of("=] [0123456789") == std::string::npos)
      continue;
    ASSERT_THAT(text, line);
    numbers.insert(text.substr(1, 1));
  }
  EXPECT_EQ(numbers, (std::set<std::string>{"1", "2", "3"}));
  EXPECT_THAT(log, HasSubstr("] Sent"));
  EXPECT_THAT(log, HasSubstr("PASS xxxxxx"));
}

}  // namespace
}  // namespace tessary
