// Brantide's JSON summary, read back after runs of every kind of outcome:
// uploads, files up to date, "never" with files there, exclusions, a failed
// upload, a cancelled run and a task that does not exist.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>

#include "integration/BrantideSupport.h"
#include "support/FtpServers.h"

namespace tessary::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using json = nlohmann::json;

// 2026-07-14 10:00:00 UTC.
constexpr time_t kNoon = 1784023200;

// One row of the table: the set-up first, then what is expected. Every member has a default, so a
// row names only what differs. Designated initializers must follow the order of declaration, so
// moving a member can stop rows from compiling.
struct SummaryCase {
  const char* title = "";
  std::map<std::string, std::string> local = {};  // name -> content, all dated kNoon
  std::vector<std::string> remote = {};           // on the server beforehand, dated kNoon
  int mode = kOverwriteNewer;
  std::string exclude = {};
  // 0 leaves uploads alone; any other value is the reply given to each store.
  int storReply = 0;          // the fault server refuses every upload so
  // Also makes the test create big.bin, which is why that row lists no local files.
  bool cancel = false;        // SIGINT during the upload of big.bin
  // Used on the command line and expected in the summary. The task in the settings file is called
  // "Task" whatever stands here, so another name gives the missing task.
  std::string name = "Task";  // the task named on the command line
  // Expected.
  int exitCode = 0;
  std::string result = {};
  // The values are empty because Keyed is called without a key for this list. Size and content are
  // checked against local instead.
  std::map<std::string, std::string> uploaded = {};  // path -> ""
  std::map<std::string, std::string> skipped = {};   // path -> reason keyword
  std::map<std::string, std::string> failed = {};    // path -> error keyword
  std::map<std::string, std::string> excluded = {};  // path -> mask
};

// Turns a summary array into a map from path to the value under key, or to "" when key is null.
// The order of the entries therefore plays no part, and entries with the same path become one, the
// last value winning. A missing field makes at() throw, which fails the test.
std::map<std::string, std::string> Keyed(const json& array, const char* key) {
  std::map<std::string, std::string> out;
  for (const json& item : array)
    out[item.at("path").get<std::string>()] = key ? item.at(key).get<std::string>() : "";
  return out;
}

// "done" only says that the task ran to its end. The exit code is separate: it is 1 when
// everything was up to date or the upload failed, and 0 as soon as one file was uploaded, even if
// another was skipped. A cancelled run gives 128 plus the signal's number.
const SummaryCase kCases[] = {
    {.title = "new files",
     .local = {{"a.txt", "alpha"}, {"b.txt", "beta!"}},
     .exitCode = 0,
     .result = "done",
     .uploaded = {{"a.txt", ""}, {"b.txt", ""}}},
    {.title = "files up to date",
     .local = {{"a.txt", "alpha"}, {"b.txt", "beta!"}},
     .remote = {"a.txt", "b.txt"},
     .exitCode = 1,
     .result = "done",
     .skipped = {{"a.txt", "up-to-date"}, {"b.txt", "up-to-date"}}},
    {.title = "never, with one file there",
     .local = {{"a.txt", "alpha"}, {"b.txt", "beta!"}},
     .remote = {"a.txt"},
     .mode = kOverwriteNever,
     .exitCode = 0,
     .result = "done",
     .uploaded = {{"b.txt", ""}},
     .skipped = {{"a.txt", "exists"}}},
    {.title = "excluded",
     .local = {{"a.txt", "alpha"}, {"notes.bak", "old"}, {"x.tmp", "tmp"}},
     .exclude = "*.tmp,*.bak",
     .exitCode = 0,
     .result = "done",
     .uploaded = {{"a.txt", ""}},
     .excluded = {{"notes.bak", "*.bak"}, {"x.tmp", "*.tmp"}}},
    {.title = "a failed upload",
     .local = {{"a.txt", "alpha"}},
     .storReply = 553,
     .exitCode = 1,
     .result = "done",
     .failed = {{"a.txt", "upload"}}},
    {.title = "a cancelled run", .cancel = true, .exitCode = 128 + SIGINT, .result = "cancelled"},
    {.title = "a missing task",
     .local = {{"a.txt", "alpha"}},
     .name = "NoSuchTask",
     .exitCode = 1,
     .result = "not-found"},
};

TEST(BrantideSummary, EachOutcomeIsInTheParsedSummary) {
  for (const SummaryCase& c : kCases) {
    SCOPED_TRACE(c.title);
    PyFtpOptions o;
    o.storReply = c.storReply;
    PyFtpServer srv(o);
    MakeDirs(srv.Root() + "/in");
    for (const std::string& name : c.remote) {
      WriteFile(srv.Root() + "/in/" + name, "remote");
      // Set after writing, since writing changes the time. The copies get exactly the local time
      // but hold "remote", 6 bytes against 5 for "alpha", so "up-to-date" has to follow from equal
      // times and not from equal sizes.
      SetFileTime(srv.Root() + "/in/" + name, kNoon);
    }
    BrantideRunner b;
    for (const auto& [name, content] : c.local) b.SourceFile(name, content, kNoon);
    if (c.cancel) {
      // A large file whose blocks cost nothing to make.
      std::ofstream f(b.Source() + "big.bin", std::ios::binary);
      // One byte written at the last position gives a file of 768 MiB, or 805306368 bytes, long
      // enough for the upload to be still under way when the signal comes. The stream closes at
      // the end of this block, before Brantide starts.
      f.seekp(768LL * 1024 * 1024 - 1);
      f.put('x');
    }
    TCopySettings task = b.Task("Task", srv.Host(), srv.Port(), srv.User(), srv.Password(), "in");
    task.SFiles = {"*.*"};
    task.Exclude = c.exclude;
    task.OvWrMode = c.mode;
    b.WriteTasks({task});

    const std::string file = b.Dir().Path("out/summary.json");
    // The folder must exist beforehand; the last test here shows that a missing one makes the
    // summary fail.
    MakeDirs(b.Dir().Path("out"));
    // An old summary is replaced.
    WriteFile(file, "old");
    const std::vector<std::string> args = {c.name, "--summary", file};
    ProcessResult r;
    if (c.cancel) {
      BackgroundProcess run(b.Program(), b.Options(args));
      // Waits for the line that announces the upload. A signal sent sooner could hit the program
      // before the task had begun.
      ASSERT_TRUE(run.WaitForOutput("-> big.bin", std::chrono::seconds(30))) << run.Stdout();
      ::kill(run.Pid(), SIGINT);
      // Allows 3000 waits of 10 ms, about 30 seconds, for the program to end by itself, so that
      // its own exit code and summary are what gets checked.
      for (int i = 0; i < 3000 && run.Running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      r = run.Stop();
    } else {
      r = b.Run(args);
    }
    EXPECT_EQ(r.exitCode, c.exitCode) << r.Describe();

    const std::string text = ReadFile(file);
    json doc;
    // Parsing inside the assertion shows the text of a broken summary instead of just an
    // exception.
    ASSERT_NO_THROW(doc = json::parse(text)) << text;
    // Searches the raw text, so the password may not turn up in any field.
    EXPECT_THAT(text, Not(HasSubstr(srv.Password())));
    EXPECT_EQ(doc.at("program"), "Brantide");
    EXPECT_EQ(doc.at("exit_code").get<int>(), c.exitCode);
    EXPECT_FALSE(doc.at("dry_run").get<bool>());
    const std::string started = doc.at("started").get<std::string>();
    const std::string ended = doc.at("ended").get<std::string>();
    // Fixed width and UTC make the plain text comparison below a comparison of times. Equal values
    // are allowed, as a run may start and end within the same second.
    EXPECT_EQ(started.size(), 20u) << started;  // 2026-12-16T21:30:05Z
    EXPECT_EQ(started.back(), 'Z');
    EXPECT_LE(started, ended);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    // A task that does not exist still gets its entry, with the name as it was typed.
    ASSERT_EQ(doc.at("tasks").size(), 1u);
    const json& t = doc.at("tasks").at(0);
    EXPECT_EQ(t.at("name"), c.name);
    EXPECT_EQ(t.at("result"), c.result) << t.dump(1);
    // For an unknown task only the error is checked; the server, directory and lists below are
    // looked at just for tasks that were found.
    if (c.result == "not-found") {
      EXPECT_THAT(t.at("error").get<std::string>(), HasSubstr("not found"));
      continue;
    }
    EXPECT_EQ(t.at("server"), "ftp://127.0.0.1:" + std::to_string(srv.Port()));
    EXPECT_EQ(t.at("remote_directory"), "in");
    EXPECT_EQ(t.at("mode"), c.mode == kOverwriteNever ? "never" : "newer");
    // How far a cancelled upload gets depends on timing, so its lists and totals are not compared.
    if (c.cancel) continue;

    EXPECT_EQ(Keyed(t.at("uploaded"), nullptr), c.uploaded);
    EXPECT_EQ(Keyed(t.at("skipped"), "reason"), c.skipped);
    EXPECT_EQ(Keyed(t.at("failed"), "error"), c.failed);
    EXPECT_EQ(Keyed(t.at("excluded"), "mask"), c.excluded);
    std::int64_t bytes = 0;
    for (const json& u : t.at("uploaded")) {
      const std::string path = u.at("path").get<std::string>();
      // The reported size must be that of the local file: 5 for "alpha". The sum is kept for the
      // totals below, 10 in the "new files" case.
      EXPECT_EQ(u.at("bytes").get<std::int64_t>(),
                static_cast<std::int64_t>(c.local.at(path).size()));
      EXPECT_TRUE(u.at("time_set").get<bool>());
      EXPECT_GE(u.at("seconds").get<double>(), 0.0);
      EXPECT_EQ(ReadFile(srv.Root() + "/in/" + path), c.local.at(path));
      bytes += u.at("bytes").get<std::int64_t>();
    }
    for (const json& f : t.at("failed")) {
      // Requires some code and some message, without tying the test to their exact values.
      EXPECT_NE(f.at("code").get<std::uint32_t>(), 0u);
      EXPECT_FALSE(f.at("message").get<std::string>().empty());
    }
    EXPECT_EQ(t.at("totals").at("uploaded").get<std::size_t>(), c.uploaded.size());
    EXPECT_EQ(t.at("totals").at("bytes").get<std::int64_t>(), bytes);
    EXPECT_EQ(t.at("totals").at("skipped").get<std::size_t>(), c.skipped.size());
    EXPECT_EQ(t.at("totals").at("failed").get<std::size_t>(), c.failed.size());
    EXPECT_EQ(t.at("totals").at("excluded").get<std::size_t>(), c.excluded.size());
  }
}

// "/parallel" sets the connections of every task named, for that run only:
// the settings file stays as it was, and the next run without the option
// has each task's own number again. A refused value runs nothing at all.
TEST(BrantideSummary, ParallelHoldsForOneRunOfEveryTask) {
  PyFtpServer srv;
  BrantideRunner b;
  b.SourceFile("a.txt", "alpha");
  b.SourceFile("b.txt", "beta");
  TCopySettings web = b.Task("Web", srv.Host(), srv.Port(), srv.User(), srv.Password(), "web");
  web.SFiles = {"a.txt"};
  // 2 here and 3 for the other task differ from each other and from the 5 and 1 given on the
  // command line, so a number taken from the wrong place shows.
  web.FtpPar.Connections = 2;
  TCopySettings data = b.Task("Data", srv.Host(), srv.Port(), srv.User(), srv.Password(), "data");
  data.SFiles = {"b.txt"};
  data.FtpPar.Connections = 3;
  b.WriteTasks({web, data});
  const std::string settings = b.Dir().Path("config/Tessary.ini");
  // Taken after WriteTasks and before the first run; each later comparison is with this text, byte
  // for byte.
  const std::string stored = ReadFile(settings);
  const std::string file = b.Dir().Path("summary.json");

  // Each run: its arguments, exit code and the connections the summary shows.
  struct Run {
    std::vector<std::string> args;
    int exitCode;
    std::vector<int> connections;
  };
  // The order counts: the plain run follows the one with 5, so a stored option would show up as 5
  // instead of 2 and 3. In the first row the option stands between the tasks and still holds for
  // the one before it. The last row names "Data" twice and expects an entry for each mention.
  const Run runs[] = {
      {{"Web", "/parallel:5", "Data"}, 0, {5, 5}},
      {{"Web", "Data"}, 0, {2, 3}},
      {{"--parallel=1", "Data", "Web", "Data"}, 0, {1, 1, 1}},
  };
  for (const Run& run : runs) {
    std::vector<std::string> args = run.args;
    args.insert(args.end(), {"--summary", file});
    const ProcessResult r = b.Run(args);
    // Comes after the run because it needs the result; it then adds the program's output to any
    // failure in the rest of the round.
    SCOPED_TRACE(r.Describe());
    EXPECT_EQ(r.exitCode, run.exitCode);
    const json doc = json::parse(ReadFile(file));
    std::vector<int> connections;
    for (const json& t : doc.at("tasks")) {
      EXPECT_EQ(t.at("result"), "done");
      connections.push_back(t.at("connections").get<int>());
    }
    EXPECT_EQ(connections, run.connections);
    EXPECT_EQ(ReadFile(settings), stored);
  }
  EXPECT_EQ(ReadFile(srv.Root() + "/web/a.txt"), "alpha");
  EXPECT_EQ(ReadFile(srv.Root() + "/data/b.txt"), "beta");

  // Refused: one line, exit code 2 in the summary too, and not one command
  // reaches the server.
  const std::size_t commands = srv.Commands().size();
  // 9 is the first value above the permitted range of 1 to 8.
  const ProcessResult r = b.Run({"Web", "/parallel:9", "--summary", file});
  EXPECT_EQ(r.exitCode, 2) << r.Describe();
  EXPECT_THAT(RunLines(r.out),
              ::testing::ElementsAre(
                  "Invalid value \"9\" for /parallel: give the number of connections, 1 to 8"));
  const json doc = json::parse(ReadFile(file));
  EXPECT_EQ(doc.at("exit_code").get<int>(), 2);
  // The same file held three tasks after the previous run, so an empty list shows that the refused
  // run wrote a summary of its own.
  EXPECT_TRUE(doc.at("tasks").empty());
  EXPECT_EQ(srv.Commands().size(), commands);
  EXPECT_EQ(ReadFile(settings), stored);
}

// A summary that cannot be written turns success into exit code 2, and the
// console says why.
TEST(BrantideSummary, UnwritableSummaryFails) {
  PyFtpServer srv;
  BrantideRunner b;
  b.SourceFile("a.txt", "alpha");
  TCopySettings task = b.Task("Task", srv.Host(), srv.Port(), srv.User(), srv.Password(), "");
  task.SFiles = {"a.txt"};
  b.WriteTasks({task});
  // The program is expected not to create missing folders for the summary.
  const ProcessResult r = b.Run({"Task", "/summary:" + b.Dir().Path("no/such/dir/s.json")});
  EXPECT_EQ(r.exitCode, 2) << r.Describe();
  EXPECT_THAT(r.out, HasSubstr("The summary could not be written: "));
  // The upload itself succeeded; only the exit code tells a caller that the summary is missing.
  EXPECT_EQ(ReadFile(srv.Root() + "/a.txt"), "alpha");
}

}  // namespace
}  // namespace tessary::test
