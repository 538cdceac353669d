// The local folders of a task's entries, read on a thread of their own
// while the run connects and lists the server: each entry's files,
// exclusions, times or error, taken in entry order, and a scan that ends
// early when it is stopped. What a run makes of them is tested with the
// runner (TaskRunnerTest).

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <ctime>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "environment/FileUtils.h"
#include "support/TempDir.h"
#include "transfer/LocalScan.h"

namespace tessary {
namespace {

using test::TempDir;
using ::testing::UnorderedElementsAreArray;

const std::time_t kBase = std::time(nullptr) - 400 * 86400;

// Whole seconds of a UTC date-time.
std::time_t Seconds(double utc) {
  return static_cast<std::time_t>(std::llround((utc - UnixTimeToDateTime(0)) * 86400.0));
}

// Folder names of an entry's scan with their exclusion masks and times.
struct Seen {
  std::string name, excludedBy;
  std::time_t time;
  bool operator==(const Seen&) const = default;
};
void PrintTo(const Seen& s, std::ostream* os) {
  *os << s.name << " [" << s.excludedBy << "] " << s.time;
}

std::vector<Seen> SeenOf(const TEntryScan& scan) {
  std::vector<Seen> seen;
  for (std::size_t i = 0; i < scan.Found.size(); ++i)
    seen.push_back(
        {scan.Found[i], scan.ExcludedBy[i], scan.Times[i] == 0 ? 0 : Seconds(scan.Times[i])});
  return seen;
}

// Each entry's own folder, mask, exclusions and times, or its own error,
// taken in entry order; with times only when asked for, and none for an
// excluded file.
TEST(LocalScan, EachEntryGetsTheFilesErrorsAndTimesOfItsOwnFolder) {
  TempDir dir;
  std::time_t when = kBase;
  const auto file = [&](const std::string& name) {
    test::SetFileTime(dir.Write(name, name), when);
    when += 86400;
  };
  file("a.html");
  file("b.HTML");
  file("skip-me.html");
  file("c.txt");
  file("sub/x.txt");
  file("sub/y.dat");
  dir.MakeDir("sub/folder.txt");
  ASSERT_EQ(::symlink("a.html", dir.Path("link.html").c_str()), 0);
  ASSERT_EQ(::symlink("loop", dir.Path("loop").c_str()), 0);

  struct Case {
    std::string dir, mask;
    int error;
    std::vector<Seen> seen;  // any order: the folder's
  };
  const std::string exclude = "skip*,*.dat";
  const Case cases[] = {
      {dir.Path() + "/",
       "*.html",
       0,
       {{"a.html", "", kBase},
        {"b.HTML", "", kBase + 86400},
        {"skip-me.html", "skip*", 0},
        // A link is dated like the file it names.
        {"link.html", "", kBase}}},
      {dir.Path("sub/"), "*", 0, {{"x.txt", "", kBase + 4 * 86400}, {"y.dat", "*.dat", 0}}},
      {dir.Path("gone/"), "*", ENOENT, {}},
      {dir.Path("sub/"), "*.zip", ENOENT, {}},
      {dir.Path("c.txt/"), "*", ENOTDIR, {}},
      {dir.Path("loop/"), "*", ELOOP, {}},
  };
  for (const bool readTimes : {true, false}) {
    SCOPED_TRACE(readTimes ? "with times" : "without times");
    std::vector<TScanEntry> entries;
    for (const Case& c : cases) entries.push_back({c.dir, c.mask});
    TLocalScan scan(entries, exclude, readTimes);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      const Case& c = cases[i];
      SCOPED_TRACE(c.dir + c.mask);
      const std::optional<TEntryScan> got =
          scan.Take(i, std::chrono::milliseconds(10), [] { return true; });
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(got->Error, c.error);
      std::vector<Seen> expected = c.seen;
      if (!readTimes) {
        for (Seen& s : expected) s.time = 0;
      }
      EXPECT_THAT(SeenOf(*got), UnorderedElementsAreArray(expected));
      // In the order the folder lists them, as a search of its own finds them.
      std::vector<std::string> listed;
      FindLocalFiles(c.dir, c.mask, listed);
      EXPECT_EQ(got->Found, listed);
    }
  }
}

// A folder of `files` files, each entry of a scan reading it whole.
struct Backlog {
  TempDir dir;
  std::vector<TScanEntry> entries;
  Backlog(int files, int entryCount, const std::string& mask) {
    for (int i = 0; i < files; ++i) dir.Write("f" + std::to_string(i) + ".dat", "");
    entries.assign(entryCount, {dir.Path() + "/", mask});
  }
};

// A stop, or a wait given up, leaves the entries not reached unread: the
// thread does not go on through the rest, and the run gets nothing for them.
TEST(LocalScan, AStopOrAWaitGivenUpEndsTheScanEarly) {
  const Backlog backlog(2000, 400, "*");
  {
    TLocalScan scan(backlog.entries, "", true);
    scan.Stop();
    EXPECT_FALSE(
        scan.Take(backlog.entries.size() - 1, std::chrono::milliseconds(1), [] { return true; }));
  }
  TLocalScan scan(backlog.entries, "", true);
  int asked = 0;
  EXPECT_FALSE(scan.Take(backlog.entries.size() - 1, std::chrono::milliseconds(1), [&] {
    ++asked;
    return false;
  }));
  EXPECT_EQ(asked, 1);
  // The entries before are there still, each once.
  const std::optional<TEntryScan> first =
      scan.Take(0, std::chrono::milliseconds(1), [] { return true; });
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->Found.size(), 2000u);
}

// Ahead of the run the thread holds a bounded number of names: with room
// for 10, it reads one entry of 20 names and waits until the run took it;
// every entry still comes, in turn.
TEST(LocalScan, TheThreadWaitsForTheRunOnceItHoldsEnoughNames) {
  const Backlog backlog(20, 50, "*");
  TLocalScan scan(backlog.entries, "", false, 10);
  while (scan.Done() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(scan.Done(), 1u);
  int waits = 0;
  for (std::size_t i = 0; i < backlog.entries.size(); ++i) {
    const std::optional<TEntryScan> got =
        scan.Take(i, std::chrono::milliseconds(10), [&] { return ++waits < 500; });
    ASSERT_TRUE(got.has_value()) << "entry " << i;
    EXPECT_EQ(got->Found.size(), 20u);
    EXPECT_LE(scan.Done(), i + 2);
  }
}

}  // namespace
}  // namespace tessary
