// Brantide run as a process: arguments in, printed lines and exit code out.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "BuildConfig.h"
#include "settings/TextEncoding.h"
#include "support/Process.h"
#include "support/TempDir.h"

namespace tessary {
namespace {

using test::ProcessOptions;
using test::ProcessResult;

const std::string kBanner1 = "Update files on FTP server";

const std::vector<std::string> kUsage = {
    "No task specified!",
    "",
    "Calling: Brantide <task1> <task2> ... [Options]",
    "  <task#>     - Name of task as defined in Tessary or files",
    "                Enclose in quotes if the task name contains spaces!",
    "  /file       - Use file mode",
    "  /ini:<Name> - Use other than default ini file",
    "  /log        - Write FTP communication log",
};

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string Join(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// A settings file as the windowed program writes it: UTF-16LE with a mark,
// CR LF line ends.
void WriteSettings(const std::string& path, const std::vector<std::string>& lines) {
  test::MakeDirs(path.substr(0, path.rfind('/')));
  test::WriteFile(path, EncodeText(Join(lines), TTextEncoding::Utf16LE), 0600);
}

// Tasks: Task01 has no name and is skipped; Task03 repeats Task00's name in
// other case and loses to it; Task05 lies beyond TaskCount.
const std::vector<std::string> kDefaultSettings = {
    "[Unicode]",      "Encoding=UTF-16LE",
    "[Config]",       "TaskCount=5",
    "LastTask=0",     "[Task00]",
    "TaskName=Daily", "SourceDir=/srv/daily/",
    "[Task01]",       "SourceDir=/srv/none/",
    "[Task02]",       "TaskName=Weekly Backup",
    "[Task03]",       "TaskName=DAILY",
    "[Task04]",       "TaskName=Zeta \xC3\x84rger",
    "[Task05]",       "TaskName=Hidden",
};

class BrantideTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config_ = dir_.MakeDir("config");
    WriteSettings(config_ + "/Tessary.ini", kDefaultSettings);
  }

  ProcessResult Run(const std::vector<std::string>& args,
                    std::map<std::string, std::optional<std::string>> env = {},
                    const std::string& program = TESSARY_BRANTIDE_PATH) {
    ProcessOptions o;
    o.args = args;
    o.env["XDG_CONFIG_HOME"] = config_;
    o.env["HOME"] = dir_.Path();
    for (auto& [key, value] : env) o.env[key] = value;
    o.workDir = dir_.Path();
    return test::RunProcess(program, o);
  }

  // Output lines after the two banner lines; checks the banner and that
  // nothing went to standard error.
  static std::vector<std::string> Body(const ProcessResult& r) {
    std::vector<std::string> lines = SplitLines(r.out);
    EXPECT_EQ(r.err, "");
    if (lines.size() < 2) {
      ADD_FAILURE() << "no banner: " << r.Describe();
      return {};
    }
    EXPECT_EQ(lines[0], kBanner1);
    EXPECT_NE(lines[1], "");
    return {lines.begin() + 2, lines.end()};
  }

  // Body() with each task run shortened to its "Task: <name>" line: what a
  // run prints after it, up to the empty line of the next lookup, belongs to
  // the task runner and is checked by the runner's own tests.
  static std::vector<std::string> Lookups(const ProcessResult& r) {
    std::vector<std::string> lines;
    bool inRun = false;
    for (const std::string& line : Body(r)) {
      if (line.empty()) inRun = false;
      if (inRun) continue;
      lines.push_back(line);
      inRun = line.starts_with("Task: ");
    }
    return lines;
  }

  std::string Replace(std::string text) const {
    for (const auto& [key, value] :
         {std::pair<std::string, std::string>{"{cfg}", config_}, {"{dir}", dir_.Path()}}) {
      for (size_t pos; (pos = text.find(key)) != std::string::npos;)
        text.replace(pos, key.size(), value);
    }
    return text;
  }

  test::TempDir dir_{"brantide"};
  std::string config_;
};

// The one line of a refused "parallel" value.
std::string ParallelRefused(const std::string& value) {
  return "Invalid value \"" + value + "\" for /parallel: give the number of connections, 1 to 8";
}

struct TRunCase {
  const char* title;
  std::vector<std::string> args;
  std::vector<std::string> body;  // "{cfg}" stands for the config folder, "{dir}" for the test's
  int exitCode;
};

const TRunCase kRunCases[] = {
    {"one task", {"Daily"}, {"", "Task: Daily"}, 1},
    {"names match without regard to case and run again",
     {"Daily", "daily"},
     {"", "Task: Daily", "", "Task: Daily"},
     1},
    {"the lower-numbered section wins over a same name", {"DAILY"}, {"", "Task: Daily"}, 1},
    {"a name with blanks", {"weekly backup"}, {"", "Task: Weekly Backup"}, 1},
    {"non-ASCII names match without regard to case",
     {"ZETA \xC3\xA4RGER"},
     {"", "Task: Zeta \xC3\x84rger"},
     1},
    {"unknown names are each reported",
     {"Nope", "Hidden", "Daily"},
     {"", "Task \"Nope\" not found!", "", "Task \"Hidden\" not found!", "", "Task: Daily"},
     1},
    {"without file mode extra names are tasks",
     {"Daily", "a.txt", "b.txt"},
     {"", "Task: Daily", "", "Task \"a.txt\" not found!", "", "Task \"b.txt\" not found!"},
     1},
    {"file mode runs the first name once",
     {"/f", "Daily", "a.txt", "b.txt"},
     {"", "Task: Daily"},
     1},
    {"file mode with a dash sign", {"Daily", "-file", "/tmp/a.txt"}, {"", "Task: Daily"}, 1},
    {"file mode with an unknown task",
     {"/FILE", "Nope", "a.txt"},
     {"", "Task \"Nope\" not found!"},
     1},
    {"a bar splits a name", {"Daily|Nope"}, {"", "Task: Daily", "", "Task \"Nope\" not found!"}, 1},
    {"an absolute path is a name, not an option",
     {"/srv/Daily"},
     {"", "Task \"/srv/Daily\" not found!"},
     1},
    {"log and unknown options change no output",
     {"/", "/log", "/x", "Daily"},
     {"", "Task: Daily"},
     1},
    {"no arguments", {}, kUsage, 0},
    {"options only", {"/log", "/f", "/ini:Other"}, kUsage, 0},
    {"an empty argument is no task", {""}, kUsage, 0},
    {"another settings file that does not exist",
     {"/ini:Other", "Daily"},
     {"No tasks found in \"{cfg}/Other.ini\"!"},
     1},
    {"an empty option word with a value names the settings file",
     {"/:x", "Daily"},
     {"No tasks found in \"{cfg}/x.ini\"!"},
     1},
    {"the last ini option wins", {"/ini:Other", "/in:", "Daily"}, {"", "Task: Daily"}, 1},
    // The connections of this run: a usable value runs as ever; any other
    // ends the start with one line before the settings file is read.
    {"parallel with a colon", {"/parallel:4", "Daily"}, {"", "Task: Daily"}, 1},
    {"parallel abbreviated, the least", {"Daily", "/p:1"}, {"", "Task: Daily"}, 1},
    {"parallel with an equals sign, the most", {"--parallel=8", "Daily"}, {"", "Task: Daily"}, 1},
    {"parallel with its value apart", {"--parallel", "2", "Daily"}, {"", "Task: Daily"}, 1},
    {"parallel zero", {"/parallel:0", "Daily"}, {ParallelRefused("0")}, 2},
    {"parallel above the most", {"/parallel:9", "Daily"}, {ParallelRefused("9")}, 2},
    {"parallel a word", {"Daily", "/parallel:x"}, {ParallelRefused("x")}, 2},
    {"parallel empty", {"/parallel:", "Daily"}, {ParallelRefused("")}, 2},
    {"parallel without its value", {"Daily", "--parallel"}, {ParallelRefused("")}, 2},
    {"parallel refused also without a task", {"/parallel:0"}, {ParallelRefused("0")}, 2},
    {"parallel refused with a settings file that is not there",
     {"/ini:Other", "/p:99", "Daily"},
     {ParallelRefused("99")},
     2},
};

TEST_F(BrantideTest, RunTable) {
  for (const TRunCase& c : kRunCases) {
    SCOPED_TRACE(c.title);
    ProcessResult r = Run(c.args);
    std::vector<std::string> expected;
    for (const std::string& line : c.body) expected.push_back(Replace(line));
    EXPECT_EQ(Lookups(r), expected) << r.out;
    EXPECT_EQ(r.exitCode, c.exitCode) << r.Describe();
  }
}

TEST_F(BrantideTest, HelpAndVersion) {
  ProcessResult help = Run({"--help", "Daily"});
  EXPECT_EQ(help.exitCode, 0) << help.Describe();
  // The usage text, then what only --help tells: the dry run, the summary
  // and the exit codes.
  const std::vector<std::string> body = Body(help);
  const std::size_t usage = kUsage.size() - 2;
  ASSERT_GT(body.size(), usage);
  EXPECT_EQ(std::vector<std::string>(body.begin(), body.begin() + usage),
            std::vector<std::string>(kUsage.begin() + 2, kUsage.end()));
  std::string more;
  for (std::size_t i = usage; i < body.size(); ++i) more += body[i] + "\n";
  for (const char* word :
       {"/dry-run", "/parallel:<N>", "--parallel <N>", "/summary:<File>", "--summary <File>",
        "standard error", "Exit codes: 0", "would be uploaded", " 1 ", " 2 ", "130", "143"})
    EXPECT_NE(more.find(word), std::string::npos) << word << " in\n" << more;

  ProcessResult version = Run({"--version"});
  EXPECT_EQ(version.exitCode, 0) << version.Describe();
  EXPECT_EQ(Body(version), std::vector<std::string>{});
  EXPECT_NE(SplitLines(version.out).at(1).find(buildconfig::kVersion), std::string::npos)
      << version.out;
}

TEST_F(BrantideTest, SettingsFileLocations) {
  // A name with a dot gets no extension; relative names lie below the config
  // folder, absolute ones stand for themselves.
  WriteSettings(dir_.Path("config/sub.dir/x"),
                {"[Config]", "TaskCount=1", "[Task00]", "TaskName=InSub"});
  WriteSettings(dir_.Path("elsewhere/my.set"),
                {"[Config]", "TaskCount=1", "[Task00]", "TaskName=Absolute"});
  WriteSettings(dir_.Path("elsewhere/plain.ini"),
                {"[Config]", "TaskCount=1", "[Task00]", "TaskName=Plain"});
  WriteSettings(dir_.Path("home/.config/Tessary.ini"),
                {"[Config]", "TaskCount=1", "[Task00]", "TaskName=FromHome"});
  // A file without a byte-order mark is read as UTF-8.
  test::WriteFile(dir_.Path("config/utf8.ini"),
                  "[Config]\nTaskCount=1\n[Task00]\nTaskName=Utf8 \xC3\xBC\n");

  struct {
    const char* title;
    std::vector<std::string> args;
    std::map<std::string, std::optional<std::string>> env;
    std::string task;
  } cases[] = {
      {"relative name with a dot", {"/i:sub.dir/x", "insub"}, {}, "InSub"},
      {"absolute name", {"/ini:" + dir_.Path("elsewhere/my.set"), "absolute"}, {}, "Absolute"},
      {"absolute name without a dot gets .ini",
       {"/ini:" + dir_.Path("elsewhere/plain"), "plain"},
       {},
       "Plain"},
      {"UTF-8 file", {"/ini:utf8", "UTF8 \xC3\x9C"}, {}, "Utf8 \xC3\xBC"},
      {"HOME when XDG_CONFIG_HOME is not set",
       {"FromHome"},
       {{"XDG_CONFIG_HOME", std::nullopt}, {"HOME", dir_.Path("home")}},
       "FromHome"},
      {"HOME when XDG_CONFIG_HOME is relative",
       {"FromHome"},
       {{"XDG_CONFIG_HOME", "config"}, {"HOME", dir_.Path("home")}},
       "FromHome"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.title);
    ProcessResult r = Run(c.args, c.env);
    EXPECT_EQ(Lookups(r), (std::vector<std::string>{"", "Task: " + c.task})) << r.out;
    EXPECT_EQ(r.exitCode, 1) << r.Describe();
  }
}

TEST_F(BrantideTest, NoFolderKnownLooksInTheCurrentFolder) {
  WriteSettings(dir_.Path("Tessary.ini"), {"[Config]", "TaskCount=1", "[Task00]", "TaskName=Here"});
  ProcessResult r = Run({"here"}, {{"XDG_CONFIG_HOME", std::nullopt}, {"HOME", std::nullopt}});
  EXPECT_EQ(Lookups(r), (std::vector<std::string>{"", "Task: Here"})) << r.out;
  EXPECT_EQ(r.exitCode, 1) << r.Describe();
}

// Named tasks that cannot run because the settings file holds none (missing,
// empty, or no settings file at all) are a failure, as unknown names are.
TEST_F(BrantideTest, FileWithoutTasks) {
  const std::string file = config_ + "/Tessary.ini";
  struct {
    const char* title;
    std::optional<std::vector<std::string>> lines;  // none: write raw instead
    std::optional<std::string> raw;                 // none with no lines: no file
  } cases[] = {
      {"no Config section", std::vector<std::string>{"[Unicode]", "Encoding=UTF-16LE"}, {}},
      {"TaskCount 0 with sections",
       std::vector<std::string>{"[Config]", "TaskCount=0", "[Task00]", "TaskName=Daily"},
       {}},
      {"only unnamed sections",
       std::vector<std::string>{"[Config]", "TaskCount=2", "[Task00]", "TaskName=", "[Task01]"},
       {}},
      {"a section name needs two digits",
       std::vector<std::string>{"[Config]", "TaskCount=1", "[Task0]", "TaskName=X"},
       {}},
      {"an invalid TaskCount",
       std::vector<std::string>{"[Config]", "TaskCount=many", "[Task00]", "TaskName=Daily"},
       {}},
      {"a negative TaskCount",
       std::vector<std::string>{"[Config]", "TaskCount=-3", "[Task00]", "TaskName=Daily"},
       {}},
      {"missing file", {}, {}},
      {"empty file", {}, std::string()},
      {"no settings file at all", {}, std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xfe\0[", 20)},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.title);
    test::RemoveTree(file);
    if (c.lines)
      WriteSettings(file, *c.lines);
    else if (c.raw)
      test::WriteFile(file, *c.raw, 0600);
    ProcessResult r = Run({"Daily"});
    EXPECT_EQ(Body(r), (std::vector<std::string>{"No tasks found in \"" + file + "\"!"})) << r.out;
    EXPECT_EQ(r.exitCode, 1) << r.Describe();
  }
  // Without a named task the usage text ends the program with success, and
  // the settings file is not read.
  test::RemoveTree(file);
  ProcessResult usage = Run({});
  EXPECT_EQ(Body(usage), kUsage);
  EXPECT_EQ(usage.exitCode, 0) << usage.Describe();
}

TEST_F(BrantideTest, ManyTaskSectionsWithGaps) {
  // Indexes above 99 get three digits; a gap in the numbering skips nothing else.
  std::vector<std::string> lines = {"[Config]", "TaskCount=120"};
  for (int i = 0; i < 120; ++i) {
    if (i == 50) continue;
    char section[16];
    std::snprintf(section, sizeof section, "[Task%02d]", i);
    lines.push_back(section);
    lines.push_back("TaskName=T" + std::to_string(i));
  }
  WriteSettings(config_ + "/Tessary.ini", lines);
  ProcessResult r = Run({"t0", "T49", "t50", "T51", "t119", "T120"});
  EXPECT_EQ(Lookups(r), (std::vector<std::string>{"", "Task: T0", "", "Task: T49", "",
                                                  "Task \"t50\" not found!", "", "Task: T51", "",
                                                  "Task: T119", "", "Task \"T120\" not found!"}))
      << r.out;
  EXPECT_EQ(r.exitCode, 1);
}

// A damaged count near the integer limit: the tasks the file holds are found
// at once.
TEST_F(BrantideTest, DamagedTaskCountFindsTheTasksThatExist) {
  WriteSettings(config_ + "/Tessary.ini", {"[Config]", "TaskCount=2000000000", "[Task00]",
                                           "TaskName=First", "[Task01]", "TaskName=Second"});
  ProcessResult r = Run({"second", "Third"});
  EXPECT_EQ(Lookups(r),
            (std::vector<std::string>{"", "Task: Second", "", "Task \"Third\" not found!"}))
      << r.out;
  EXPECT_EQ(r.exitCode, 1);
}

TEST_F(BrantideTest, UnreadableSettingsFileEndsWithTheErrorLine) {
  // A folder where the settings file should be cannot be read as a file.
  test::MakeDirs(config_ + "/Broken.ini");
  ProcessResult r = Run({"/ini:Broken", "Daily"});
  std::vector<std::string> body = Body(r);
  ASSERT_EQ(body.size(), 1u) << r.out;
  // "<demangled class name>: <message>", the name with its namespace.
  size_t colon = body[0].find(": ");
  ASSERT_NE(colon, std::string::npos) << body[0];
  std::string type = body[0].substr(0, colon);
  EXPECT_NE(type.find("::"), std::string::npos) << body[0];
  EXPECT_EQ(type.find(' '), std::string::npos) << body[0];
  EXPECT_GT(body[0].size(), colon + 2) << "message missing: " << body[0];
  // The runs did not complete: that is no success.
  EXPECT_EQ(r.exitCode, 2) << r.Describe();
}

TEST_F(BrantideTest, CertificateConfigurationNextToTheProgram) {
  // A copy of the program in a folder of its own, so that its certfiles.cfg
  // can be chosen here.
  std::string program = dir_.MakeDir("bin") + "/Brantide";
  test::WriteFile(program, test::ReadFile(TESSARY_BRANTIDE_PATH), 0755);

  test::WriteFile(dir_.Path("bin/certfiles.cfg"),
                  "[certificate]\nRootCertFile=ca.pem\nSSLPassword=x\n");
  ProcessResult readable = Run({"Daily"}, {}, program);
  EXPECT_EQ(Lookups(readable), (std::vector<std::string>{"", "Task: Daily"})) << readable.out;
  EXPECT_EQ(readable.exitCode, 1) << readable.Describe();

  // One that exists but cannot be read ends the program with the error line,
  // before any task is looked up.
  test::RemoveTree(dir_.Path("bin/certfiles.cfg"));
  test::MakeDirs(dir_.Path("bin/certfiles.cfg"));
  ProcessResult broken = Run({"Daily"}, {}, program);
  std::vector<std::string> body = Body(broken);
  ASSERT_EQ(body.size(), 1u) << broken.out;
  EXPECT_NE(body[0].find(dir_.Path("bin/certfiles.cfg")), std::string::npos) << body[0];
  EXPECT_EQ(broken.exitCode, 2) << broken.Describe();
}

}  // namespace
}  // namespace tessary
