// What Brantide prints and asks around a run: passwords, proxies, the
// communication log, failed connections and TLS without certificates.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <optional>

#include "integration/BrantideSupport.h"
#include "support/FtpServers.h"

namespace tessary::test {
namespace {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

std::string PortText(int port) {
  return std::to_string(port);
}

class BrantideConsoleTest : public ::testing::Test {
 protected:
  TCopySettings Task(const std::string& name, const std::string& password) {
    TCopySettings t = b_.Task(name, srv_.Host(), srv_.Port(), srv_.User(), password, "in");
    t.SFiles = {"a.txt"};
    return t;
  }
  void SetUp() override { b_.SourceFile("a.txt", "alpha"); }

  PyFtpServer srv_;
  BrantideRunner b_;
};

TEST_F(BrantideConsoleTest, MissingPasswordIsTypedAtTheTerminalWithStars) {
  b_.WriteTasks({Task("T", "")});
  PtyProcess p(b_.Program(), b_.Options({"T"}));
  const std::string prompt = "Enter password for user \"" + srv_.User() + "\": ";
  ASSERT_TRUE(p.WaitFor(prompt)) << p.Screen();
  p.Write(srv_.Password() + "x\x7f\r");  // one character too many, erased again
  const ProcessResult r = p.Wait();
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_EQ(ReadFile(srv_.Root() + "/in/a.txt"), "alpha");
  EXPECT_THAT(r.out, HasSubstr("The connection to server: 127.0.0.1:" + PortText(srv_.Port()) +
                               " requires a password!"));
  EXPECT_THAT(r.out, Not(HasSubstr(srv_.Password())));
  EXPECT_THAT(r.out, HasSubstr(std::string(srv_.Password().size(), '*')));
}

TEST_F(BrantideConsoleTest, MissingPasswordIsReadFromAPipe) {
  b_.WriteTasks({Task("T", "")});
  ProcessOptions o;
  o.stdinText = srv_.Password() + "\n";
  const ProcessResult r = b_.Run({"T"}, o);
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_EQ(ReadFile(srv_.Root() + "/in/a.txt"), "alpha");
  // Not a terminal: exactly the run's lines, no progress line.
  EXPECT_THAT(r.out, Not(HasSubstr("\033[K")));
  EXPECT_THAT(r.out, Not(HasSubstr("\r")));
}

TEST_F(BrantideConsoleTest, EmptyPasswordConnectsToNothing) {
  b_.WriteTasks({Task("T", "")});
  ProcessOptions o;
  o.stdinText = "\n";
  const ProcessResult r = b_.Run({"T"}, o);
  EXPECT_EQ(r.exitCode, 1) << r.Describe();
  EXPECT_EQ(srv_.Connections(), 0);
  const std::vector<std::string> lines = RunLines(r.out);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines.back(), "Disconnected from FTP server");
  EXPECT_THAT(lines, Not(Contains(HasSubstr("Connecting to server"))));
}

TEST_F(BrantideConsoleTest, ProxyTaskThenDirectTask) {
  const int closedPort = FindFreePort();
  TCopySettings viaProxy = Task("ViaProxy", srv_.Password());
  viaProxy.FtpPar.Proxy.Mode = fpcmUserSite;
  viaProxy.FtpPar.Proxy.Server = "127.0.0.1";
  viaProxy.FtpPar.Proxy.Port = closedPort;
  viaProxy.FtpPar.Proxy.Username = "fwuser";
  b_.WriteTasks({viaProxy, Task("Direct", srv_.Password())});

  ProcessOptions o;
  o.stdinText = "fw-secret\n";
  const ProcessResult r = b_.Run({"ViaProxy", "Direct"}, o);
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_THAT(r.out, HasSubstr("The connection to FTP proxy server: 127.0.0.1:" +
                               PortText(closedPort) + " requires a password!\n"));
  EXPECT_THAT(r.out, HasSubstr("Enter proxy password for user \"fwuser\": "));
  EXPECT_THAT(r.out, HasSubstr("=> Connection to FTP server: 127.0.0.1 failed!\n"));
  // The proxy task never reached the server; the direct one did, once.
  EXPECT_EQ(srv_.Connections(), 1);
  EXPECT_EQ(ReadFile(srv_.Root() + "/in/a.txt"), "alpha");
  EXPECT_THAT(r.out, HasSubstr("=> 1 File(s) copied\n"));
}

TEST(BrantideLogTest, LogHoldsCommandsAndRepliesButNoLogin) {
  PyFtpOptions so;
  so.user = "loguser71";
  so.password = "pw-Zq81-secret";
  // As ProFTPD answers: the reply repeats the user name.
  so.replies = {"USER=331 Password required for loguser71"};
  PyFtpServer srv(so);
  BrantideRunner b;
  b.SourceFile("a.txt", "alpha");
  TCopySettings t = b.Task("L", srv.Host(), srv.Port(), srv.User(), srv.Password(), "logged");
  t.SFiles = {"a.txt"};
  b.WriteTasks({t});

  const ProcessResult r = b.Run({"L", "/log"});
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  const std::string logPath = b.TmpDir() + "/Brantide.log";
  ASSERT_TRUE(PathExists(logPath));
  struct stat st {};
  ASSERT_EQ(::lstat(logPath.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string log = ReadFile(logPath);
  EXPECT_THAT(log, HasSubstr("STOR a.txt"));
  EXPECT_THAT(log, HasSubstr("Sent "));
  EXPECT_THAT(log, HasSubstr("Recv "));
  EXPECT_THAT(log, HasSubstr("226"));
  EXPECT_THAT(log, HasSubstr("USER xxxxxx"));
  EXPECT_THAT(log, HasSubstr("331 Password required for xxxxxx"));
  EXPECT_THAT(log, HasSubstr("PASS xxxxxx"));
  EXPECT_THAT(log, Not(HasSubstr(srv.User())));
  EXPECT_THAT(log, Not(HasSubstr(srv.Password())));
}

TEST(BrantideLogTest, WithoutTheOptionNoLogIsWritten) {
  PyFtpServer srv;
  BrantideRunner b;
  b.SourceFile("a.txt", "alpha");
  TCopySettings t = b.Task("L", srv.Host(), srv.Port(), srv.User(), srv.Password(), "");
  t.SFiles = {"a.txt"};
  b.WriteTasks({t});
  const ProcessResult r = b.Run({"L"});
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_FALSE(PathExists(b.TmpDir() + "/Brantide.log"));
  EXPECT_FALSE(PathExists(b.Dir().Path("FtpLog.txt")));
}

// A log that cannot be opened (a planted link, a file of another user, a
// folder in its place, a lock held by another run) costs the log, not the
// uploads: one line says why, and the tasks run.
class BrantideLogRefusedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    b_.SourceFile("a.txt", "alpha");
    TCopySettings t = b_.Task("L", srv_.Host(), srv_.Port(), srv_.User(), srv_.Password(), "");
    t.SFiles = {"a.txt"};
    b_.WriteTasks({t});
  }
  // Runs with "/log" and checks that the task ran and one line told why
  // there is no log.
  void RunWithoutLog(const char* reason) {
    const ProcessResult r = b_.Run({"L", "/log"});
    EXPECT_EQ(r.exitCode, 0) << r.Describe();
    EXPECT_EQ(ReadFile(srv_.Root() + "/a.txt"), "alpha");
    const std::vector<std::string> lines = RunLines(r.out);
    EXPECT_EQ(std::count_if(
                  lines.begin(), lines.end(),
                  [](const std::string& l) { return l.find("Brantide.log") != std::string::npos; }),
              1)
        << r.out;
    EXPECT_THAT(lines, Contains(AllOf(HasSubstr(LogPath()), HasSubstr(reason),
                                      HasSubstr("runs without the log"))))
        << r.out;
    EXPECT_THAT(r.out, HasSubstr("=> 1 File(s) copied"));
    EXPECT_TRUE(r.err.empty()) << r.err;
  }
  std::string LogPath() const { return b_.TmpDir() + "/Brantide.log"; }

  PyFtpServer srv_;
  BrantideRunner b_;
};

TEST_F(BrantideLogRefusedTest, ALinkPlantedAsTheLogIsNotFollowed) {
  const std::string victim = b_.Dir().Write("victim.txt", "untouched");
  ASSERT_EQ(::symlink(victim.c_str(), LogPath().c_str()), 0);
  RunWithoutLog("symbolic links");
  EXPECT_EQ(ReadFile(victim), "untouched");
}

TEST_F(BrantideLogRefusedTest, ALogFileOfAnotherUserIsLeftAlone) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  WriteFile(LogPath(), "theirs\n", 0666);
  ASSERT_EQ(::chown(LogPath().c_str(), 65534, 65534), 0);
  RunWithoutLog("another user");
  EXPECT_EQ(ReadFile(LogPath()), "theirs\n");
}

TEST_F(BrantideLogRefusedTest, ALogThatCannotBeWrittenIsSkipped) {
  MakeDirs(LogPath());
  RunWithoutLog("Is a directory");
}

// Without TMPDIR the log goes to a folder of the user's own, not to a /tmp
// that every user shares.
TEST(BrantideLogTest, WithoutTmpdirTheLogLandsInAFolderOfTheUsersOwn) {
  PyFtpServer srv;
  BrantideRunner b;
  b.SourceFile("a.txt", "alpha");
  TCopySettings t = b.Task("L", srv.Host(), srv.Port(), srv.User(), srv.Password(), "");
  t.SFiles = {"a.txt"};
  b.WriteTasks({t});
  const std::string runtime = b.Dir().MakeDir("run-user");
  const std::string home = b.Dir().MakeDir("home");
  const std::string state = b.Dir().Path("state");
  struct {
    const char* what;
    std::map<std::string, std::optional<std::string>> env;
    std::string log;
  } cases[] = {
      {"XDG_RUNTIME_DIR",
       {{"TMPDIR", std::nullopt}, {"XDG_RUNTIME_DIR", runtime}, {"XDG_STATE_HOME", state}},
       runtime + "/Brantide.log"},
      {"XDG_STATE_HOME, made when missing",
       {{"TMPDIR", std::nullopt}, {"XDG_RUNTIME_DIR", std::nullopt}, {"XDG_STATE_HOME", state}},
       state + "/Brantide.log"},
      {"~/.local/state",
       {{"TMPDIR", std::nullopt},
        {"XDG_RUNTIME_DIR", std::nullopt},
        {"XDG_STATE_HOME", std::nullopt},
        {"HOME", home}},
       home + "/.local/state/Brantide.log"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ProcessOptions o;
    o.env = c.env;
    const ProcessResult r = b.Run({"L", "/log"}, o);
    EXPECT_EQ(r.exitCode, 0) << r.Describe();
    EXPECT_THAT(ReadFile(c.log), HasSubstr("STOR a.txt")) << r.out;
  }
  EXPECT_FALSE(PathExists(b.TmpDir() + "/Brantide.log"));
}

TEST(BrantideConnectTest, UnreachableServerIsReportedAndCountsNothing) {
  BrantideRunner b;
  b.SourceFile("a.txt", "alpha");
  const int port = FindFreePort();
  TCopySettings t = b.Task("Down", "127.0.0.1", port, "u", "p", "x");
  t.SFiles = {"a.txt"};
  b.WriteTasks({t});

  const ProcessResult r = b.Run({"Down"});
  EXPECT_EQ(r.exitCode, 1) << r.Describe();
  const std::vector<std::string> lines = RunLines(r.out);
  ASSERT_EQ(lines.size(), 6u) << r.out;
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], "Task: Down");
  EXPECT_EQ(lines[2], "Connecting to server ftp://127.0.0.1:" + PortText(port));
  EXPECT_THAT(lines[3], HasSubstr("refused"));
  EXPECT_EQ(lines[4], "=> Connection to FTP server: 127.0.0.1 failed!");
  EXPECT_EQ(lines[5], "Disconnected from FTP server");
  EXPECT_TRUE(r.err.empty()) << r.err;
}

// The client keeps the first error until it is read; a task that could not
// connect must report its own error, not one left from the task before.
TEST(BrantideConnectTest, NextTaskReportsItsOwnConnectionError) {
  PyFtpServer srv;
  BrantideRunner b;
  b.SourceFile("a.txt", "alpha");
  WriteFile(srv.Root() + "/blocked", "a file where a folder should be");
  TCopySettings one = b.Task("One", srv.Host(), srv.Port(), srv.User(), srv.Password(), "blocked");
  one.SFiles = {"a.txt"};
  TCopySettings two = b.Task("Two", "127.0.0.1", FindFreePort(), "user-two", "secret-two", "x");
  two.SFiles = {"a.txt"};
  b.WriteTasks({one, two});

  const ProcessResult r = b.Run({"One", "Two"});
  EXPECT_EQ(r.exitCode, 1) << r.Describe();
  const std::vector<std::string> lines = RunLines(r.out);
  const auto twoStart = std::find(lines.begin(), lines.end(), "Task: Two");
  ASSERT_NE(twoStart, lines.end()) << r.out;
  // One failed on the server's refusal...
  EXPECT_THAT(std::vector<std::string>(lines.begin(), twoStart),
              Contains("=> Creation of remote directory: blocked failed!"))
      << r.out;
  // ...and Two names only its own failure.
  const std::vector<std::string> twoLines(twoStart, lines.end());
  ASSERT_GE(twoLines.size(), 3u) << r.out;
  EXPECT_THAT(twoLines[2], HasSubstr("refused")) << r.out;
  // The reply left from One; the free port may hold the digits 550 too.
  EXPECT_THAT(twoLines, Not(Contains(HasSubstr("550 ")))) << r.out;
  EXPECT_THAT(twoLines, Contains("=> Connection to FTP server: 127.0.0.1 failed!")) << r.out;
}

// A hostile server's reply must not reach the terminal as escape sequences
// that set its title, clear the screen or colour (and so hide) lines.
TEST(BrantideConnectTest, ControlCharactersOfAReplyAreShownEscaped) {
  PyFtpOptions so;
  so.replies = {"PASS=530 \x1b]0;pwned\x07\x1b[2J\x1b[31mRED \xe2\x80\xae!"};
  PyFtpServer srv(so);
  BrantideRunner b;
  b.SourceFile("a.txt", "alpha");
  TCopySettings t = b.Task("T", srv.Host(), srv.Port(), srv.User(), srv.Password(), "");
  t.SFiles = {"a.txt"};
  b.WriteTasks({t});

  const ProcessResult r = b.Run({"T"});
  EXPECT_EQ(r.exitCode, 1) << r.Describe();
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find('\x07'), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("\xe2\x80\xae"), std::string::npos) << r.out;
  // The reply is still there to read, its controls spelled out.
  EXPECT_THAT(r.out, HasSubstr("\\x1B]0;pwned\\x07\\x1B[2J\\x1B[31mRED \\u202E!")) << r.out;
  EXPECT_THAT(r.out, HasSubstr("=> Connection to FTP server: 127.0.0.1 failed!")) << r.out;
}

// A server that repeats the password it was sent, in one TCP segment or cut
// between two (in the middle of the password): neither the printed lines
// (cron mail, CI logs) nor the communication log show it.
TEST(BrantideConnectTest, APasswordTheServerEchoesIsMaskedEverywhere) {
  const std::string reply = "530 Login incorrect (password was Hunter2Secret)";
  for (const int splitAt : {0, static_cast<int>(reply.find("Secret"))}) {
    SCOPED_TRACE(splitAt);
    PyFtpOptions so;
    so.password = "Hunter2Secret";
    so.replies = {"PASS=" + reply};
    so.replySplitAt = splitAt;
    PyFtpServer srv(so);
    BrantideRunner b;
    b.SourceFile("a.txt", "alpha");
    TCopySettings t = b.Task("T", srv.Host(), srv.Port(), srv.User(), srv.Password(), "");
    t.SFiles = {"a.txt"};
    b.WriteTasks({t});

    const ProcessResult r = b.Run({"T", "/log"});
    EXPECT_EQ(r.exitCode, 1) << r.Describe();
    EXPECT_THAT(r.out, HasSubstr("530 Login incorrect (password was xxxxxx)")) << r.out;
    EXPECT_THAT(r.out, Not(HasSubstr("Secret"))) << r.out;
    const std::string log = ReadFile(b.TmpDir() + "/Brantide.log");
    EXPECT_THAT(log, HasSubstr("530 Login incorrect (password was xxxxxx)")) << log;
    EXPECT_THAT(log, Not(HasSubstr("Secret"))) << log;
    EXPECT_THAT(log, Not(HasSubstr("Hunter"))) << log;
  }
}

// "/ini:" naming a FIFO (no writer: a blocking open would wait for ever) or
// /dev/zero (it never ends): Brantide says it is not a file and ends at once.
TEST(BrantideSettingsTest, ASettingsFileThatIsNoFileEndsTheRunAtOnce) {
  BrantideRunner b;
  const std::string fifo = b.Dir().Path("fifo.ini");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A name without "." gets ".ini": the device is named through a link.
  const std::string zero = b.Dir().Path("zero.ini");
  ASSERT_EQ(::symlink("/dev/zero", zero.c_str()), 0);
  for (const std::string& ini : {fifo, zero}) {
    SCOPED_TRACE(ini);
    ProcessOptions o = b.Options({"/ini:" + ini, "T"});
    o.timeout = std::chrono::seconds(20);
    const ProcessResult r = RunProcess(b.Program(), o);
    EXPECT_FALSE(r.timedOut) << r.Describe();
    EXPECT_NE(r.exitCode, 0) << r.Describe();
    EXPECT_THAT(r.out + r.err, HasSubstr("Error reading \"" + ini + "\": it is not a file"))
        << r.Describe();
  }
}

class BrantideNoCertsTest : public ::testing::TestWithParam<int> {};

// TLS needs no certificate configuration; a server without TLS never gets
// the login of a task that requires it.
TEST_P(BrantideNoCertsTest, TlsRequiredAgainstAServerWithoutTlsNeverLogsIn) {
  PyFtpServer srv;
  BrantideRunner b;
  b.UsePrivateCopy();  // no certfiles.cfg next to it
  b.SourceFile("a.txt", "alpha");
  TCopySettings t = b.Task("S", srv.Host(), srv.Port(), srv.User(), srv.Password(), "");
  t.SFiles = {"a.txt"};
  t.FtpPar.SecureMode = GetParam();
  b.WriteTasks({t});

  const ProcessResult r = b.Run({"S"});
  EXPECT_EQ(r.exitCode, 1) << r.Describe();
  EXPECT_THAT(r.out, HasSubstr("Connecting to server ftps://127.0.0.1:"));
  EXPECT_THAT(r.out, HasSubstr("=> Connection to FTP server: 127.0.0.1 failed!\n"));
  EXPECT_THAT(srv.Commands(), Not(Contains(HasSubstr("USER"))));
  EXPECT_FALSE(PathExists(srv.Root() + "/a.txt"));
}

INSTANTIATE_TEST_SUITE_P(SecureModes, BrantideNoCertsTest, ::testing::Values(2, 3));

TEST(BrantideDirectoryTest, TargetDirectoryThatCannotBeMadeEndsTheTask) {
  PyFtpServer srv;
  BrantideRunner b;
  b.SourceFile("a.txt", "alpha");
  WriteFile(srv.Root() + "/blocked", "a file where a folder should be");
  TCopySettings bad =
      b.Task("Bad", srv.Host(), srv.Port(), srv.User(), srv.Password(), "blocked/deeper");
  bad.SFiles = {"a.txt"};
  TCopySettings good = b.Task("Good", srv.Host(), srv.Port(), srv.User(), srv.Password(), "ok");
  good.SFiles = {"a.txt"};
  b.WriteTasks({bad, good});

  const ProcessResult r = b.Run({"Bad", "Good"});
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  const std::vector<std::string> lines = RunLines(r.out);
  EXPECT_THAT(lines, Contains("=> Creation of remote directory: blocked/deeper failed!"));
  EXPECT_EQ(ReadFile(srv.Root() + "/ok/a.txt"), "alpha");
}

TEST(BrantideDirectoryTest, SubfolderThatCannotBeMadeEndsTheRunWithoutSummary) {
  PyFtpServer srv;
  BrantideRunner b;
  b.SourceFile("a.txt", "alpha");
  b.SourceFile("d/b.txt", "beta");
  MakeDirs(srv.Root() + "/t");
  WriteFile(srv.Root() + "/t/d", "a file where a folder should be");
  TCopySettings t = b.Task("T", srv.Host(), srv.Port(), srv.User(), srv.Password(), "t");
  t.SFiles = {"a.txt", "d\\b.txt", "a.txt"};
  b.WriteTasks({t});

  const ProcessResult r = b.Run({"T"});
  EXPECT_EQ(r.exitCode, 1) << r.Describe();
  const std::vector<std::string> lines = RunLines(r.out);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[lines.size() - 2], "Cannot create remote directory: d/ on 127.0.0.1!");
  EXPECT_EQ(lines.back(), "Disconnected from FTP server");
  EXPECT_THAT(lines, Not(Contains(HasSubstr("File(s) copied"))));
  // The file before the failing entry was uploaded all the same.
  EXPECT_EQ(ReadFile(srv.Root() + "/t/a.txt"), "alpha");
}

}  // namespace
}  // namespace tessary::test
