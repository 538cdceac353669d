/*
 * Gives each test its own folder tree and turns in-memory task objects into the settings file for
 * a Brantide process. The constructor makes the folders, the test fills the source folder and
 * writes its tasks, and Run starts the program with an environment that points into the tree.
 * Tasks must be written before the run that uses them, because the two meet only through files on
 * disk. The free functions then pick apart the output and read file times.
 */
#include "integration/BrantideSupport.h"

#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "settings/TaskSection.h"
#include "settings/UnicodeIniFile.h"

namespace tessary::test {

BrantideRunner::BrantideRunner()
    : config_(dir_.MakeDir("config")),
      source_(dir_.MakeDir("source") + "/"),
      tmp_(dir_.MakeDir("tmp")),
      program_(TESSARY_BRANTIDE_PATH) {}

std::string BrantideRunner::SourceFile(const std::string& relative, const std::string& content,
                                       time_t mtime) const {
  const std::string path = dir_.Write("source/" + relative, content);
  if (mtime != 0) SetFileTime(path, mtime);
  return path;
}

TCopySettings BrantideRunner::Task(const std::string& name, const std::string& host, int port,
                                   const std::string& user, const std::string& password,
                                   const std::string& directory) const {
  TCopySettings task(name);
  task.Source = source_;
  task.FtpPar.Host = host;
  task.FtpPar.Port = port;
  task.FtpPar.Username = user;
  task.FtpPar.Password = password;
  task.FtpPar.Directory = directory;
  task.FtpPar.Passive = true;
  task.OvWrMode = kOverwriteAlways;
  return task;
}

void BrantideRunner::WriteTasks(const std::vector<TCopySettings>& tasks) const {
  TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(config_ + "/Tessary.ini", true);
  ini.WriteInteger("Config", "TaskCount", static_cast<std::int32_t>(tasks.size()));
  // Section names come from the position in the vector, so with two tasks TaskCount is 2 and the
  // indexes are 0 and 1.
  for (size_t i = 0; i < tasks.size(); ++i)
    WriteTaskSection(ini, TaskSectionName(static_cast<int>(i)), tasks[i]);
  ini.UpdateFile();
}

ProcessOptions BrantideRunner::Options(const std::vector<std::string>& args) const {
  ProcessOptions o;
  o.args = args;
  o.env["XDG_CONFIG_HOME"] = config_;
  o.env["TMPDIR"] = tmp_;
  o.env["TZ"] = kSummerTimeZone;
  o.timeout = std::chrono::seconds(120);
  return o;
}

ProcessResult BrantideRunner::Run(const std::vector<std::string>& args,
                                  ProcessOptions options) const {
  // Only the standard input settings and the environment are taken from the caller's options.
  // Caller variables are stored last, so they replace the defaults, for example another TZ.
  ProcessOptions o = Options(args);
  o.stdinText = options.stdinText;
  o.closeStdin = options.closeStdin;
  for (const auto& [k, v] : options.env) o.env[k] = v;
  return RunProcess(program_, o);
}

std::string BrantideRunner::UsePrivateCopy() {
  const std::string bin = dir_.MakeDir("bin");
  const std::string copy = bin + "/Brantide";
  std::filesystem::copy_file(TESSARY_BRANTIDE_PATH, copy,
                             std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
  // Runs started after this point use the copy, so call this before Run or Program.
  program_ = copy;
  return bin;
}

std::vector<std::string> OutputLines(const std::string& out) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    // "a\r\nb\n" gives "a" and "b": the final line break adds no empty line.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> RunLines(const std::string& out) {
  std::vector<std::string> lines = OutputLines(out);
  if (lines.size() < 2) throw std::runtime_error("no banner in: " + out);
  // Output of exactly two lines passes the check above and leaves an empty vector.
  lines.erase(lines.begin(), lines.begin() + 2);
  return lines;
}

time_t MTime(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  return st.st_mtime;
}

}  // namespace tessary::test
