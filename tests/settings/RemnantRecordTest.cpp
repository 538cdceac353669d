// The record of cut-off copies: its text form, its place by the XDG rules,
// and several writers on one file.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "settings/RemnantRecord.h"
#include "support/TempDir.h"

namespace tessary {

// Compares the host with its case, unlike SameRemnantKey, so a round trip that changed the letters
// of a host would fail. It stands in the entry's own namespace, outside the unnamed one, because
// the comparison of two vectors finds it by argument-dependent lookup.
bool operator==(const TRemnantEntry& a, const TRemnantEntry& b) {
  return a.Key.Host == b.Key.Host && a.Key.Port == b.Key.Port && a.Key.User == b.Key.User &&
         a.Key.Path == b.Key.Path && a.Size == b.Size && a.LeftAt == b.LeftAt;
}

// GoogleTest finds this by the same lookup and prints a readable entry when a comparison fails,
// instead of the raw bytes of the object.
void PrintTo(const TRemnantEntry& e, std::ostream* os) {
  *os << e.Key.Host << ':' << e.Key.Port << ' ' << e.Key.User << ' ' << e.Key.Path << ' ' << e.Size
      << ' ' << e.LeftAt;
}

namespace {

using test::ListDir;
using test::ReadFile;
using test::ScopedEnv;
using test::TempDir;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAreArray;

// Fixes everything but path and size, so within these tests two entries with the same path have
// the same key. The time is 2026-12-17T00:00:00Z in seconds since 1970.
TRemnantEntry Entry(std::string path, std::int64_t size = 1000) {
  return {{"ftp.example.org", 21, "web", std::move(path)}, size, 1797465600};
}

// Names with every character the format has to escape come back unchanged.
TEST(RemnantRecordText, EveryEntryComesBackAsItWasWritten) {
  // Besides tabs and line breaks, the third path ends in a real backslash followed by "n": unless
  // the backslash itself is escaped, it would come back as a line feed. The sizes cover 0, -1 and
  // 9000000000, which does not fit in 32 bits; the user may be empty and a host may contain
  // colons.
  const std::vector<TRemnantEntry> entries = {
      Entry("/web/index.html"),
      {{"Ftp.Example.ORG", 2121, "user\tname", "/a\\b/tab\there"}, 0, 0},
      {{"::1", 990, "anne", "/lines\nand\rreturns\\n"}, -1, 1797465601},
      {{"host", 21, "", "/Übergröße/ファイル.bin"}, 9000000000, 4102444799},
  };
  const std::string text = RemnantRecordText(entries);
  EXPECT_EQ(ParseRemnantRecord(text), entries);
  // One line per entry below the comment: nothing in a name breaks a line.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1 + static_cast<long>(entries.size()));
  // The first entry's 1797465600 in its text form. The tab before and the line feed after show
  // that the time is the last field of its line.
  EXPECT_THAT(text, ::testing::HasSubstr("\t2026-12-17T00:00:00Z\n"));
}

TEST(RemnantRecordText, LinesThatCannotBeReadAreLeftOut) {
  // Six fields separated by tabs: host, port, user, path, size and time. Each bad line below
  // breaks just one thing in this shape.
  const std::string good = "h\t21\tu\t/ok\t5\t2027-12-17T00:00:00Z";
  const char* const bad[] = {
      "h\t21\tu\t/p\t5",                               // a field missing
      "h\t21\tu\t/p\t5\t2027-12-17T00:00:00Z\textra",  // one too many
      "h\tport\tu\t/p\t5\t2027-12-17T00:00:00Z",       // port not a number
      "h\t21\tu\t/p\t5 bytes\t2027-12-17T00:00:00Z",   // size not a number
      "h\t21\tu\t/p\t5\tyesterday",                    // time not a time
      "\t21\tu\t/p\t5\t2027-12-17T00:00:00Z",          // no host
      "h\t21\tu\t\t5\t2027-12-17T00:00:00Z",           // no path
      "# h\t21\tu\t/p\t5\t2027-12-17T00:00:00Z",       // a comment
  };
  for (const char* line : bad) {
    SCOPED_TRACE(line);
    // The good line comes after the bad one, so the parser has to skip the bad line and go on.
    // Stopping there would give no entry, accepting it would give two.
    const auto entries = ParseRemnantRecord(std::string(line) + "\n" + good + "\n");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].Key.Path, "/ok");
  }
}

// The comparison is not symmetric in its parts: a server's user and path names may differ by case
// alone, so only the host is folded.
TEST(RemnantRecordKey, HostNamesIgnoreCaseAndEverythingElseCounts) {
  const TRemnantKey key{"ftp.example.org", 21, "web", "/a.bin"};
  struct Case {
    TRemnantKey other;
    bool same;
  } const cases[] = {
      {{"FTP.Example.Org", 21, "web", "/a.bin"}, true},
      {{"ftp.example.org", 2121, "web", "/a.bin"}, false},
      {{"ftp.example.org", 21, "Web", "/a.bin"}, false},
      {{"ftp.example.org", 21, "web", "/A.bin"}, false},
      {{"ftp.example.org", 21, "web", "/sub/a.bin"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.other.Host + ":" + std::to_string(c.other.Port) + " " + c.other.User + " " +
                 c.other.Path);
    EXPECT_EQ(SameRemnantKey(key, c.other), c.same);
  }
}

// An absolute XDG_STATE_HOME comes first, then .local/state below HOME, and with neither the name
// is empty. The HOME with a slash at its end must not give a doubled slash.
TEST(RemnantRecordPlace, FollowsTheXdgStateFolder) {
  struct Case {
    const char* title;
    std::optional<std::string> state;
    std::optional<std::string> home;
    std::string file;
  } const cases[] = {
      {"XDG_STATE_HOME", "/srv/state", "/home/anne", "/srv/state/tessary/remnants"},
      {"a relative XDG_STATE_HOME is ignored", "state", "/home/anne",
       "/home/anne/.local/state/tessary/remnants"},
      {"unset", std::nullopt, "/home/anne/", "/home/anne/.local/state/tessary/remnants"},
      {"neither", std::nullopt, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // Both variables are set for each case, so the environment the tests were started in cannot
    // decide the result. The objects have to live until the call below.
    const ScopedEnv state("XDG_STATE_HOME", c.state);
    const ScopedEnv home("HOME", c.home);
    EXPECT_EQ(TRemnantRecord::DefaultFileName(), c.file);
  }
}

// The folders are made private to the user, the record is readable by the
// user alone and no temporary file stays beside it.
TEST(RemnantRecordFile, IsMadeInPrivateFoldersAndReplacedWhole) {
  TempDir dir;
  const std::string folder = dir.Path() + "/state/tessary";
  TRemnantRecord record(folder + "/remnants");
  // Put and Remove return an empty string on success and the reason as text on failure, so
  // comparing with "" shows the reason when a step fails.
  ASSERT_EQ(record.Put(Entry("/web/a.bin")), "");
  ASSERT_EQ(record.Put(Entry("/web/b.bin")), "");
  ASSERT_EQ(record.Remove(Entry("/web/a.bin").Key), "");
  struct stat st {};
  // Both levels were missing before the first Put, so each of them has to be created with the
  // private mode, not just the innermost one.
  for (const std::string& d : {dir.Path() + "/state", folder}) {
    ASSERT_EQ(::stat(d.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << d;
  }
  ASSERT_EQ(::stat(record.FileName().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // ElementsAre admits no further name, so a temporary file left by any of the three changes would
  // fail here. The lock file is expected to stay.
  EXPECT_THAT(ListDir(folder), ElementsAre("remnants", "remnants.lock"));
  EXPECT_EQ(ParseRemnantRecord(ReadFile(record.FileName())), std::vector{Entry("/web/b.bin")});
}

TEST(RemnantRecordFile, AFolderThatCannotBeMadeIsReportedAndNothingIsRecorded) {
  TempDir dir;
  // A regular file takes the folder's name, so the folder cannot be created, whatever rights the
  // user running the test has.
  dir.Write("state/tessary", "a file where the folder belongs");
  TRemnantRecord record(dir.Path() + "/state/tessary/remnants");
  const std::string why = record.Put(Entry("/a.bin"));
  EXPECT_THAT(why, ::testing::HasSubstr(dir.Path() + "/state/tessary"));
  // Looking up a key in a record that cannot exist gives an empty result, not an error.
  EXPECT_FALSE(record.Find(Entry("/a.bin").Key));
  // An empty name is what DefaultFileName returns when neither variable is set; Put then refuses
  // with this text.
  EXPECT_EQ(TRemnantRecord("").Put(Entry("/a.bin")), "no state folder is known");
}

// Two programs with the record open: each sees what the other wrote, and a
// change by one keeps the other's entries.
TEST(RemnantRecordFile, TwoProgramsShareOneRecord) {
  TempDir dir;
  const std::string file = dir.Path() + "/tessary/remnants";
  // Two objects on one path stand for the two programs. Both stay open through the whole test, so
  // an object that kept its first reading would miss the other's changes.
  TRemnantRecord brantide(file);
  TRemnantRecord tessary(file);
  EXPECT_FALSE(tessary.Find(Entry("/a.bin").Key));
  ASSERT_EQ(brantide.Put(Entry("/a.bin", 10)), "");
  ASSERT_TRUE(tessary.Find(Entry("/a.bin").Key));
  EXPECT_EQ(tessary.Find(Entry("/a.bin").Key)->Size, 10);
  ASSERT_EQ(tessary.Put(Entry("/b.bin", 20)), "");
  // The same key again replaces its entry.
  ASSERT_EQ(brantide.Put(Entry("/a.bin", 11)), "");
  EXPECT_EQ(tessary.Find(Entry("/a.bin").Key)->Size, 11);
  ASSERT_EQ(tessary.Remove(Entry("/b.bin").Key), "");
  EXPECT_FALSE(brantide.Find(Entry("/b.bin").Key));
  // Exactly one entry with size 11 remains: the second Put replaced the entry of size 10, and
  // removing "/b.bin" through the other object kept it.
  EXPECT_EQ(ParseRemnantRecord(ReadFile(file)), std::vector{Entry("/a.bin", 11)});
}

// Processes that write at the same time lose none of each other's entries.
TEST(RemnantRecordFile, WritersAtTheSameTimeLoseNothing) {
  TempDir dir;
  const std::string file = dir.Path() + "/tessary/remnants";
  // 6 writers with 15 entries each make 90 different keys, so no Put replaces another and each
  // lost update shows as a missing entry.
  constexpr int kWriters = 6;
  constexpr int kEach = 15;
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child must never return into the test framework. It ends with _exit, which runs no
    // destructors or exit handlers, so the child's copy of the TempDir is not destroyed while
    // others still write.
    if (pid == 0) {
      TRemnantRecord record(file);
      bool ok = true;
      // Put stands to the left of "&& ok", so the remaining entries are still written after a
      // failure, and one failure is enough for exit status 1.
      for (int i = 0; i < kEach; ++i)
        ok = record.Put(Entry("/w" + std::to_string(w) + "/" + std::to_string(i))).empty() && ok;
      ::_exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  // Wait for each child before reading the file, or entries still to be written would count as
  // lost. A child ended by a signal fails the check too.
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::vector<TRemnantEntry> expected;
  for (int w = 0; w < kWriters; ++w) {
    for (int i = 0; i < kEach; ++i)
      expected.push_back(Entry("/w" + std::to_string(w) + "/" + std::to_string(i)));
  }
  // How the writers take turns differs from run to run, so the order of the lines is left open and
  // only the set of entries is compared.
  EXPECT_THAT(ParseRemnantRecord(ReadFile(file)), UnorderedElementsAreArray(expected));
}

}  // namespace
}  // namespace tessary
