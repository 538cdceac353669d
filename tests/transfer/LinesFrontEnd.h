#pragma once

// A runner front end for tests that keeps what a run reports: the files
// started, and every status line and event as text.

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "transfer/TaskRunner.h"

namespace tessary::test {

class LinesFrontEnd : public TRunnerFrontEnd {
 public:
  std::vector<std::string> lines;
  std::vector<std::string> started;

  void TaskStarted(const TCopySettings&) override {}
  void NothingToCopy() override { lines.push_back("nothing to copy"); }
  void NoHostOrUser() override { lines.push_back("no host or user"); }
  void ConfigureLog(TExtFtp&, const TCopySettings&) override {}
  bool AskPassword(TFtpParams&) override { return false; }
  bool AskProxyPassword(TFtpProxyParams&) override { return false; }
  void Connecting(const std::string&) override {}
  void ConnectError(const std::string& e) override { lines.push_back("connect error " + e); }
  void ConnectFailed(const std::string&) override { lines.push_back("connect failed"); }
  void TargetDirFailed(const std::string& d) override { lines.push_back("target failed " + d); }
  void FileListFailed() override { lines.push_back("list failed"); }
  void RunFailed(const std::string&) override { lines.push_back("run failed"); }
  void CopyStarted(const TCopySettings&, const std::string&) override {}
  void SubDirFailed(const std::string& d, const std::string&) override {
    lines.push_back("subdir failed " + d);
  }
  void StatusLine(const std::string& line) override { lines.push_back(line); }
  void FileStarted(const std::string& line) override { started.push_back(line); }
  void FileNotFound(const std::string& path) override { lines.push_back("not found " + path); }
  // How long the user looks at the result before closing it.
  std::chrono::milliseconds resultShown{0};
  void CopyFinished(std::uint32_t count) override {
    lines.push_back("finished " + std::to_string(count));
    std::this_thread::sleep_for(resultShown);
  }
  void Disconnected() override {}
  bool CheckTimeOfExtraFiles() const override { return true; }

  // The "==>" lines: files that failed or were left undecided.
  std::vector<std::string> Failures() const {
    std::vector<std::string> out;
    for (const std::string& line : lines) {
      if (line.rfind("==>", 0) == 0) out.push_back(line);
    }
    return out;
  }
};

}  // namespace tessary::test
