// Brantide as a process against real FTP servers: which files land where,
// with which contents and modification times, and what it prints.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "integration/BrantideSupport.h"
#include "support/FtpServers.h"
#include "support/TestCerts.h"

namespace tessary::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// 2026-07-14 10:00:00 UTC: summer time in the test's time zone.
constexpr time_t kSummerNoon = 1784023200;

// Paths are relative to the root and folders are left out, so comparing with an exact set also
// reveals files that should not be there. An empty folder does not show up.
std::set<std::string> Tree(const std::string& root) {
  std::set<std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root))
    if (e.is_regular_file()) files.insert(std::filesystem::relative(e.path(), root).string());
  return files;
}

// ---- Overwrite modes -------------------------------------------------------

// The remote copy of each file before the run, relative to the local time.
struct RemoteState {
  const char* name;
  // Added to the local time when the remote file is prepared: -3 makes the server's copy three
  // seconds older than the source file.
  int offsetSeconds;  // remote time minus local time
  bool exists;
};
// The first two entries sit on either side of the two-second limit, so a tolerance that is off by
// one second changes the expected uploads.
constexpr RemoteState kRemote[] = {
    {"older2.txt", -2, true},   // within the tolerance
    {"older3.txt", -3, true},   // outside it
    {"newer.txt", 60, true},    // newer on the server
    {"missing.txt", 0, false},  // not on the server
};

struct ModeCase {
  // Goes unchanged into the task's OvWrMode and also forms the task and folder names, such as
  // "Mode1" and "mode1".
  int mode;
  std::set<std::string> uploaded;
};
// Mode 0 uploads all four files. Mode 1 uploads two: "older3.txt" is three seconds older on the
// server and "missing.txt" is absent, while a gap of two seconds does not count as older. Mode 2
// looks at existence alone, so just the absent file goes up.
const ModeCase kModes[] = {
    {0, {"older2.txt", "older3.txt", "newer.txt", "missing.txt"}},
    {1, {"older3.txt", "missing.txt"}},
    {2, {"missing.txt"}},
};

enum class ServerKind { PyFtpd, PyFtpdNoMlsd, Vsftpd };

// The returned text becomes part of the test name, where GoogleTest accepts only letters, digits
// and underscores, hence no hyphens or blanks.
std::string KindName(const ::testing::TestParamInfo<ServerKind>& info) {
  switch (info.param) {
    case ServerKind::PyFtpd:
      return "pyftpdlib";
    case ServerKind::PyFtpdNoMlsd:
      return "pyftpdlibWithoutMlsd";
    case ServerKind::Vsftpd:
      return "vsftpd";
  }
  return "unknown";
}

// One running server of either kind, seen as host, port, login and the
// folder on disk that the login directory is.
class AnyServer {
 public:
  // Exactly one of the two pointers is set here and stays set. The accessors rely on this: they
  // test py_ and otherwise use vs_ without a check.
  explicit AnyServer(ServerKind kind) {
    if (kind == ServerKind::Vsftpd) {
      vs_ = std::make_unique<VsftpdServer>();
    } else {
      PyFtpOptions o;
      // The two pyftpdlib kinds differ in this option alone, so the same tests run with and
      // without MLSD.
      o.mlsd = kind == ServerKind::PyFtpd;
      py_ = std::make_unique<PyFtpServer>(o);
    }
  }
  std::string Host() const { return py_ ? py_->Host() : vs_->Host(); }
  int Port() const { return py_ ? py_->Port() : vs_->Port(); }
  std::string User() const { return py_ ? py_->User() : vs_->User(); }
  std::string Password() const { return py_ ? py_->Password() : vs_->Password(); }
  std::string Root() const { return py_ ? py_->Root() : vs_->Root(); }
  // Files the test puts on the server's disk must belong to the account the
  // server writes as.
  void HandOver() const {
    // With pyftpdlib there is no change of owner to make. For vsftpd, call this after the last
    // file is placed and before Brantide runs, because entries made later keep the test's own
    // account as owner.
    if (!vs_) return;
    const struct passwd* pw = ::getpwnam(VsftpdServer::kUser);
    ASSERT_NE(pw, nullptr);
    // Folders are handed over as well as files, but the root itself is not part of the iteration.
    // A failing ASSERT leaves only this function; the calling test goes on with the failure
    // recorded.
    for (const auto& e : std::filesystem::recursive_directory_iterator(Root()))
      ASSERT_EQ(::lchown(e.path().c_str(), pw->pw_uid, pw->pw_gid), 0) << e.path();
  }

 private:
  std::unique_ptr<PyFtpServer> py_;
  std::unique_ptr<VsftpdServer> vs_;
};

class BrantideOverwriteTest : public ::testing::TestWithParam<ServerKind> {};

// All three modes run as separate tasks in one process against the same source files. Each task
// has its own remote folder, so what one mode uploads cannot alter the starting state of the next.
TEST_P(BrantideOverwriteTest, ModesDecideByTimeWithTwoSecondsToleranceOrByExistence) {
  AnyServer srv(GetParam());
  BrantideRunner b;
  for (const RemoteState& r : kRemote)
    b.SourceFile(r.name, std::string("local ") + r.name, kSummerNoon);

  std::vector<TCopySettings> tasks;
  for (const ModeCase& m : kModes) {
    const std::string dir = "mode" + std::to_string(m.mode);
    for (const RemoteState& r : kRemote) {
      // The absent file is skipped here. The other entries still create the mode's folder.
      if (!r.exists) continue;
      const std::string path = srv.Root() + "/" + dir + "/" + r.name;
      MakeDirs(srv.Root() + "/" + dir);
      WriteFile(path, "remote");
      // The time has to be set after the content, because writing a file moves its modification
      // time to the present.
      SetFileTime(path, kSummerNoon + r.offsetSeconds);
    }
    TCopySettings t = b.Task("Mode" + std::to_string(m.mode), srv.Host(), srv.Port(), srv.User(),
                             srv.Password(), dir);
    t.SFiles = {"*.txt"};
    t.OvWrMode = m.mode;
    tasks.push_back(t);
  }
  srv.HandOver();
  b.WriteTasks(tasks);

  const ProcessResult r = b.Run({"Mode0", "Mode1", "Mode2"});
  ASSERT_EQ(r.exitCode, 0) << r.Describe();

  for (const ModeCase& m : kModes) {
    SCOPED_TRACE("mode " + std::to_string(m.mode));
    const std::string dir = srv.Root() + "/mode" + std::to_string(m.mode) + "/";
    for (const RemoteState& rs : kRemote) {
      SCOPED_TRACE(rs.name);
      // An uploaded file must have the local content and the local time, so the upload also has to
      // transfer the time. A skipped file must keep both its old content and its shifted time,
      // which shows that it was not touched at all.
      if (m.uploaded.count(rs.name)) {
        EXPECT_EQ(ReadFile(dir + rs.name), std::string("local ") + rs.name);
        EXPECT_EQ(MTime(dir + rs.name), kSummerNoon);
        EXPECT_THAT(r.out, HasSubstr(std::string("  -> ") + rs.name + "\n"));
      } else {
        EXPECT_EQ(ReadFile(dir + rs.name), "remote");
        EXPECT_EQ(MTime(dir + rs.name), kSummerNoon + rs.offsetSeconds);
      }
    }
    // The three tasks print 4, 2 and 1. The search covers the output of the whole run, not just
    // the part of this mode's task.
    EXPECT_THAT(r.out, HasSubstr("=> " + std::to_string(m.uploaded.size()) + " File(s) copied\n"));
  }
}

TEST_P(BrantideOverwriteTest, SecondRunFindsEverythingUpToDateAndEndsWithOne) {
  AnyServer srv(GetParam());
  BrantideRunner b;
  b.SourceFile("a.txt", "alpha", kSummerNoon);
  // 180 days before 14 July is 15 January, when the zone is one hour ahead of UTC instead of two.
  // Using the summer offset for this file would shift it by 3600 seconds, far beyond the
  // two-second tolerance.
  b.SourceFile("b.txt", "beta", kSummerNoon - 86400 * 180);  // winter time
  TCopySettings t = b.Task("T", srv.Host(), srv.Port(), srv.User(), srv.Password(), "up/to/date");
  t.SFiles = {"*.txt"};
  t.OvWrMode = kOverwriteNewer;
  b.WriteTasks({t});

  const ProcessResult first = b.Run({"T"});
  ASSERT_EQ(first.exitCode, 0) << first.Describe();
  // Checked before the second run, so that a wrong winter time shows up here and not just as an
  // unexpected second upload.
  EXPECT_EQ(MTime(srv.Root() + "/up/to/date/b.txt"), kSummerNoon - 86400 * 180);

  const ProcessResult second = b.Run({"T"});
  // The first run left equal times on both sides, so neither file is older on the server. A run
  // that copies nothing ends with 1 instead of 0, although no transfer failed.
  EXPECT_EQ(second.exitCode, 1) << second.Describe();
  EXPECT_THAT(second.out, HasSubstr("=> 0 File(s) copied\n"));
  EXPECT_THAT(second.out, Not(HasSubstr("  -> ")));
}

INSTANTIATE_TEST_SUITE_P(Servers, BrantideOverwriteTest,
                         ::testing::Values(ServerKind::PyFtpd, ServerKind::PyFtpdNoMlsd,
                                           ServerKind::Vsftpd),
                         KindName);

// ---- File entries ------------------------------------------------------------

class BrantideEntriesTest : public ::testing::Test {
 protected:
  // The files include an upper-case extension, a non-matching file beside the matching ones and
  // one base name with three extensions, so that masks and exclusions have something to accept and
  // something to reject. No time is given, since these tests do not compare times.
  void SetUp() override {
    b_.SourceFile("arch/build-17.zip", "zip");
    b_.SourceFile("docs/a.pdf", "pdf a");
    b_.SourceFile("docs/b.PDF", "pdf b");
    b_.SourceFile("docs/notes.txt", "not a pdf");
    b_.SourceFile("sub/s.txt", "sub s");
    b_.SourceFile("keep.txt", "keep");
    b_.SourceFile("keep.tmp", "tmp");
    b_.SourceFile("keep.bak", "bak");
    b_.SourceFile("top.txt", "top");
  }
  TCopySettings Task(const std::string& name, const std::string& dir) {
    return b_.Task(name, srv_.Host(), srv_.Port(), srv_.User(), srv_.Password(), dir);
  }

  PyFtpServer srv_;
  BrantideRunner b_;
};

// Two tasks write into the same remote folder, so the final tree is the union of both. They differ
// in prefix, renaming and the spelling of the exclusion list.
TEST_F(BrantideEntriesTest, PrefixRenameSubfoldersExclusionsAndEmptyMatches) {
  TCopySettings web = Task("Web", "site");
  // The prefix goes in front of entries that have a folder: "docs/a.pdf" becomes "web/docs/a.pdf",
  // while "top.txt" stays as it is. The renamed archive does not get it either and lands in
  // "arch/latest.zip".
  web.Prefix = "web/";
  web.Rename = true;
  web.NewName = "arch\\latest.zip";
  web.SFiles = {"arch\\build-*.zip", "docs\\*.pdf", "sub/s.txt",
                "nothing*.xyz",      "keep.*",      "top.txt"};
  // The blank counts as part of the mask, so " *.bak" does not match and "keep.bak" is uploaded by
  // this task. The other task has no blank and leaves that file out.
  web.Exclude = "*.tmp, *.bak";  // the second mask begins with a blank
  TCopySettings old = Task("Old", "site");
  // The prefix is joined as plain text without a separator, which gives "old_docs/a.pdf" and not a
  // folder named "old_".
  old.Prefix = "old_";
  old.SFiles = {"docs\\*.pdf", "keep.*"};
  old.Exclude = "*.tmp,*.bak";
  b_.WriteTasks({web, old});

  const ProcessResult r = b_.Run({"Web", "Old"});
  ASSERT_EQ(r.exitCode, 0) << r.Describe();

  const std::string site = srv_.Root() + "/site";
  // Nine files result from ten uploads, because both tasks send "keep.txt" to the same place.
  // "b.PDF" is there because the mask "*.pdf" ignores case.
  EXPECT_EQ(Tree(site),
            (std::set<std::string>{"arch/latest.zip", "web/docs/a.pdf", "web/docs/b.PDF",
                                   "web/sub/s.txt", "keep.txt", "keep.bak", "top.txt",
                                   "old_docs/a.pdf", "old_docs/b.PDF"}));
  EXPECT_EQ(ReadFile(site + "/arch/latest.zip"), "zip");
  EXPECT_EQ(ReadFile(site + "/web/docs/b.PDF"), "pdf b");

  const std::vector<std::string> lines = OutputLines(r.out);
  EXPECT_THAT(lines, Contains("  -> build-17.zip to latest.zip"));
  EXPECT_THAT(lines, Contains("  -> web/docs/a.pdf"));
  EXPECT_THAT(lines, Contains("  -> web/sub/s.txt"));
  EXPECT_THAT(lines, Contains("  -> old_docs/a.pdf"));
  EXPECT_THAT(lines, Contains("  -> top.txt"));
  // This comes from "nothing*.xyz", which matches no file. It is reported, but the run still ends
  // with 0.
  EXPECT_THAT(lines, Contains("==> No such file or directory"));
  // The first task copies the archive, two PDF files, "s.txt", "keep.txt", "keep.bak" and
  // "top.txt". The second copies two PDF files and "keep.txt".
  EXPECT_THAT(lines, Contains("=> 7 File(s) copied"));
  EXPECT_THAT(lines, Contains("=> 3 File(s) copied"));
}

TEST_F(BrantideEntriesTest, FileModeAddsFullPathsAndNamesRelativeToTheSource) {
  TCopySettings t = Task("Files", "inbox");
  t.SFiles = {"top.txt"};  // the task's own entries come first
  b_.WriteTasks({t});
  const std::string outside = b_.Dir().Write("elsewhere/report.txt", "report");

  // The switch comes first, then the task name, then the files. An absolute path is used as it is,
  // while a relative one is looked up below the task's source folder.
  const ProcessResult r = b_.Run({"/file", "Files", outside, "sub/s.txt", "gone.txt"});
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  // Files given on the command line lose their folders: "sub/s.txt" arrives as "s.txt", unlike an
  // entry in the task's own list, which keeps "sub".
  EXPECT_EQ(Tree(srv_.Root() + "/inbox"),
            (std::set<std::string>{"top.txt", "report.txt", "s.txt"}));
  EXPECT_EQ(ReadFile(srv_.Root() + "/inbox/report.txt"), "report");
  // The whole output is compared in order, so an extra or moved line fails the test. The missing
  // file is reported after the copies and is not counted, and the exit code stays 0 because other
  // files were copied.
  EXPECT_THAT(RunLines(r.out),
              ElementsAre("", "Task: Files",
                          "Connecting to server ftp://127.0.0.1:" + std::to_string(srv_.Port()),
                          "Remote directory: /inbox", "Copy files from " + b_.Source(),
                          "  -> top.txt", "  -> report.txt", "  -> s.txt",
                          "==> File not found: " + b_.Source() + "gone.txt", "=> 3 File(s) copied",
                          "Disconnected from FTP server"));
}

TEST_F(BrantideEntriesTest, FileModeWithOnlyMissingFilesEndsWithOne) {
  TCopySettings t = Task("Files", "inbox");
  b_.WriteTasks({t});
  // Also covers the short switch "/f" and a task name written in a different case from the
  // settings file.
  const ProcessResult r = b_.Run({"/f", "files", "nope.txt"});
  EXPECT_EQ(r.exitCode, 1) << r.Describe();
  EXPECT_THAT(r.out, HasSubstr("==> File not found: " + b_.Source() + "nope.txt\n"));
  EXPECT_THAT(r.out, HasSubstr("=> 0 File(s) copied\n"));
}

// ---- Lost connections --------------------------------------------------------

struct FaultCase {
  const char* name;
  PyFtpOptions options;
};

PyFtpOptions DropOnStor() {
  PyFtpOptions o;
  o.dropOnCommand = "STOR";
  o.dropTimes = 2;
  return o;
}
PyFtpOptions BreakData() {
  PyFtpOptions o;
  // The limit lies below the smallest test file of 20000 bytes, so every file in the test is long
  // enough to reach it.
  o.closeDataAfterBytes = 5000;
  o.closeDataTimes = 3;
  return o;
}
PyFtpOptions DropAfterCommands() {
  PyFtpOptions o;
  o.dropAfterCommands = 20;
  o.dropTimes = 3;
  return o;
}

class BrantideFaultTest : public ::testing::TestWithParam<FaultCase> {};

// Brantide must recover from the configured fault within one run and still deliver all files. The
// printed number is checked against what is really on disk, so a file counted twice after a retry,
// or not at all, is noticed.
TEST_P(BrantideFaultTest, EveryFileOnTheServerIsCompleteAndCounted) {
  PyFtpServer srv(GetParam().options);
  BrantideRunner b;
  constexpr int kFiles = 12;
  std::map<std::string, std::string> contents;
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "f" + std::to_string(i) + ".bin";
    // Sizes run from 20000 to 31000 bytes and the seeds from 1 to 12, so files differ in length
    // and content. A cut-off, doubled or mixed-up upload cannot pass for the right one.
    contents[name] = RandomBytes(20000 + i * 1000, i + 1);
    b.SourceFile(name, contents[name], kSummerNoon);
  }
  TCopySettings t = b.Task("Many", srv.Host(), srv.Port(), srv.User(), srv.Password(), "many");
  t.SFiles = {"*.bin"};
  b.WriteTasks({t});

  const ProcessResult r = b.Run({"Many"});
  ASSERT_EQ(r.exitCode, 0) << r.Describe() << srv.Output();

  int complete = 0;
  for (const auto& [name, content] : contents) {
    const std::string path = srv.Root() + "/many/" + name;
    // An absent file is not reported here, but it keeps the total below 12 and so fails the check
    // after the loop.
    if (!PathExists(path)) continue;
    EXPECT_EQ(ReadFile(path), content) << name;
    if (ReadFile(path) == content) ++complete;
  }
  EXPECT_EQ(complete, kFiles);
  EXPECT_THAT(r.out, HasSubstr("=> " + std::to_string(complete) + " File(s) copied\n"));
  // A single connection would mean that Brantide never had to log in again, and the test would
  // then have shown nothing about recovery.
  EXPECT_GT(srv.Connections(), 1) << "the fault did not fire";
}

INSTANTIATE_TEST_SUITE_P(Faults, BrantideFaultTest,
                         ::testing::Values(FaultCase{"DropOnStor", DropOnStor()},
                                           FaultCase{"BreakData", BreakData()},
                                           FaultCase{"DropAfterCommands", DropAfterCommands()}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- TLS -----------------------------------------------------------------------

// Puts the test CA and a client certificate next to a private copy of
// Brantide and names them in "certfiles.cfg".
void InstallCertFiles(BrantideRunner& b) {
  // The copy comes first, because the certificate files have to lie in its folder. Call this once
  // per runner: the plain copy_file calls below throw when their target already exists.
  const std::string bin = b.UsePrivateCopy();
  const TestCerts& c = GetTestCerts();
  std::filesystem::copy_file(c.caCert, bin + "/ca.pem");
  std::filesystem::copy_file(c.clientCert, bin + "/client.pem");
  std::filesystem::copy_file(c.clientKey, bin + "/client.key");
  // The names are relative to the folder of the program, not to the working directory of the test.
  WriteFile(bin + "/certfiles.cfg",
            "[certificate]\nRootCertFile=ca.pem\nCertFile=client.pem\nKeyFile=client.key\n");
}

struct TlsCase {
  const char* name;
  PyFtpOptions::Tls tls;
  // Set on the server, while secureMode is set in the task. The pair decides whether encryption is
  // demanded by one side or by both.
  bool required;
  int secureMode;
};

class BrantideTlsTest : public ::testing::TestWithParam<TlsCase> {};

TEST_P(BrantideTlsTest, UploadsOverTlsWithProtectedData) {
  PyFtpOptions o;
  o.tls = GetParam().tls;
  o.tlsRequired = GetParam().required;
  PyFtpServer srv(o);
  BrantideRunner b;
  // Has to precede the run, since it also switches the runner to the private copy.
  InstallCertFiles(b);
  const std::string content = RandomBytes(300000, 7);
  b.SourceFile("secret.bin", content, kSummerNoon);
  TCopySettings t = b.Task("Tls", "localhost", srv.Port(), srv.User(), srv.Password(), "tls");
  t.SFiles = {"secret.bin"};
  t.FtpPar.SecureMode = GetParam().secureMode;
  b.WriteTasks({t});

  const ProcessResult r = b.Run({"Tls"});
  ASSERT_EQ(r.exitCode, 0) << r.Describe() << srv.Output();
  EXPECT_EQ(ReadFile(srv.Root() + "/tls/secret.bin"), content);
  EXPECT_EQ(MTime(srv.Root() + "/tls/secret.bin"), kSummerNoon);
  EXPECT_THAT(r.out, HasSubstr("Connecting to server ftps://localhost:"));
  // PROT P turns on encryption for the data connections. Without this check, an upload with only
  // the control connection encrypted would pass.
  EXPECT_THAT(srv.Commands(), Contains("PROT P"));
  // With implicit TLS the connection is encrypted from its first byte, so there is no AUTH TLS
  // command to look for.
  if (GetParam().tls == PyFtpOptions::Tls::Explicit) {
    EXPECT_THAT(srv.Commands(), Contains("AUTH TLS"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, BrantideTlsTest,
    ::testing::Values(TlsCase{"IfAvailable", PyFtpOptions::Tls::Explicit, false, 1},
                      TlsCase{"Required", PyFtpOptions::Tls::Explicit, true, 2},
                      TlsCase{"Implicit", PyFtpOptions::Tls::Implicit, false, 3}),
    [](const auto& info) { return std::string(info.param.name); });

// SIGINT and SIGTERM in the middle of an upload: the run cancels it, cleans
// up what it left, says so and ends with 128 + the signal. The server never
// keeps a cut-off copy; the next "only newer" run uploads the whole file.
TEST(BrantideStopSignals, ASignalCancelsCleansUpAndEndsWithItsCode) {
  for (const int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig == SIGINT ? "SIGINT" : "SIGTERM");
    PyFtpServer server;
    MakeDirs(server.Root() + "/in");
    BrantideRunner b;
    const std::string path = b.Source() + "big.bin";
    {
      // A large file whose blocks cost nothing to make.
      std::ofstream f(path, std::ios::binary);
      // Seeking to 805306367 and writing one byte gives a length of 805306368 bytes, which is 768
      // MiB.
      f.seekp(768LL * 1024 * 1024 - 1);
      f.put('x');
    }
    TCopySettings task =
        b.Task("Big", server.Host(), server.Port(), server.User(), server.Password(), "in");
    task.SFiles = {"big.bin"};
    b.WriteTasks({task});
    // Run would block until the program ends, so the process is started in the background, with
    // the same environment that Run would give it.
    BackgroundProcess run(b.Program(), b.Options({"Big"}));
    // The signal must not arrive before the transfer has been announced, or it would test an
    // interrupted start instead of an interrupted upload.
    ASSERT_TRUE(run.WaitForOutput("-> big.bin", std::chrono::seconds(30))) << run.Stdout();
    ::kill(run.Pid(), sig);
    // Waits up to 3000 times 10 ms, about 30 seconds, for the program to end by itself. Calling
    // Stop at once could end it by force and hide its own exit code.
    for (int i = 0; i < 3000 && run.Running(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ProcessResult r = run.Stop();
    // SIGINT is 2 and SIGTERM is 15, so the expected codes are 130 and 143.
    EXPECT_EQ(r.exitCode, 128 + sig) << r.Describe();
    EXPECT_THAT(r.out, HasSubstr(std::string("Stopped by ") +
                                 (sig == SIGINT ? "SIGINT" : "SIGTERM") +
                                 ": the run was cancelled"));
    const std::string remote = server.Root() + "/in/big.bin";
    struct stat st {};
    // The signal races with the upload, so three outcomes are accepted: a complete file, a started
    // store whose remains were reported as deleted, or no store at all. The server's command log
    // tells the last two apart.
    if (::stat(remote.c_str(), &st) == 0) {
      // Finished before the signal came: then whole, never cut off.
      EXPECT_EQ(st.st_size, 768LL * 1024 * 1024) << r.out;
    } else if (const std::vector<std::string> commands = server.Commands();
               std::find(commands.begin(), commands.end(), "STOR big.bin") != commands.end()) {
      EXPECT_THAT(r.out, HasSubstr("was deleted on the server"));
    } else {
      // Stopped before the store began: nothing was sent, nothing is left.
      EXPECT_THAT(r.out, Not(HasSubstr("incomplete copy"))) << testing::PrintToString(commands);
    }
    // Whatever the cancelled run left behind, the same task must then put the complete file on the
    // server.
    ProcessResult again = b.Run({"Big"});
    ASSERT_EQ(::stat(remote.c_str(), &st), 0) << again.Describe();
    EXPECT_EQ(st.st_size, 768LL * 1024 * 1024) << again.Describe();
  }
}

// In its default configuration vsftpd refuses a data connection that does not resume the TLS
// session of the control connection, which a client has to support explicitly.
TEST(BrantideVsftpdTlsTest, UploadsOverRequiredTlsWithSessionReuse) {
  VsftpdOptions o;
  o.tls = VsftpdOptions::Tls::Explicit;
  o.tlsRequired = true;
  VsftpdServer srv(o);
  BrantideRunner b;
  InstallCertFiles(b);
  const std::string content = RandomBytes(200000, 9);
  b.SourceFile("v.bin", content, kSummerNoon);
  TCopySettings t = b.Task("Vs", "localhost", srv.Port(), srv.User(), srv.Password(), "vtls");
  t.SFiles = {"v.bin"};
  // The same value as in the "Required" case above, matching a server that also insists on TLS.
  t.FtpPar.SecureMode = 2;
  b.WriteTasks({t});

  const ProcessResult r = b.Run({"Vs"});
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_EQ(ReadFile(srv.Root() + "/vtls/v.bin"), content);
  EXPECT_EQ(MTime(srv.Root() + "/vtls/v.bin"), kSummerNoon);
}

}  // namespace
}  // namespace tessary::test
