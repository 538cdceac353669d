#pragma once

// Running Brantide as a process in the tests: a settings file made from
// TCopySettings objects in a private configuration folder, a private
// temporary folder (where "/log" writes) and a fixed time zone with summer
// time.

#include <sys/stat.h>

#include <ctime>
#include <string>
#include <vector>

#include "settings/CopySettings.h"
#include "support/Process.h"
#include "support/TempDir.h"

namespace tessary::test {

// A time zone with summer time, so that local and UTC times differ by an
// amount that changes during the year.
inline constexpr const char* kSummerTimeZone = "Europe/Berlin";

class BrantideRunner {
 public:
  BrantideRunner();

  const TempDir& Dir() const { return dir_; }
  // The task source folder, with a trailing "/".
  const std::string& Source() const { return source_; }
  const std::string& TmpDir() const { return tmp_; }
  // Writes a file below the source folder with the given modification time
  // (seconds since 1970 UTC; 0 keeps the current time) and returns its path.
  std::string SourceFile(const std::string& relative, const std::string& content,
                         time_t mtime = 0) const;

  // A task that uploads to host:port as user/password into directory.
  TCopySettings Task(const std::string& name, const std::string& host, int port,
                     const std::string& user, const std::string& password,
                     const std::string& directory) const;
  // Writes the default settings file with these tasks, in this order.
  void WriteTasks(const std::vector<TCopySettings>& tasks) const;

  // Runs Brantide (or the given copy of it) with the arguments.
  ProcessResult Run(const std::vector<std::string>& args, ProcessOptions options = {}) const;
  ProcessOptions Options(const std::vector<std::string>& args) const;
  std::string Program() const { return program_; }
  // Uses a copy of Brantide in its own folder, so that the test decides what
  // "certfiles.cfg" next to it holds; returns that folder.
  std::string UsePrivateCopy();

 private:
  TempDir dir_{"tessary-brantide"};
  std::string config_, source_, tmp_;
  std::string program_;
};

// The lines of a program's output, with "\r" of a terminal removed.
std::vector<std::string> OutputLines(const std::string& out);
// The lines after Brantide's two banner lines.
std::vector<std::string> RunLines(const std::string& out);

// Modification time of a file in seconds since 1970 UTC; -1 when missing.
time_t MTime(const std::string& path);

}  // namespace tessary::test
