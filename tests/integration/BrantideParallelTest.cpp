// Brantide through several connections: the same lines (in another order),
// count, exit code and server contents as through one, for runs that upload,
// skip and fail; a further connection the server refuses costs only itself.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "integration/BrantideSupport.h"
#include "support/FtpServers.h"

namespace tessary::test {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr time_t kNoon = 1784023200;

struct RunOutcome {
  int exitCode = -1;
  std::vector<std::string> lines;  // the run's lines, sorted
  std::vector<std::pair<std::string, std::string>> files;  // server's copies: path, content
};

// The remote tree below dir: relative path and content of each file.
void ReadTree(const std::string& root, const std::string& dir,
              std::vector<std::pair<std::string, std::string>>& files) {
  for (const std::string& name : ListDir(root + "/" + dir)) {
    const std::string relative = dir.empty() ? name : dir + "/" + name;
    struct stat st {};
    ASSERT_EQ(::stat((root + "/" + relative).c_str(), &st), 0);
    if (S_ISDIR(st.st_mode)) {
      ReadTree(root, relative, files);
    } else {
      files.emplace_back(relative + " @" + std::to_string(st.st_mtime),
                         ReadFile(root + "/" + relative));
    }
  }
}

// A fresh server holding `before`, then the task run with `connections`.
RunOutcome RunWith(int connections, int mode, const std::vector<std::string>& before,
                   int storReply) {
  PyFtpOptions o;
  o.storReply = storReply;  // every store refused so
  PyFtpServer srv(o);
  MakeDirs(srv.Root() + "/up/css");
  for (const std::string& name : before) {
    WriteFile(srv.Root() + "/up/" + name, "server's " + name);
    SetFileTime(srv.Root() + "/up/" + name, kNoon + 3600);
  }
  BrantideRunner b;
  for (int i = 0; i < 30; ++i)
    b.SourceFile("css/s" + std::to_string(i) + ".css", RandomBytes(5000 + 997 * i, i + 1), kNoon);
  b.SourceFile("index.html", "<html>", kNoon);
  b.SourceFile("big.bin", RandomBytes(2 * 1024 * 1024, 99), kNoon);
  TCopySettings t = b.Task("Site", srv.Host(), srv.Port(), srv.User(), srv.Password(), "up");
  t.SFiles = {"index.html", "big.bin", "css/*"};
  t.OvWrMode = mode;
  b.WriteTasks({t});
  const ProcessResult r = b.Run({"Site", "/parallel:" + std::to_string(connections)});
  RunOutcome out;
  out.exitCode = r.exitCode;
  out.lines = RunLines(r.out);
  // The lines naming the server's port or the source folder differ from run to run.
  std::erase_if(out.lines, [&](const std::string& l) {
    return l.find("127.0.0.1") != std::string::npos || l.find(b.Source()) != std::string::npos;
  });
  std::sort(out.lines.begin(), out.lines.end());
  ReadTree(srv.Root(), "up", out.files);
  return out;
}

TEST(BrantideParallel, LinesCountExitCodeAndServerContentsAreThoseOfOneConnection) {
  struct Case {
    const char* name;
    int mode;
    std::vector<std::string> before;  // on the server, newer than the local files
    int storReply;                    // 0, or the server's answer to every store
  };
  const Case cases[] = {
      {"always", 0, {"css/s3.css"}, 0},
      {"only newer", 1, {"css/s3.css", "css/s7.css", "index.html"}, 0},
      {"never", 2, {"css/s3.css", "big.bin"}, 0},
      {"every store refused", 0, {}, 553},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunOutcome one = RunWith(1, c.mode, c.before, c.storReply);
    const RunOutcome four = RunWith(4, c.mode, c.before, c.storReply);
    EXPECT_EQ(four.exitCode, one.exitCode);
    std::vector<std::string> onlyOne, onlyFour;
    std::set_difference(one.lines.begin(), one.lines.end(), four.lines.begin(), four.lines.end(),
                        std::back_inserter(onlyOne));
    std::set_difference(four.lines.begin(), four.lines.end(), one.lines.begin(), one.lines.end(),
                        std::back_inserter(onlyFour));
    EXPECT_THAT(onlyOne, IsEmpty()) << "lines of one connection only";
    EXPECT_THAT(onlyFour, IsEmpty()) << "lines of four connections only";
    EXPECT_EQ(four.files, one.files);
    if (c.storReply != 0) {
      EXPECT_THAT(four.lines, Contains(HasSubstr("==> ")));
      EXPECT_NE(four.exitCode, 0);
    }
  }
}

// The server takes two connections of an address: two of the three further
// ones are refused, each says so in one line, and the two others upload
// everything.
TEST(BrantideParallel, AConnectionTheServerRefusesIsReportedAndTheOthersUploadAll) {
  PyFtpOptions o;
  o.maxConnectionsPerIp = 2;
  PyFtpServer srv(o);
  BrantideRunner b;
  for (int i = 0; i < 20; ++i)
    b.SourceFile("f" + std::to_string(i) + ".txt", "file " + std::to_string(i), kNoon);
  TCopySettings t = b.Task("Many", srv.Host(), srv.Port(), srv.User(), srv.Password(), "up");
  t.SFiles = {"*.txt"};
  b.WriteTasks({t});
  const ProcessResult r = b.Run({"Many", "/parallel:4"});
  EXPECT_EQ(r.exitCode, 0) << r.Describe();
  EXPECT_THAT(r.out, HasSubstr("=> 20 File(s) copied"));
  const std::vector<std::string> lines = RunLines(r.out);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) {
                            return l.starts_with("==> Connection ") &&
                                   l.find(" could not be opened, the others go on: ") !=
                                       std::string::npos;
                          }),
            2)
      << r.out;
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(ReadFile(srv.Root() + "/up/f" + std::to_string(i) + ".txt"),
              "file " + std::to_string(i));
  }
}

}  // namespace
}  // namespace tessary::test
