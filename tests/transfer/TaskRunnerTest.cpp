// The runner algorithm through a front end that records what it is told and
// answers like a user would: order of the steps, cancel requests, refused
// passwords. The console's own texts are tested with Brantide as a process.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "ftp/ExtFtp.h"
#include "settings/CopySettings.h"
#include "settings/RemnantRecord.h"
#include "support/FtpServers.h"
#include "support/TempDir.h"
#include "transfer/LinesFrontEnd.h"
#include "transfer/LocalScan.h"
#include "transfer/TaskRun.h"
#include "transfer/TaskRunner.h"

namespace tessary {
namespace {

using test::PyFtpOptions;
using test::PyFtpServer;
using test::ReadFile;
using test::ScopedEnv;
using test::TempDir;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

class RecordingFrontEnd : public TRunnerFrontEnd {
 public:
  std::vector<std::string> log;
  std::string passwordAnswer;        // given when a password is asked for
  bool refusePassword = false;       // the user cancels the password dialog
  int stopAfterFiles = -1;           // Stopped() once this many uploads began
  bool cancelRunningUpload = false;  // cancel the upload thread while waiting
  // With cancelRunningUpload: the server's copy of the file under way, which
  // must have begun before the cancel, or nothing would be left to clean up.
  std::string cancelOnceServerHas;
  bool ServerHasPartOfTheFile() const {
    struct stat st {};
    return cancelOnceServerHas.empty() ||
           (::stat(cancelOnceServerHas.c_str(), &st) == 0 && st.st_size > 0);
  }
  bool cancelConnecting = false;     // cancel during the connection attempt
  int filesStarted = 0;
  TTaskRun* run = nullptr;  // the run this front end serves
  // What the run said at each wait: whether it was connecting, and the size
  // of the file under way.
  std::vector<std::pair<bool, std::int64_t>> seen;
  bool connectedAfterCancel = true;
  std::function<void()> onProcessMessages;  // more to do at each wait

  void TaskStarted(const TCopySettings& t) override { log.push_back("start " + t.TaskName); }
  void NothingToCopy() override { log.push_back("nothing to copy"); }
  void NoHostOrUser() override { log.push_back("no host or user"); }
  void ConfigureLog(TExtFtp&, const TCopySettings&) override { log.push_back("log"); }
  bool AskPassword(TFtpParams& p) override {
    log.push_back("password for " + p.Username);
    if (refusePassword) return false;
    p.Password = passwordAnswer;
    return true;
  }
  bool AskProxyPassword(TFtpProxyParams&) override {
    log.push_back("proxy password");
    return true;
  }
  void Connecting(const std::string& url) override { log.push_back("connecting " + url); }
  void ConnectError(const std::string&) override { log.push_back("connect error"); }
  void ConnectFailed(const std::string& host) override { log.push_back("failed " + host); }
  void TargetDirFailed(const std::string& d) override { log.push_back("target failed " + d); }
  void FileListFailed() override { log.push_back("list failed"); }
  void RunFailed(const std::string& host) override { log.push_back("run failed " + host); }
  void CopyStarted(const TCopySettings&, const std::string& url) override {
    log.push_back("copy to " + url);
  }
  void SubDirFailed(const std::string& d, const std::string&) override {
    log.push_back("subdir failed " + d);
  }
  void StatusLine(const std::string& line) override { log.push_back(line); }
  void FileStarted(const std::string& line) override {
    ++filesStarted;
    log.push_back("file " + line);
  }
  void FileNotFound(const std::string& path) override { log.push_back("not found " + path); }
  void CopyFinished(std::uint32_t count) override {
    log.push_back("finished " + std::to_string(count));
  }
  void Disconnected() override { log.push_back("disconnected"); }
  bool Stopped() override { return stopAfterFiles >= 0 && filesStarted >= stopAfterFiles; }
  void ProcessMessages() override {
    seen.emplace_back(run->Connecting(), run->FileSize());
    if (onProcessMessages) onProcessMessages();
    // What the status window's Cancel button leads to: the run is marked
    // stopped, and the run object is asked to cancel.
    if (cancelRunningUpload && filesStarted > 0 && ServerHasPartOfTheFile() && run->Cancel())
      stopAfterFiles = 0;
    if (cancelConnecting && run->Connecting()) {
      stopAfterFiles = 0;
      EXPECT_TRUE(run->Cancel());
      connectedAfterCancel = run->Ftp().Connected();
    }
  }
  bool CheckTimeOfExtraFiles() const override { return false; }
  bool dryRun = false;
  bool DryRun() const override { return dryRun; }
};

// A task "T" that copies `files` from `source` into "dest" on the server in
// the overwrite mode.
TCopySettings TaskFor(const PyFtpServer& srv, const TempDir& source,
                      const std::vector<std::string>& files, int mode = kOverwriteAlways) {
  TCopySettings t("T");
  t.Source = source.Path() + "/";
  t.SFiles = files;
  t.OvWrMode = mode;
  t.FtpPar.Host = srv.Host();
  t.FtpPar.Port = srv.Port();
  t.FtpPar.Username = srv.User();
  t.FtpPar.Password = srv.Password();
  t.FtpPar.Directory = "dest";
  return t;
}

class TaskRunnerTest : public ::testing::Test {
 protected:
  TaskRunnerTest() { fe_.run = &run_; }

  TCopySettings Task(const std::vector<std::string>& files) { return TaskFor(srv_, dir_, files); }
  std::string Url() const { return "ftp://127.0.0.1:" + std::to_string(srv_.Port()); }

  PyFtpServer srv_;
  TempDir dir_;
  TTaskRun run_;
  RecordingFrontEnd fe_;
};

TEST_F(TaskRunnerTest, StepsComeInOrderAndTheCountIsReturned) {
  dir_.Write("a.txt", "a");
  dir_.Write("b.txt", "b");
  TCopySettings t = Task({"a.txt", "b.txt"});
  EXPECT_EQ(run_.Execute(fe_, t, {}), 2u);
  EXPECT_THAT(fe_.log, ElementsAre("start T", "log", "connecting " + Url(), "copy to " + Url(),
                                   "file a.txt", "file b.txt", "finished 2", "disconnected"));
  EXPECT_EQ(ReadFile(srv_.Root() + "/dest/b.txt"), "b");
  EXPECT_FALSE(run_.Ftp().Connected());
}

TEST_F(TaskRunnerTest, NothingToCopyOrNoLoginEndsBeforeConnecting) {
  TCopySettings empty = Task({});
  EXPECT_EQ(run_.Execute(fe_, empty, {}), 0u);
  TCopySettings noUser = Task({"a.txt"});
  noUser.FtpPar.Username.clear();
  EXPECT_EQ(run_.Execute(fe_, noUser, {}), 0u);
  EXPECT_THAT(fe_.log, ElementsAre("start T", "nothing to copy", "start T", "no host or user"));
  EXPECT_EQ(srv_.Connections(), 0);
}

TEST_F(TaskRunnerTest, ExtraFilesAloneAreSomethingToCopy) {
  dir_.Write("x.txt", "x");
  TCopySettings t = Task({});
  EXPECT_EQ(run_.Execute(fe_, t, {"x.txt", "y.txt"}), 1u);
  EXPECT_THAT(fe_.log, Contains("file x.txt"));
  EXPECT_THAT(fe_.log, Contains("not found " + dir_.Path() + "/y.txt"));
}

// A FIFO named as an extra file is not read (that would block): the run
// says why it failed, not only that the file could not be opened.
TEST_F(TaskRunnerTest, AFifoNamedAsExtraFileFailsAsNotARegularFile) {
  const std::string fifo = dir_.Path() + "/pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  dir_.Write("x.txt", "x");
  TCopySettings t = Task({});
  EXPECT_EQ(run_.Execute(fe_, t, {"pipe", "x.txt"}), 1u);
  EXPECT_THAT(fe_.log, Contains("==> Error - Could not open file (-> Copy)"));
  EXPECT_THAT(fe_.log, Contains("==> Not a regular file: " + fifo));
  EXPECT_FALSE(test::PathExists(srv_.Root() + "/dest/pipe"));
  EXPECT_EQ(ReadFile(srv_.Root() + "/dest/x.txt"), "x");
}

TEST_F(TaskRunnerTest, RefusedPasswordConnectsToNothing) {
  dir_.Write("a.txt", "a");
  TCopySettings t = Task({"a.txt"});
  t.FtpPar.Password.clear();
  fe_.refusePassword = true;
  EXPECT_EQ(run_.Execute(fe_, t, {}), 0u);
  EXPECT_EQ(srv_.Connections(), 0);
  EXPECT_THAT(fe_.log, ElementsAre("start T", "log", "password for " + srv_.User(),
                                   "run failed 127.0.0.1", "disconnected"));
  EXPECT_EQ(t.FtpPar.Password, "");
}

TEST_F(TaskRunnerTest, PasswordGivenIsKeptInTheTask) {
  dir_.Write("a.txt", "a");
  TCopySettings t = Task({"a.txt"});
  t.FtpPar.Password.clear();
  fe_.passwordAnswer = srv_.Password();
  EXPECT_EQ(run_.Execute(fe_, t, {}), 1u);
  EXPECT_EQ(t.FtpPar.Password, srv_.Password());
  // A second run asks no more.
  fe_.log.clear();
  EXPECT_EQ(run_.Execute(fe_, t, {}), 1u);
  EXPECT_THAT(fe_.log, Not(Contains(HasSubstr("password"))));
}

TEST_F(TaskRunnerTest, StopRequestIsSeenBeforeEachFoundFileAndEachEntry) {
  for (int i = 0; i < 5; ++i) dir_.Write("m" + std::to_string(i) + ".txt", "m");
  dir_.Write("other.dat", "o");
  TCopySettings t = Task({"m*.txt", "other.dat"});
  fe_.stopAfterFiles = 1;
  EXPECT_EQ(run_.Execute(fe_, t, {"other.dat"}), 1u);
  EXPECT_EQ(fe_.filesStarted, 1);
  EXPECT_EQ(test::ListDir(srv_.Root() + "/dest").size(), 1u);
  EXPECT_THAT(fe_.log, Contains("finished 1"));
}

TEST_F(TaskRunnerTest, CancelDuringAnUploadEndsItAsTerminatedByUserAndStartsNoOther) {
  dir_.Write("c1.bin", test::RandomBytes(64 * 1024 * 1024, 2));
  dir_.Write("c2.bin", "second");
  TCopySettings t = Task({"c1.bin", "c2.bin"});
  fe_.cancelRunningUpload = true;
  fe_.cancelOnceServerHas = srv_.Root() + "/dest/c1.bin";
  EXPECT_EQ(run_.Execute(fe_, t, {}), 0u);
  EXPECT_THAT(fe_.log, ElementsAre("start T", "log", "connecting " + Url(), "copy to " + Url(),
                                   "file c1.bin", "==> Terminated by user (-> Copy)",
                                   "==> The incomplete copy of c1.bin was deleted on the server",
                                   "finished 0", "disconnected"));
}

// The run is connecting only around the connection attempt, and knows the
// size of each file while it is uploaded.
// What a cancelled upload leaves never looks current: it is deleted, or
// where the server refuses that, dated so that "only newer" replaces it.
// The next run uploads the whole file again.
TEST(TaskRunnerCancel, TheCutOffCopyIsDeletedOrReplacedByTheNextRun) {
  TempDir local;
  const std::string content = test::RandomBytes(64 * 1024 * 1024, 7);
  local.Write("big.bin", content);
  for (const bool deleteRefused : {false, true}) {
    SCOPED_TRACE(deleteRefused ? "DELE refused" : "DELE allowed");
    PyFtpOptions o;
    if (deleteRefused) o.disabled = {"DELE"};
    PyFtpServer server(o);
    test::MakeDirs(server.Root() + "/dest");
    TCopySettings task = TaskFor(server, local, {"big.bin"});
    task.OvWrMode = 1;
    const std::string remote = server.Root() + "/dest/big.bin";
    {
      RecordingFrontEnd fe;
      TTaskRun run;
      fe.run = &run;
      fe.cancelRunningUpload = true;
      fe.cancelOnceServerHas = remote;
      EXPECT_EQ(run.Execute(fe, task, {}), 0u);
      EXPECT_THAT(fe.log, Contains("==> Terminated by user (-> Copy)"));
      if (deleteRefused) {
        EXPECT_THAT(fe.log, Contains(HasSubstr("==> The incomplete copy of big.bin is left on the "
                                               "server, dated 1980-01-02")));
        ASSERT_EQ(::access(remote.c_str(), F_OK), 0);
        EXPECT_LT(test::ReadFile(remote).size(), content.size());
        struct stat st {};
        ASSERT_EQ(::stat(remote.c_str(), &st), 0);
        EXPECT_EQ(st.st_mtime, 315619200);  // 1980-01-02 00:00 UTC
      } else {
        EXPECT_THAT(fe.log, Contains("==> The incomplete copy of big.bin was deleted on the server"));
        EXPECT_NE(::access(remote.c_str(), F_OK), 0);
      }
    }
    RecordingFrontEnd fe;
    TTaskRun run;
    fe.run = &run;
    EXPECT_EQ(run.Execute(fe, task, {}), 1u);
    EXPECT_TRUE(test::ReadFile(remote) == content);
  }
}

TEST_F(TaskRunnerTest, TheRunKnowsWhenItConnectsAndTheSizeOfTheFileUnderWay) {
  dir_.Write("a.txt", "a");
  dir_.Write("b.txt", std::string(70000, 'b'));
  TCopySettings t = Task({"a.txt", "b.txt"});
  EXPECT_EQ(run_.Execute(fe_, t, {}), 2u);
  ASSERT_FALSE(fe_.seen.empty());
  EXPECT_TRUE(std::any_of(fe_.seen.begin(), fe_.seen.end(), [](const auto& s) { return s.first; }));
  std::vector<std::int64_t> sizes;
  for (const auto& [connecting, size] : fe_.seen) {
    if (!connecting && (sizes.empty() || sizes.back() != size)) sizes.push_back(size);
  }
  EXPECT_THAT(sizes, ElementsAre(0, 1, 70000));
  EXPECT_FALSE(run_.Connecting());
}

// Cancel during the connection attempt disconnects at once; the run then
// ends without copying.
TEST_F(TaskRunnerTest, CancelWhileConnectingDisconnectsAndCopiesNothing) {
  dir_.Write("a.txt", "a");
  TCopySettings t = Task({"a.txt"});
  fe_.cancelConnecting = true;
  EXPECT_EQ(run_.Execute(fe_, t, {}), 0u);
  EXPECT_FALSE(fe_.connectedAfterCancel);
  EXPECT_THAT(fe_.log, ElementsAre("start T", "log", "connecting " + Url(), "run failed 127.0.0.1",
                                   "disconnected"));
  EXPECT_FALSE(test::PathExists(srv_.Root() + "/dest/a.txt"));
  // Between runs there is nothing to cancel.
  EXPECT_FALSE(run_.Cancel());
}

// A source folder that is not set, not there or not a folder ends the run
// before it connects or makes any remote folder, and the report names it.
TEST_F(TaskRunnerTest, AnUnusableSourceFolderEndsTheRunBeforeConnecting) {
  dir_.Write("plain.txt", "not a folder");
  struct Case {
    std::string source;
    std::string report;
  };
  const Case cases[] = {
      {"", "=> No source folder is set"},
      {dir_.Path() + "/gone/",
       "=> Source folder not found: " + dir_.Path() + "/gone/ (No such file or directory)"},
      {dir_.Path() + "/plain.txt",
       "=> Source folder not found: " + dir_.Path() + "/plain.txt (Not a directory)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    fe_.log.clear();
    TCopySettings t = Task({"*.txt"});
    t.Source = c.source;
    EXPECT_EQ(run_.Execute(fe_, t, {}), 0u);
    EXPECT_THAT(fe_.log, ElementsAre("start T", c.report));
    // Relative extra files need the folder too; absolute ones do not.
    fe_.log.clear();
    t.SFiles.clear();
    EXPECT_EQ(run_.Execute(fe_, t, {"plain.txt"}), 0u);
    EXPECT_THAT(fe_.log, ElementsAre("start T", c.report));
  }
  EXPECT_EQ(srv_.Connections(), 0);
  EXPECT_FALSE(test::PathExists(srv_.Root() + "/dest"));
  TCopySettings absolute = Task({});
  absolute.Source.clear();
  EXPECT_EQ(run_.Execute(fe_, absolute, {dir_.Path() + "/plain.txt"}), 1u);
  EXPECT_EQ(ReadFile(srv_.Root() + "/dest/plain.txt"), "not a folder");
}

// Why a connection failed, named for each cause, with the server's words
// where it said something.
TEST_F(TaskRunnerTest, AFailedConnectionNamesItsCause) {
  class ReasonFrontEnd : public RecordingFrontEnd {
   public:
    std::string reason;
    void ConnectError(const std::string& e) override { reason = e; }
  };
  test::SilentServer silent;
  dir_.Write("a.txt", "a");
  struct Case {
    const char* label;
    int port;
    std::string password;
    int readTimeoutMs;  // 0: the client's own
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"wrong password", srv_.Port(), "wrong", 0, {"Login incorrect", "530 "}},
      {"refused", test::FindFreePort(), srv_.Password(), 0, {"Connection refused"}},
      {"no greeting", silent.Port(), srv_.Password(), 1000, {"No answer within 1 s"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ReasonFrontEnd fe;
    fe.run = &run_;
    TCopySettings t = Task({"a.txt"});
    t.FtpPar.Port = c.port;
    t.FtpPar.Password = c.password;
    run_.Ftp().ReadTimeout = c.readTimeoutMs;
    EXPECT_EQ(run_.Execute(fe, t, {}), 0u);
    for (const std::string& part : c.expected) EXPECT_THAT(fe.reason, HasSubstr(part));
    EXPECT_THAT(fe.log, Contains("failed 127.0.0.1"));
  }
}

// Cancel from another thread (the window's, while the run waits on its
// own) ends the wait for a server that never answers at once.
TEST_F(TaskRunnerTest, CancelFromAnotherThreadEndsTheWaitForASilentServer) {
  test::SilentServer silent;
  dir_.Write("a.txt", "a");
  TCopySettings t = Task({"a.txt"});
  t.FtpPar.Port = silent.Port();
  std::atomic<bool> done{false};
  std::uint32_t count = 99;
  const auto started = std::chrono::steady_clock::now();
  std::thread worker([&] {
    count = run_.Execute(fe_, t, {});
    done = true;
  });
  while (!run_.Connecting() && std::chrono::steady_clock::now() - started < std::chrono::seconds(5))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(done.load());
  const auto cancelled = std::chrono::steady_clock::now();
  EXPECT_TRUE(run_.Cancel());
  while (!done && std::chrono::steady_clock::now() - cancelled < std::chrono::seconds(30))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const auto waited = std::chrono::steady_clock::now() - cancelled;
  worker.join();
  EXPECT_LT(waited, std::chrono::seconds(1));
  EXPECT_EQ(count, 0u);
  EXPECT_THAT(fe_.log, Contains("run failed 127.0.0.1"));
  EXPECT_FALSE(run_.Ftp().Connected());
  // The cancel belongs to that run: the next one connects.
  t.FtpPar.Port = srv_.Port();
  EXPECT_EQ(run_.Execute(fe_, t, {}), 1u);
}

TEST_F(TaskRunnerTest, FailedUploadIsAStatusLineAndTheRunGoesOn) {
  PyFtpServer refusing([] {
    test::PyFtpOptions o;
    o.storReply = 553;
    o.storReplyTimes = 1;
    return o;
  }());
  dir_.Write("a.txt", "a");
  dir_.Write("b.txt", "b");
  TCopySettings t = Task({"a.txt", "b.txt"});
  t.FtpPar.Port = refusing.Port();
  EXPECT_EQ(run_.Execute(fe_, t, {}), 1u);
  EXPECT_THAT(fe_.log, Contains("==> Error - Could not write to FTP (-> Copy)"));
  EXPECT_EQ(ReadFile(refusing.Root() + "/dest/b.txt"), "b");
  EXPECT_FALSE(test::PathExists(refusing.Root() + "/dest/a.txt"));
}

TEST_F(TaskRunnerTest, EachEntrySeesTheFilesThatEarlierEntriesUploaded) {
  dir_.Write("a.txt", "a");
  dir_.Write("b.txt", "b");
  TCopySettings t = Task({"a.txt", "*.txt"});
  t.OvWrMode = kOverwriteNever;
  EXPECT_EQ(run_.Execute(fe_, t, {}), 2u);
  EXPECT_EQ(std::count(fe_.log.begin(), fe_.log.end(), "file a.txt"), 1);
  EXPECT_EQ(std::count(fe_.log.begin(), fe_.log.end(), "file b.txt"), 1);
}

TEST_F(TaskRunnerTest, UnchangedBaseDirectoryIsListedOnceForAllEntries) {
  dir_.Write("a.txt", "a");
  dir_.Write("b.txt", "b");
  test::MakeDirs(srv_.Root() + "/dest");
  test::WriteFile(srv_.Root() + "/dest/a.txt", "remote a");
  test::WriteFile(srv_.Root() + "/dest/b.txt", "remote b");
  TCopySettings t = Task({"a.txt", "b.txt", "*.txt"});
  t.OvWrMode = kOverwriteNever;
  EXPECT_EQ(run_.Execute(fe_, t, {"a.txt"}), 0u);
  const std::vector<std::string> commands = srv_.Commands();
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "MLSD"), 1);
  EXPECT_EQ(ReadFile(srv_.Root() + "/dest/a.txt"), "remote a");
}

void SetTime(const std::string& path, std::time_t when) {
  struct timeval times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(::utimes(path.c_str(), times), 0) << path;
}

std::time_t ModTime(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mtime;
}

// A folder the run has just made holds nothing: mode "always", which looks
// at no remote file, does not list it; the careful modes still do.
TEST(TaskRunnerNewFolders, OnlyTheCarefulModesListAFolderTheRunMade) {
  struct Case {
    int mode;
    int listings;
  };
  for (const Case c : {Case{kOverwriteAlways, 0}, Case{kOverwriteNewer, 2},
                       Case{kOverwriteNever, 2}}) {
    PyFtpServer srv;
    TempDir dir;
    dir.Write("sub/b.txt", "b");
    TCopySettings t = TaskFor(srv, dir, {"sub/b.txt"}, c.mode);
    TTaskRun run;
    RecordingFrontEnd fe;
    fe.run = &run;
    EXPECT_EQ(run.Execute(fe, t, {}), 1u) << c.mode;
    EXPECT_EQ(ReadFile(srv.Root() + "/dest/sub/b.txt"), "b") << c.mode;
    const std::vector<std::string> commands = srv.Commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "MLSD"), c.listings) << c.mode;
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "MKD dest"), 1) << c.mode;
    // A later dry run of the same run object finds both folders there and
    // lists them: what the earlier run made is not taken for empty now.
    fe.dryRun = true;
    run.Execute(fe, t, {});
    const std::vector<std::string> again = srv.Commands();
    EXPECT_EQ(std::count(again.begin(), again.end(), "MLSD"), c.listings + 2) << c.mode;
  }
}

// The server's copy gets the time the file had when it was opened and read:
// a change made while it was sent is not taken for the copy's.
TEST_F(TaskRunnerTest, TheCopyGetsTheTimeTheFileHadWhenItWasRead) {
  dir_.Write("a.txt", "a");
  const std::time_t read = 1600000000;
  SetTime(dir_.Path("a.txt"), read);
  bool touched = false;
  fe_.onProcessMessages = [&] {
    if (touched || run_.FileSize() <= 0) return;
    touched = true;
    SetTime(dir_.Path("a.txt"), read + 3600);
  };
  TCopySettings t = Task({"a.txt"});
  EXPECT_EQ(run_.Execute(fe_, t, {}), 1u);
  EXPECT_TRUE(touched);
  EXPECT_EQ(ModTime(srv_.Root() + "/dest/a.txt"), read);
}

// "Only newer" with more files than are asked about in one go: a server that
// lists with MLSD and one that lists with LIST only (whose times the runner
// asks with MDTM in batches, or takes from the listing where it decides)
// must upload exactly the same files.
TEST(TaskRunnerOnlyNewer, ListOnlyAndMlsdServersUploadTheSameFiles) {
  constexpr int kFiles = 1205;
  const std::time_t base = std::time(nullptr) - 5 * 86400 + 17;
  TempDir local;
  // By the file's number: remote missing, a day older, a day newer, equal,
  // three seconds older (only MDTM can tell).
  const std::time_t remoteShift[] = {0, -86400, 86400, 0, -3};
  std::set<std::string> expected;
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "f" + std::to_string(i) + ".txt";
    local.Write(name, "x");
    SetTime(local.Path() + "/" + name, base + i);
    if (i % 5 == 0 || i % 5 == 1 || i % 5 == 4) expected.insert(name);
  }
  for (bool mlsd : {true, false}) {
    PyFtpOptions o;
    o.mlsd = mlsd;
    PyFtpServer server(o);
    test::MakeDirs(server.Root() + "/dest");
    for (int i = 0; i < kFiles; ++i) {
      if (i % 5 == 0) continue;
      const std::string path = server.Root() + "/dest/f" + std::to_string(i) + ".txt";
      test::WriteFile(path, "old");
      SetTime(path, base + i + remoteShift[i % 5]);
    }
    TCopySettings task = TaskFor(server, local, {"*.txt"});
    task.OvWrMode = 1;
    RecordingFrontEnd fe;
    TTaskRun run;
    fe.run = &run;
    EXPECT_EQ(run.Execute(fe, task, {}), expected.size()) << (mlsd ? "MLSD" : "LIST");
    std::set<std::string> started;
    for (const std::string& line : fe.log) {
      EXPECT_NE(line.rfind("==>", 0), 0u) << line;
      if (line.rfind("file ", 0) == 0) started.insert(line.substr(5));
    }
    EXPECT_EQ(started, expected) << (mlsd ? "MLSD" : "LIST");
    const std::vector<std::string> commands = server.Commands();
    const auto mdtms = std::count_if(commands.begin(), commands.end(),
                                     [](const std::string& c) { return c.rfind("MDTM ", 0) == 0; });
    // A name the listing lacks is asked once, directly: a listing alone
    // does not prove a file absent.
    const int missing = (kFiles + 4) / 5;
    if (mlsd) {
      EXPECT_EQ(mdtms, missing);
    } else {
      // The equal and the three-seconds-older files need MDTM; the files a
      // day apart are decided by the listing once two answers taught the
      // client its clock.
      const int undecidable = 2 * kFiles / 5;
      EXPECT_GE(mdtms, undecidable + missing);
      EXPECT_LT(mdtms, undecidable + missing + 200);
    }
    EXPECT_EQ(server.Connections(), 1);
    EXPECT_EQ(test::ReadFile(server.Root() + "/dest/f4.txt"), "x");
    EXPECT_EQ(test::ReadFile(server.Root() + "/dest/f2.txt"), "old");
  }
}

// How a dry run's lines and the summary give a time difference: at most two
// units, the smaller one left out when it is zero, rounded to the second.
TEST(DecisionTextTest, SpansAndReasons) {
  const std::pair<double, const char*> spans[] = {
      {0, "0 s"},          {0.4, "0 s"},          {45, "45 s"},        {59.6, "1 min"},
      {60, "1 min"},       {725, "12 min 5 s"},   {3600, "1 h"},       {11520, "3 h 12 min"},
      {11521, "3 h 12 min"}, {86400, "1 d"},      {187200, "2 d 4 h"}, {-600, "10 min"},
  };
  for (const auto& [seconds, text] : spans) EXPECT_EQ(SpanText(seconds), text) << seconds;

  // 2026-07-14 10:00:00 UTC as a date-time value, and 3 h 12 min before it.
  const double noon = 46217.0 + 10.0 / 24;
  const double earlier = noon - 11520.0 / 86400;
  struct Case {
    TFileDecision decision;
    const char* keyword;
    std::string text;
  };
  const Case cases[] = {
      {{true, TDecisionReason::drNew, 0, 0}, "new", "new"},
      {{true, TDecisionReason::drNewer, noon, earlier}, "newer", "newer by 3 h 12 min"},
      {{false, TDecisionReason::drRemoteNewer, earlier, noon}, "remote-newer",
       "the server's copy is newer by 3 h 12 min"},
      {{false, TDecisionReason::drUpToDate, noon, noon}, "up-to-date", "up to date"},
      {{false, TDecisionReason::drExists, 0, 0}, "exists", "exists; never overwrite"},
      {{true, TDecisionReason::drAlways, 0, 0}, "always", "always overwrite"},
      {{true, TDecisionReason::drNoRemoteTime, noon, 0}, "no-remote-time",
       "the server gives no time for its copy"},
      {{false, TDecisionReason::drCutOff, 0, 0}, "cut-off", CutOffCopyText()},
      {{false, TDecisionReason::drUnknown, 0, 0}, "unknown",
       "the server does not say whether it has the file"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecisionKeyword(c.decision), c.keyword);
    EXPECT_EQ(DecisionText(c.decision), c.text);
  }
}

// A cancelled upload whose cut-off copy the server would not delete: "never"
// must not take that copy for the file it keeps. The run reports the file as
// failed until the copy is gone or replaced, and a full upload ends that.

std::int64_t SizeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// Cancels the upload once the server holds a megabyte of it, as the status
// window's Cancel or a stop signal does; can run as a dry run.
class CutOffFrontEnd : public test::LinesFrontEnd {
 public:
  TTaskRun* run = nullptr;
  std::string cancelWhenServerHas;  // the server's copy of the file under way
  bool dryRun = false;

  void ProcessMessages() override {
    if (run != nullptr && !cancelWhenServerHas.empty() &&
        SizeOf(cancelWhenServerHas) >= 1024 * 1024 && run->Cancel())
      stopped_ = true;
  }
  bool Stopped() override { return stopped_; }
  bool DryRun() const override { return dryRun; }

 private:
  bool stopped_ = false;
};

class CutOffCopyTest : public ::testing::Test {
 protected:
  CutOffCopyTest() : server_(RefusingDele()) {
    local_.Write("big.bin", content_);
    test::MakeDirs(server_.Root() + "/dest");
  }

  static PyFtpOptions RefusingDele() {
    PyFtpOptions o;
    o.disabled = {"DELE"};
    return o;
  }

  TRemnantKey Key() const { return {"127.0.0.1", server_.Port(), server_.User(), "/dest/big.bin"}; }

  // Runs the task once; returns the files uploaded.
  std::uint32_t Run(int mode, CutOffFrontEnd& fe) {
    TTaskRun run;
    fe.run = &run;
    TCopySettings task = TaskFor(server_, local_, {"big.bin"}, mode);
    return run.Execute(fe, task, {});
  }

  std::vector<TRemnantEntry> Recorded() const {
    return test::PathExists(record_) ? ParseRemnantRecord(ReadFile(record_))
                                     : std::vector<TRemnantEntry>{};
  }

  TempDir state_;
  const ScopedEnv stateHome_{"XDG_STATE_HOME", state_.Path()};
  const std::string record_ = state_.Path() + "/tessary/remnants";
  TempDir local_;
  const std::string content_ = test::RandomBytes(64 * 1024 * 1024, 11);
  PyFtpServer server_;
  const std::string remote_ = server_.Root() + "/dest/big.bin";
};

TEST_F(CutOffCopyTest, NeverReportsTheCopyUntilItIsGoneOrReplaced) {
  const std::time_t before = std::time(nullptr);
  {
    CutOffFrontEnd fe;
    fe.cancelWhenServerHas = remote_;
    EXPECT_EQ(Run(kOverwriteNever, fe), 0u);
  }
  const std::int64_t left = SizeOf(remote_);
  ASSERT_GT(left, 0);
  ASSERT_LT(left, static_cast<std::int64_t>(content_.size()));
  const std::vector<TRemnantEntry> entries = Recorded();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(SameRemnantKey(entries[0].Key, Key()));
  EXPECT_EQ(entries[0].Size, left);
  EXPECT_GE(entries[0].LeftAt, before);
  EXPECT_LE(entries[0].LeftAt, std::time(nullptr));
  const std::string recorded = ReadFile(record_);
  EXPECT_EQ(recorded.find(server_.Password()), std::string::npos);

  // Later runs in "never", and their dry runs, report it and change nothing.
  for (const bool dry : {false, true}) {
    SCOPED_TRACE(dry ? "dry run" : "run");
    CutOffFrontEnd fe;
    fe.dryRun = dry;
    EXPECT_EQ(Run(kOverwriteNever, fe), 0u);
    EXPECT_THAT(fe.Failures(), ElementsAre("==> big.bin: " + CutOffCopyText()));
    EXPECT_THAT(fe.started, IsEmpty());
    EXPECT_EQ(SizeOf(remote_), left);
    EXPECT_EQ(ReadFile(record_), recorded);
  }

  // What ends the report: the copy gone or replaced on the server, or an
  // upload of the whole file. A dry run decides alike but keeps the record.
  const std::string cutOff = content_.substr(0, static_cast<std::size_t>(left));
  struct Case {
    const char* title;
    std::function<void()> onServer;
    int mode;
    bool dry;
    std::uint32_t uploaded;
    std::string remoteAfter;
    bool recordKept;
  };
  const Case cases[] = {
      {"replaced by a copy of another size", [&] { test::WriteFile(remote_, "another"); },
       kOverwriteNever, false, 0, "another", false},
      {"replaced, dry run", [&] { test::WriteFile(remote_, "another"); }, kOverwriteNever, true, 0,
       "another", true},
      {"deleted on the server", [&] { ::unlink(remote_.c_str()); }, kOverwriteNever, false, 1,
       content_, false},
      {"deleted, dry run", [&] { ::unlink(remote_.c_str()); }, kOverwriteNever, true, 1, "", true},
      {"uploaded whole in always", [] {}, kOverwriteAlways, false, 1, content_, false},
      {"uploaded whole in only newer", [] {}, kOverwriteNewer, false, 1, content_, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    test::WriteFile(remote_, cutOff);
    test::SetFileTime(remote_, 315619200);  // as the cancelled run dated it
    test::WriteFile(record_, recorded, 0600);
    c.onServer();
    CutOffFrontEnd fe;
    fe.dryRun = c.dry;
    EXPECT_EQ(Run(c.mode, fe), c.uploaded);
    EXPECT_THAT(fe.Failures(), IsEmpty());
    if (c.remoteAfter.empty()) {
      EXPECT_FALSE(test::PathExists(remote_));
    } else {
      EXPECT_TRUE(test::SameBytes(ReadFile(remote_), c.remoteAfter));
    }
    EXPECT_EQ(Recorded().size(), c.recordKept ? 1u : 0u);
  }
}

// Where the server deletes the cut-off copy, there is nothing to record,
// and an older entry for that file goes.
TEST(CutOffCopyDeleted, LeavesNoEntry) {
  TempDir state;
  const ScopedEnv stateHome("XDG_STATE_HOME", state.Path());
  TempDir local;
  local.Write("big.bin", test::RandomBytes(64 * 1024 * 1024, 12));
  PyFtpServer server;
  test::MakeDirs(server.Root() + "/dest");
  TRemnantRecord record(TRemnantRecord::DefaultFileName());
  const TRemnantKey key{"127.0.0.1", server.Port(), server.User(), "/dest/big.bin"};
  const TRemnantKey other{"127.0.0.1", server.Port(), server.User(), "/dest/other.bin"};
  ASSERT_EQ(record.Put({key, 5, 0}), "");
  ASSERT_EQ(record.Put({other, 5, 0}), "");
  // "Always" decides nothing by the record: only the cancelled upload's
  // clean-up may clear the entry.
  TCopySettings task = TaskFor(server, local, {"big.bin"}, kOverwriteAlways);
  CutOffFrontEnd fe;
  TTaskRun run;
  fe.run = &run;
  fe.cancelWhenServerHas = server.Root() + "/dest/big.bin";
  EXPECT_EQ(run.Execute(fe, task, {}), 0u);
  EXPECT_THAT(fe.Failures(),
              Contains("==> The incomplete copy of big.bin was deleted on the server"));
  EXPECT_FALSE(test::PathExists(server.Root() + "/dest/big.bin"));
  EXPECT_FALSE(record.Find(key));
  EXPECT_TRUE(record.Find(other));
}

// A record that cannot be written costs the record, not the run: the
// status says why, and the cut-off copy is still dated.
TEST_F(CutOffCopyTest, ARecordThatCannotBeWrittenIsReported) {
  test::WriteFile(state_.Path() + "/tessary", "a file where the folder belongs");
  CutOffFrontEnd fe;
  fe.cancelWhenServerHas = remote_;
  EXPECT_EQ(Run(kOverwriteNever, fe), 0u);
  EXPECT_THAT(fe.Failures(),
              Contains("==> The record of cut-off copies cannot be written: " + record_ +
                       " (Not a directory)"));
  EXPECT_THAT(fe.Failures(), Contains(HasSubstr("is left on the server, dated 1980-01-02")));
}

// Records what a run decided about each file, and stops it on request.
class DecisionsFrontEnd : public test::LinesFrontEnd {
 public:
  bool dryRun = false;
  // Stopped() once this many "==>" lines were told.
  std::size_t stopAfterFailures = SIZE_MAX;
  std::vector<std::string> found;                // local paths, in order
  std::map<std::string, std::string> decisions;  // remote path -> keyword
  std::map<std::string, std::string> excluded;   // remote path -> mask

  bool DryRun() const override { return dryRun; }
  void FileStarted(const std::string& line) override {
    started.push_back(line);
    lines.push_back("file " + line);
  }
  void FileFound(const std::string& sourcePath) override { found.push_back(sourcePath); }
  void FileSkipped(const TFileItem& file, const TFileDecision& decision) override {
    decisions[file.RemotePath] = DecisionKeyword(decision);
  }
  void FileWouldUpload(const TFileItem& file, std::int64_t,
                       const TFileDecision& decision) override {
    decisions[file.RemotePath] = "upload " + DecisionKeyword(decision);
  }
  void FileUploaded(const TFileItem& file, std::int64_t, double, bool) override {
    decisions[file.RemotePath] = "uploaded";
  }
  void FileExcluded(const TFileItem& file, const std::string& mask) override {
    excluded[file.RemotePath] = mask;
  }
  bool Stopped() override { return Failures().size() >= stopAfterFailures; }
};

// An entry's failed search is told where the entry comes, after the files
// of the entries before it and before those of the entries after it.
TEST(LocalScanRun, AFailedSearchIsToldInEntryOrderBetweenTheFiles) {
  TempDir local;
  local.Write("a.txt", "a");
  local.Write("sub/s.txt", "s");
  local.Write("plain.txt", "p");
  local.Write("z.txt", "z");
  ASSERT_EQ(::symlink("loop", local.Path("loop").c_str()), 0);
  PyFtpServer server;
  for (const int mode : {kOverwriteAlways, kOverwriteNewer}) {
    SCOPED_TRACE(mode);
    test::RemoveTree(server.Root() + "/dest");
    DecisionsFrontEnd fe;
    TTaskRun run;
    TCopySettings task = TaskFor(
        server, local,
        {"a.txt", "gone/*.txt", "sub/*.txt", "*.zip", "plain.txt/*", "loop/*", "z.txt"}, mode);
    EXPECT_EQ(run.Execute(fe, task, {}), 3u);
    EXPECT_THAT(fe.lines,
                ElementsAre("file a.txt", "==> No such file or directory", "file sub/s.txt",
                            "==> No such file or directory", "==> Not a directory",
                            "==> Too many levels of symbolic links", "file z.txt", "finished 3"));
    EXPECT_THAT(fe.found,
                ElementsAre(local.Path("a.txt"), local.Path("sub/s.txt"), local.Path("z.txt")));
  }
}

// "Only newer" through entries in several folders, with exclusions among the
// files: each file is decided against its own time, in entry order, through
// one connection or two, in a dry run as in a real one, listed by MLSD or
// by LIST (whose times are asked in batches). A folder the server lacks
// holds only new files.
TEST(LocalScanRun, OnlyNewerDecidesEachFileOfEachFolderByItsOwnTime) {
  TempDir local;
  // Folder, entry, and the files of each; every local file is dated ten
  // days after the one before, so that a time taken from a neighbour
  // changes the decision.
  struct Folder {
    std::string dir, entry, extension;
    int files;
    bool onServer;
  };
  const Folder folders[] = {
      {"", "*.html", ".html", 8, true},
      {"sub1/", "sub1/*", ".dat", 8, true},
      {"sub2/", "sub2/*.txt", ".txt", 5, false},
  };
  const std::string exclude = "t3.html,sub1-5*";
  struct Expected {
    std::string decision, dryDecision;
  };
  std::map<std::string, Expected> expected;  // remote path -> decisions
  std::map<std::string, std::string> excluded;
  std::map<std::string, std::time_t> remoteTime;  // remote path -> its time; none: missing
  std::time_t when = std::time(nullptr) - 400 * 86400;
  for (const Folder& f : folders) {
    const std::string prefix = f.dir.empty() ? "t" : f.dir.substr(0, f.dir.size() - 1) + "-";
    for (int k = 0; k < f.files; ++k, when += 10 * 86400) {
      const std::string name = prefix + std::to_string(k) + f.extension;
      const std::string remote = f.dir + name;
      test::SetFileTime(local.Write(f.dir + name, "local " + name), when);
      if (name == "t3.html" || name == "sub1-5.dat") {
        excluded[remote] = name == "t3.html" ? "t3.html" : "sub1-5*";
        continue;
      }
      if (!f.onServer || k % 4 == 0) {
        expected[remote] = {"uploaded", "upload new"};
        continue;
      }
      const std::time_t shift[] = {0, -86400, 86400, 0};
      remoteTime[remote] = when + shift[k % 4];
      expected[remote] = k % 4 == 1   ? Expected{"uploaded", "upload newer"}
                         : k % 4 == 2 ? Expected{"remote-newer", "remote-newer"}
                                      : Expected{"up-to-date", "up-to-date"};
    }
  }
  struct Case {
    bool mlsd;
    int connections;
    bool dryRun;
  };
  const Case cases[] = {{true, 1, false}, {true, 2, false}, {true, 1, true}, {false, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mlsd ? "MLSD" : "LIST") + ", " + std::to_string(c.connections) +
                 " connection(s)" + (c.dryRun ? ", dry run" : ""));
    test::PyFtpOptions options;
    options.mlsd = c.mlsd;
    PyFtpServer server(options);
    for (const auto& [remote, time] : remoteTime) {
      const std::string path = server.Root() + "/dest/" + remote;
      test::MakeDirs(path.substr(0, path.rfind('/')));
      test::WriteFile(path, "remote");
      test::SetFileTime(path, time);
    }
    TCopySettings task = TaskFor(server, local, {}, kOverwriteNewer);
    for (const Folder& f : folders) task.SFiles.push_back(f.entry);
    task.Exclude = exclude;
    task.FtpPar.Connections = c.connections;
    DecisionsFrontEnd fe;
    fe.dryRun = c.dryRun;
    TTaskRun run;
    run.Execute(fe, task, {});
    EXPECT_THAT(fe.Failures(), IsEmpty());
    std::map<std::string, std::string> want;
    for (const auto& [remote, e] : expected) want[remote] = c.dryRun ? e.dryDecision : e.decision;
    EXPECT_EQ(fe.decisions, want);
    EXPECT_EQ(fe.excluded, excluded);
    // Entry after entry: the folders come in the task's order.
    std::vector<std::size_t> folderOrder;
    for (const std::string& path : fe.found) {
      const std::string rel = path.substr(local.Path().size() + 1);
      const std::size_t index = rel.rfind("sub1/", 0) == 0 ? 1 : rel.rfind("sub2/", 0) == 0 ? 2 : 0;
      if (folderOrder.empty() || folderOrder.back() != index) folderOrder.push_back(index);
    }
    EXPECT_THAT(folderOrder, ElementsAre(0, 1, 2));
    if (!c.dryRun) {
      EXPECT_EQ(ReadFile(server.Root() + "/dest/sub1/sub1-1.dat"), "local sub1-1.dat");
      EXPECT_EQ(ReadFile(server.Root() + "/dest/sub1/sub1-2.dat"), "remote");
      EXPECT_EQ(ReadFile(server.Root() + "/dest/sub2/sub2-3.txt"), "local sub2-3.txt");
    }
  }
}

// The thread ends with the run, however the run ends: one that cannot
// connect, whose target folder fails or that is stopped returns without
// reading a long backlog of entries first, and tells nothing of them.
TEST(LocalScanRun, TheScanEndsWithTheRun) {
  constexpr int kEntries = 5000;
  TempDir backlog;
  for (int i = 0; i < 3000; ++i) backlog.Write("f" + std::to_string(i) + ".dat", "");
  // What reading the folder once costs here; the whole backlog costs
  // kEntries times as much.
  auto once = std::chrono::steady_clock::duration::max();
  for (int i = 0; i < 3; ++i) {
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(ScanEntry({backlog.Path() + "/", "*.none"}, "", true).Error, ENOENT);
    once = std::min(once, std::chrono::steady_clock::now() - started);
  }
  const auto wholeScan = once * kEntries;

  PyFtpServer server;
  test::WriteFile(server.Root() + "/blocker", "not a folder");
  struct Case {
    std::string label;
    int port;
    std::string directory;
    std::size_t stopAfterFailures;
    std::size_t failuresTold;
    std::string lastLine;
  };
  const Case cases[] = {
      {"no connection", test::FindFreePort(), "dest", SIZE_MAX, 0, "run failed"},
      {"target folder fails", server.Port(), "blocker/dest", SIZE_MAX, 0, "run failed"},
      {"stopped", server.Port(), "dest", 3, 3, "finished 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TCopySettings task =
        TaskFor(server, backlog, std::vector<std::string>(kEntries, "*.none"), kOverwriteNewer);
    task.FtpPar.Port = c.port;
    task.FtpPar.Directory = c.directory;
    DecisionsFrontEnd fe;
    fe.stopAfterFailures = c.stopAfterFailures;
    TTaskRun run;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(run.Execute(fe, task, {}), 0u);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_LT(took, wholeScan / 4)
        << "the run took " << std::chrono::duration<double>(took).count() << " s, the whole scan "
        << std::chrono::duration<double>(wholeScan).count() << " s";
    EXPECT_EQ(fe.Failures().size(), c.failuresTold);
    ASSERT_FALSE(fe.lines.empty());
    EXPECT_EQ(fe.lines.back(), c.lastLine);
  }
}

}  // namespace
}  // namespace tessary
