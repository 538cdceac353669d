// Brantide's dry run as a process against each kind of test server: what it
// prints, that the server receives no command that changes anything, and
// that a real run afterwards decides every file the same way.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>

#include "integration/BrantideSupport.h"
#include "support/FtpServers.h"

namespace tessary::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::UnorderedElementsAreArray;
using json = nlohmann::json;

// 2026-07-14 10:00:00 UTC.
constexpr time_t kNoon = 1784023200;

// A server of any of the four kinds, seen through what these tests need.
struct Server {
  std::string skip;  // why it cannot run here
  std::shared_ptr<void> keep;
  std::string host, user, password, root;
  int port = 0;
  bool ownedByFtpUser = false;  // files on its disk belong to the FTP account
  std::function<std::vector<std::string>()> commands;
  // Waits until the server has logged the end of the last session.
  std::function<void()> settle = [] {};
};

template <typename S>
Server Wrap(std::shared_ptr<S> s) {
  Server any;
  any.host = s->Host();
  any.port = s->Port();
  any.user = s->User();
  any.password = s->Password();
  any.root = s->Root();
  any.commands = [s] { return s->Commands(); };
  any.keep = s;
  return any;
}

template <typename S, typename Options>
Server StartRootServer() {
  Server any;
  any.skip = S::SkipReason();
  if (!any.skip.empty()) return any;
  auto s = std::make_shared<S>(Options{});
  any = Wrap(s);
  any.ownedByFtpUser = true;
  return any;
}

Server StartServer(const std::string& kind) {
  if (kind == "pyftpdlib") return Wrap(std::make_shared<PyFtpServer>());
  if (kind == "vsftpd") return StartRootServer<VsftpdServer, VsftpdOptions>();
  if (kind == "proftpd") return StartRootServer<ProftpdServer, ProftpdOptions>();
  Server any = StartRootServer<PureFtpdServer, PureFtpdOptions>();
  if (any.skip.empty()) {
    auto s = std::static_pointer_cast<PureFtpdServer>(any.keep);
    any.settle = [s] { s->WaitForLog("Command [quit]"); };
  }
  return any;
}

// Files put on a server's disk by the test belong to the account it writes as.
void HandOver(const Server& s) {
  if (!s.ownedByFtpUser) return;
  const struct passwd* pw = ::getpwnam(VsftpdServer::kUser);
  ASSERT_NE(pw, nullptr);
  ASSERT_EQ(::lchown(s.root.c_str(), pw->pw_uid, pw->pw_gid), 0);
  for (const auto& e : std::filesystem::recursive_directory_iterator(s.root))
    ASSERT_EQ(::lchown(e.path().c_str(), pw->pw_uid, pw->pw_gid), 0) << e.path();
}

// Every entry below root with its size and time: what a change would alter.
std::map<std::string, std::pair<std::uintmax_t, time_t>> Snapshot(const std::string& root) {
  std::map<std::string, std::pair<std::uintmax_t, time_t>> entries;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    const std::string rel = std::filesystem::relative(e.path(), root).string();
    entries[rel] = {e.is_regular_file() ? e.file_size() : 0, MTime(e.path().string())};
  }
  return entries;
}

// A command that changes the server: storing, making or removing folders,
// deleting, renaming, setting a time, SITE commands.
bool ChangesServer(const std::string& line) {
  std::string verb = line.substr(0, line.find(' '));
  for (char& c : verb) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  static const std::set<std::string> kChanging = {"STOR", "STOU", "APPE", "MKD",  "XMKD",
                                                  "RMD",  "XRMD", "DELE", "RNFR", "RNTO",
                                                  "MFMT", "SITE", "CHMOD"};
  if (kChanging.count(verb)) return true;
  if (verb != "MDTM") return false;
  // "MDTM YYYYMMDDHHMMSS name" sets a time.
  const std::string rest = line.size() > 5 ? line.substr(5) : std::string();
  const std::size_t digits = rest.find_first_not_of("0123456789");
  return digits >= 14 && digits != std::string::npos && rest[digits] == ' ';
}

// The lines of the plan: the files, folders and exclusions a dry run shows.
std::vector<std::string> PlanLines(const std::string& out) {
  std::vector<std::string> plan;
  for (const std::string& line : OutputLines(out)) {
    for (const char* verb : {"upload  ", "skip    ", "exclude  ", "create  "}) {
      if (line.rfind(verb, 0) == 0) plan.push_back(line);
    }
  }
  return plan;
}

// (path, what became of it: "upload", or the keyword of a skip); a path
// that several files go to shows once for each.
std::multiset<std::pair<std::string, std::string>> Decisions(const json& task) {
  std::multiset<std::pair<std::string, std::string>> d;
  for (const json& f : task.at("uploaded")) d.emplace(f.at("path").get<std::string>(), "upload");
  for (const json& f : task.at("skipped"))
    d.emplace(f.at("path").get<std::string>(), f.at("reason").get<std::string>());
  return d;
}

class BrantideDryRunTest : public ::testing::TestWithParam<std::string> {};

TEST_P(BrantideDryRunTest, ShowsThePlanChangesNothingAndDecidesAsTheRealRun) {
  Server srv = StartServer(GetParam());
  if (!srv.skip.empty()) GTEST_SKIP() << srv.skip;
  BrantideRunner b;
  b.SourceFile("same.txt", "same", kNoon);
  b.SourceFile("old.txt", "local old", kNoon);
  b.SourceFile("newer.txt", "local newer", kNoon);
  b.SourceFile("fresh.txt", "fresh", kNoon);
  b.SourceFile("notes.bak", "notes", kNoon);
  b.SourceFile("docs/a.pdf", "pdf", kNoon);
  const std::string site = srv.root + "/site/";
  MakeDirs(site);
  for (const auto& [name, offset] : std::map<std::string, time_t>{
           {"same.txt", 0}, {"old.txt", -(3 * 3600 + 12 * 60)}, {"newer.txt", 600}}) {
    WriteFile(site + name, "remote");
    SetFileTime(site + name, kNoon + offset);
  }
  HandOver(srv);

  std::vector<TCopySettings> tasks;
  for (const char* dir : {"site", "fresh/site"}) {
    TCopySettings t =
        b.Task(dir[0] == 's' ? "Site" : "Fresh", srv.host, srv.port, srv.user, srv.password, dir);
    t.SFiles = {"*.*", "docs/*.pdf"};
    t.Exclude = "*.bak";
    t.OvWrMode = kOverwriteNewer;
    tasks.push_back(t);
  }
  b.WriteTasks(tasks);
  const auto before = Snapshot(srv.root);

  const std::string dryJson = b.Dir().Path("dry.json");
  const ProcessResult dry = b.Run({"--dry-run", "Site", "Fresh", "/summary:" + dryJson});
  srv.settle();
  ASSERT_EQ(dry.exitCode, 0) << dry.Describe();

  // Nothing on the server changed, and nothing that would change it was sent.
  EXPECT_EQ(Snapshot(srv.root), before);
  const std::vector<std::string> sent = srv.commands();
  ASSERT_FALSE(sent.empty());
  for (const std::string& line : sent) EXPECT_FALSE(ChangesServer(line)) << line;

  EXPECT_THAT(PlanLines(dry.out), UnorderedElementsAreArray(std::vector<std::string>{
                                      // Site: the target directory exists, docs/ does not.
                                      "exclude  notes.bak  (*.bak)",
                                      "skip    same.txt  (up to date)",
                                      "upload  old.txt  (newer by 3 h 12 min)",
                                      "skip    newer.txt  (the server's copy is newer by 10 min)",
                                      "upload  fresh.txt  (new)",
                                      "create  docs/  (new directory)",
                                      "upload  docs/a.pdf  (new)",
                                      // Fresh: nothing there yet, every file is new.
                                      "create  fresh/site/  (new directory)",
                                      "exclude  notes.bak  (*.bak)",
                                      "upload  same.txt  (new)",
                                      "upload  old.txt  (new)",
                                      "upload  newer.txt  (new)",
                                      "upload  fresh.txt  (new)",
                                      "create  docs/  (new directory)",
                                      "upload  docs/a.pdf  (new)",
                                  }))
      << dry.out;
  EXPECT_THAT(dry.out, HasSubstr("=> 3 file(s) would be copied\n"));
  EXPECT_THAT(dry.out, HasSubstr("=> 5 file(s) would be copied\n"));
  EXPECT_THAT(dry.out, Not(HasSubstr("File(s) copied")));
  // vsftpd alone has neither MFMT nor an MDTM in UTC: its clock would be
  // learnt by storing a file.
  const bool clockKnown = GetParam() != "vsftpd";
  const std::vector<std::string> lines = OutputLines(dry.out);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind("Connecting to server ", 0) != 0) continue;
    ASSERT_LT(i + 1, lines.size());
    EXPECT_EQ(lines[i + 1].rfind("Dry run: nothing is changed on the server", 0), 0u);
    EXPECT_EQ(
        lines[i + 1].find("clock could not be checked without an upload") == std::string::npos,
        clockKnown)
        << lines[i + 1];
  }

  // The real run uploads exactly what the dry run said it would.
  const std::string realJson = b.Dir().Path("real.json");
  const ProcessResult real = b.Run({"Site", "Fresh", "/summary:" + realJson});
  ASSERT_EQ(real.exitCode, 0) << real.Describe();
  const json dryDoc = json::parse(ReadFile(dryJson));
  const json realDoc = json::parse(ReadFile(realJson));
  ASSERT_EQ(dryDoc.at("tasks").size(), 2u);
  ASSERT_EQ(realDoc.at("tasks").size(), 2u);
  EXPECT_TRUE(dryDoc.at("dry_run").get<bool>());
  EXPECT_FALSE(realDoc.at("dry_run").get<bool>());
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i == 0 ? "Site" : "Fresh");
    const json& d = dryDoc.at("tasks").at(i);
    const json& r = realDoc.at("tasks").at(i);
    EXPECT_EQ(Decisions(d), Decisions(r));
    EXPECT_EQ(d.at("excluded"), r.at("excluded"));
    EXPECT_EQ(d.at("clock_checked").get<bool>(), clockKnown);
    EXPECT_EQ(d.at("created_directories").size(), i == 0 ? 1u : 2u);
  }
  EXPECT_EQ(ReadFile(srv.root + "/site/old.txt"), "local old");
  EXPECT_EQ(ReadFile(srv.root + "/fresh/site/docs/a.pdf"), "pdf");
}

INSTANTIATE_TEST_SUITE_P(Servers, BrantideDryRunTest,
                         ::testing::Values("pyftpdlib", "vsftpd", "proftpd", "pureftpd"),
                         [](const auto& info) { return info.param; });

// The first entry renamed (a mask whose files all go to one new name) and
// an extra file of file mode: the second file of the new name is decided
// against the copy the first would have left, as the real run decides
// against the copy it did leave.
TEST(BrantideDryRunRename, RenamedEntryAndExtraFilesDecideAsTheRealRun) {
  PyFtpServer srv;
  MakeDirs(srv.Root() + "/in");
  WriteFile(srv.Root() + "/in/b.txt", "remote");
  SetFileTime(srv.Root() + "/in/b.txt", kNoon);
  BrantideRunner b;
  b.SourceFile("r1.zip", "one", kNoon);
  b.SourceFile("r2.zip", "two", kNoon + 100);
  b.SourceFile("b.txt", "local", kNoon);
  b.SourceFile("extra.txt", "extra", kNoon);
  TCopySettings t = b.Task("Arch", srv.Host(), srv.Port(), srv.User(), srv.Password(), "in");
  t.SFiles = {"*.zip", "b.txt"};
  t.Rename = true;
  t.NewName = "arch\\latest.zip";
  t.OvWrMode = kOverwriteNewer;
  b.WriteTasks({t});

  const std::string dryJson = b.Dir().Path("dry.json");
  const ProcessResult dry = b.Run({"/f", "Arch", "extra.txt", "-d", "/s:" + dryJson});
  ASSERT_EQ(dry.exitCode, 0) << dry.Describe();
  EXPECT_FALSE(std::filesystem::exists(srv.Root() + "/in/arch"));
  for (const std::string& line : srv.Commands()) EXPECT_FALSE(ChangesServer(line)) << line;
  const std::vector<std::string> plan = PlanLines(dry.out);
  EXPECT_THAT(plan, ::testing::Contains("create  arch/  (new directory)"));
  EXPECT_THAT(plan, ::testing::Contains("skip    b.txt  (up to date)"));
  EXPECT_THAT(plan, ::testing::Contains("upload  extra.txt  (new)"));
  // The file system decides which zip comes first; the second is newer or
  // older than the first by 100 s.
  const bool r1First = std::find(plan.begin(), plan.end(),
                                 "upload  r1.zip to latest.zip  (new)") != plan.end();
  EXPECT_THAT(plan, ::testing::Contains(
                        r1First ? "upload  r2.zip to latest.zip  (newer by 1 min 40 s)"
                                : "skip    r1.zip to latest.zip  (the server's copy is newer by "
                                  "1 min 40 s)"))
      << dry.out;

  const std::string realJson = b.Dir().Path("real.json");
  const ProcessResult real = b.Run({"/f", "Arch", "extra.txt", "/s:" + realJson});
  ASSERT_EQ(real.exitCode, 0) << real.Describe();
  EXPECT_EQ(Decisions(json::parse(ReadFile(dryJson)).at("tasks").at(0)),
            Decisions(json::parse(ReadFile(realJson)).at("tasks").at(0)));
  EXPECT_EQ(ReadFile(srv.Root() + "/in/arch/latest.zip"), "two");
}

// "--summary -": standard output is the JSON document alone, the lines go to
// standard error; with a dry run the exit code says whether files would be
// uploaded.
TEST(BrantideDryRunSummary, SummaryOnStandardOutputWithTheLinesOnStandardError) {
  PyFtpServer srv;
  MakeDirs(srv.Root() + "/in");
  WriteFile(srv.Root() + "/in/kept.txt", "remote");
  BrantideRunner b;
  b.SourceFile("kept.txt", "local");
  b.SourceFile("new.txt", "new");
  TCopySettings t = b.Task("Plan", srv.Host(), srv.Port(), srv.User(), srv.Password(), "in");
  t.SFiles = {"*.txt"};
  t.OvWrMode = kOverwriteNever;
  TCopySettings none = t;
  none.TaskName = "Nothing";
  none.SFiles = {"kept.txt"};
  b.WriteTasks({t, none});

  struct Case {
    std::vector<std::string> args;
    int exitCode;
  };
  const Case cases[] = {
      {{"--summary", "-", "--dry-run", "Plan"}, 0},
      {{"-d", "Nothing", "/s:-"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.at(2));
    const ProcessResult r = b.Run(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.Describe();
    json doc;
    ASSERT_NO_THROW(doc = json::parse(r.out)) << r.out;
    EXPECT_EQ(doc.at("exit_code").get<int>(), c.exitCode);
    EXPECT_TRUE(doc.at("dry_run").get<bool>());
    EXPECT_THAT(r.err, HasSubstr("Update files on FTP server"));
    EXPECT_THAT(r.err, HasSubstr("skip    kept.txt  (exists; never overwrite)"));
    EXPECT_THAT(r.err, HasSubstr(c.exitCode == 0 ? "=> 1 file(s) would be copied"
                                                 : "=> 0 file(s) would be copied"));
  }
  EXPECT_EQ(ReadFile(srv.Root() + "/in/kept.txt"), "remote");
  EXPECT_FALSE(std::filesystem::exists(srv.Root() + "/in/new.txt"));
}

}  // namespace
}  // namespace tessary::test
