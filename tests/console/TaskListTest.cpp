/*
 * Checks how the task sections of an ini file become a list that is sorted by name and searched by
 * name. The file tests write an ini file into a temporary directory, load it with LoadTaskList and
 * compare Names() or Find() with the expected tasks, while the last test fills a TTaskList by hand
 * through Add. In both ways names are compared without regard to case, and the first task of a
 * name stays.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/TaskList.h"
#include "support/TempDir.h"

namespace tessary {
namespace {

std::string WriteIni(const test::TempDir& dir, const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return dir.Write("Tessary.ini", text);
}

TEST(TaskListTest, SortedAndFoundWithoutRegardToCase) {
  test::TempDir dir;
  // Six sections leave four names: [Task02] has no TaskName, and BETA would repeat beta. The name
  // that starts with a non-ASCII letter sorts behind gamma.
  std::string file = WriteIni(
      dir, {"[Config]", "TaskCount=6", "[Task00]", "TaskName=beta", "SourceDir=/b/", "[Task01]",
            "TaskName=Alpha", "SourceDir=/a/", "[Task02]", "SourceDir=/unnamed/", "[task03]",
            "TaskName=BETA", "SourceDir=/b2/", "[Task04]", "TaskName=\xC3\x84pfel",
            "SourceDir=/ae/", "[Task05]", "TaskName=gamma", "SourceDir=/g/"});
  TTaskList tasks = LoadTaskList(file);
  EXPECT_EQ(tasks.Names(), (std::vector<std::string>{"Alpha", "beta", "gamma", "\xC3\x84pfel"}));

  struct {
    std::string name, source;
  } lookups[] = {{"ALPHA", "/a/"},
                 {"Beta", "/b/"},
                 {"beta", "/b/"},
                 {"\xC3\xA4PFEL", "/ae/"},
                 {"GAMMA", "/g/"}};
  for (const auto& l : lookups) {
    SCOPED_TRACE(l.name);
    TCopySettings* task = tasks.Find(l.name);
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->Source, l.source);
  }
  EXPECT_EQ(tasks.Find("Alph"), nullptr);
  EXPECT_EQ(tasks.Find(""), nullptr);
}

TEST(TaskListTest, OnlySectionsBelowTaskCountWithCanonicalNames) {
  test::TempDir dir;
  // TaskCount=101 admits the numbers 0 to 100, so Hundred is in and Beyond is out. Task7, Task007
  // and Task+1 are not the two-digit spelling that Task07 has, and of the two [Task07] sections
  // the first one counts.
  std::string file = WriteIni(
      dir, {"[Config]", "TaskCount=101", "[Task7]", "TaskName=NoPadding", "[Task007]",
            "TaskName=TooMuchPadding", "[Task07]", "TaskName=Seven", "[Task07]",
            "TaskName=SevenAgain", "[Task100]", "TaskName=Hundred", "[Task101]", "TaskName=Beyond",
            "[Task+1]", "TaskName=Signed", "[Tasks01]", "TaskName=Other"});
  TTaskList tasks = LoadTaskList(file);
  EXPECT_EQ(tasks.Names(), (std::vector<std::string>{"Hundred", "Seven"}));
}

TEST(TaskListTest, HugeTaskCountReadsTheSectionsThatExist) {
  test::TempDir dir;
  // Trying each number below this count would take about two thousand million lookups.
  std::string file = WriteIni(dir, {"[Config]", "TaskCount=2147483647", "[Task00]",
                                    "TaskName=First", "[Task123456789]", "TaskName=Far"});
  TTaskList tasks = LoadTaskList(file);
  EXPECT_EQ(tasks.Names(), (std::vector<std::string>{"Far", "First"}));
}

TEST(TaskListTest, MissingFileGivesAnEmptyList) {
  test::TempDir dir;
  TTaskList tasks = LoadTaskList(dir.Path("nothing.ini"));
  EXPECT_EQ(tasks.Count(), 0u);
}

TEST(TaskListTest, AddKeepsTheFirstOfTheSameName) {
  TTaskList tasks;
  auto first = std::make_unique<TCopySettings>("Daily");
  first->Source = "/first/";
  EXPECT_TRUE(tasks.Add(std::move(first)));
  auto second = std::make_unique<TCopySettings>("DAILY");
  second->Source = "/second/";
  // A refused task must leave the list unchanged, so the source and the count are checked
  // afterwards.
  EXPECT_FALSE(tasks.Add(std::move(second)));
  ASSERT_NE(tasks.Find("daily"), nullptr);
  EXPECT_EQ(tasks.Find("daily")->Source, "/first/");
  EXPECT_EQ(tasks.Count(), 1u);
}

}  // namespace
}  // namespace tessary
