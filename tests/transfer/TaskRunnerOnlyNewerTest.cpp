// "Only newer" through the runner, with more files than are asked about in
// one go: a server that lists with MLSD and one that lists with LIST only
// (whose times the runner asks with MDTM in batches, or takes from the
// listing where it decides) must upload exactly the same files.

#include <gtest/gtest.h>
#include <sys/time.h>

#include <algorithm>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "ftp/ExtFtp.h"
#include "settings/CopySettings.h"
#include "support/FtpServers.h"
#include "support/TempDir.h"
#include "transfer/TaskRunner.h"

namespace tessary {
namespace {

using test::PyFtpOptions;
using test::PyFtpServer;
using test::TempDir;

class FileNames : public TRunnerFrontEnd {
 public:
  std::set<std::string> started;
  void TaskStarted(const TCopySettings&) override {}
  void NothingToCopy() override {}
  void NoHostOrUser() override {}
  void ConfigureLog(TExtFtp&, const TCopySettings&) override {}
  bool AskPassword(TFtpParams&) override { return false; }
  bool AskProxyPassword(TFtpProxyParams&) override { return false; }
  void Connecting(const std::string&) override {}
  void ConnectError(const std::string&) override {}
  void ConnectFailed(const std::string&) override {}
  void TargetDirFailed(const std::string&) override {}
  void FileListFailed() override {}
  void RunFailed(const std::string&) override {}
  void CopyStarted(const TCopySettings&, const std::string&) override {}
  void SubDirFailed(const std::string&, const std::string&) override {}
  void StatusLine(const std::string& line) override { ADD_FAILURE() << line; }
  void FileStarted(const std::string& line) override { started.insert(line); }
  void FileNotFound(const std::string&) override {}
  void CopyFinished(std::uint32_t) override {}
  void Disconnected() override {}
  bool Stopped() override { return false; }
  void SetCopyThread(TWriteFtpThread*) override {}
  void ProcessMessages() override {}
  bool CheckTimeOfExtraFiles() const override { return false; }
};

void SetTime(const std::string& path, std::time_t when) {
  struct timeval times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(::utimes(path.c_str(), times), 0) << path;
}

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
    TCopySettings task("T");
    task.Source = local.Path() + "/";
    task.SFiles = {"*.txt"};
    task.OvWrMode = 1;
    task.FtpPar.Host = server.Host();
    task.FtpPar.Port = server.Port();
    task.FtpPar.Username = server.User();
    task.FtpPar.Password = server.Password();
    task.FtpPar.Directory = "dest";
    FileNames fe;
    TExtFtp ftp;
    EXPECT_EQ(RunCopyTask(fe, ftp, task, {}), expected.size()) << (mlsd ? "MLSD" : "LIST");
    EXPECT_EQ(fe.started, expected) << (mlsd ? "MLSD" : "LIST");
    const std::vector<std::string> commands = server.Commands();
    const auto mdtms = std::count_if(commands.begin(), commands.end(),
                                     [](const std::string& c) { return c.rfind("MDTM ", 0) == 0; });
    if (mlsd) {
      EXPECT_EQ(mdtms, 0);
    } else {
      // The equal and the three-seconds-older files need MDTM; the files a
      // day apart are decided by the listing once two answers taught the
      // client its clock.
      const int undecidable = 2 * kFiles / 5;
      EXPECT_GE(mdtms, undecidable);
      EXPECT_LT(mdtms, undecidable + 200);
    }
    EXPECT_EQ(server.Connections(), 1);
    EXPECT_EQ(test::ReadFile(server.Root() + "/dest/f4.txt"), "x");
    EXPECT_EQ(test::ReadFile(server.Root() + "/dest/f2.txt"), "old");
  }
}

}  // namespace
}  // namespace tessary
