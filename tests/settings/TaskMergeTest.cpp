#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "settings/TaskMerge.h"
#include "support/TempDir.h"

namespace tessary {
namespace {

// A task list written as "Name=prefix" entries: the prefix stands for the
// task's contents.
TTaskVector Tasks(const std::vector<std::string>& entries) {
  TTaskVector tasks;
  for (const std::string& entry : entries) {
    const size_t eq = entry.find('=');
    auto task = std::make_unique<TCopySettings>(entry.substr(0, eq));
    task->Prefix = entry.substr(eq + 1);
    tasks.push_back(std::move(task));
  }
  return tasks;
}

std::vector<std::string> Entries(const TTaskVector& tasks) {
  std::vector<std::string> entries;
  for (const auto& task : tasks) entries.push_back(task->TaskName + "=" + task->Prefix);
  return entries;
}

struct MergeCase {
  const char* what;
  std::vector<std::string> base, mine, theirs, merged;
};

TEST(TaskMerge, AppliesOnlyThisWindowsChanges) {
  const MergeCase cases[] = {
      {"nothing changed", {"A=1"}, {"A=1"}, {"A=1"}, {"A=1"}},
      {"added here", {"A=1"}, {"A=1", "B=1"}, {"A=1"}, {"A=1", "B=1"}},
      {"added there", {"A=1"}, {"A=1"}, {"A=1", "C=1"}, {"A=1", "C=1"}},
      {"added on both sides", {}, {"B=1"}, {"C=1"}, {"C=1", "B=1"}},
      {"same name added on both sides", {}, {"web=2"}, {"WEB=1"}, {"web=2"}},
      {"edited here", {"A=1"}, {"A=2"}, {"A=1"}, {"A=2"}},
      {"edited there", {"A=1"}, {"A=1"}, {"A=3"}, {"A=3"}},
      {"edited on both sides: the last writer wins", {"A=1"}, {"A=2"}, {"A=3"}, {"A=2"}},
      {"removed here", {"A=1", "B=1"}, {"B=1"}, {"A=1", "B=1"}, {"B=1"}},
      {"removed here, edited there", {"A=1"}, {}, {"A=3"}, {}},
      {"removed there", {"A=1", "B=1"}, {"A=1", "B=1"}, {"B=1"}, {"B=1"}},
      {"removed there, edited here", {"A=1"}, {"A=2"}, {}, {"A=2"}},
      {"removed on both sides", {"A=1", "B=1"}, {"B=1"}, {"B=1"}, {"B=1"}},
      {"case-only rename here", {"Web=1"}, {"WEB=1"}, {"Web=1"}, {"WEB=1"}},
      {"case-only rename there", {"Web=1"}, {"Web=1"}, {"web=1"}, {"web=1"}},
      {"case-only rename there, edited here", {"Web=1"}, {"Web=2"}, {"web=1"}, {"Web=2"}},
      {"the file's order, additions at the end",
       {"A=1", "B=1", "C=1"},
       {"A=1", "B=1", "C=1", "D=1"},
       {"C=1", "A=1", "B=1"},
       {"C=1", "A=1", "B=1", "D=1"}},
      {"a name twice in the file counts once", {"A=1"}, {"A=1"}, {"A=1", "a=9"}, {"A=1"}},
  };
  for (const MergeCase& c : cases) {
    SCOPED_TRACE(c.what);
    const TTaskVector merged = MergeTasks(Tasks(c.base), Tasks(c.mine), Tasks(c.theirs));
    EXPECT_EQ(Entries(merged), c.merged);
  }
}

// The stored passwords are encrypted with a random fill; an unchanged task
// must not look edited, a changed password must.
TEST(TaskMerge, PasswordsAreComparedInClear) {
  TCopySettings a("A");
  a.FtpPar.Password = "secret";
  TCopySettings b(a);
  EXPECT_TRUE(SameStoredTask(a, b));
  b.FtpPar.Password = "other";
  EXPECT_FALSE(SameStoredTask(a, b));
  b = a;
  b.FtpPar.Proxy.Password = "proxy";
  EXPECT_FALSE(SameStoredTask(a, b));
  b = a;
  b.SFiles.push_back("x.txt");
  EXPECT_FALSE(SameStoredTask(a, b));
}

TTaskVector ReadBack(const std::string& file) {
  TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(file);
  return ReadTasks(ini);
}

// Two windows that read the same file, each add a task and write in turn:
// both tasks stay, the other sections of the file too, and "LastTask" is the
// writer's task in the merged list.
TEST(TaskMerge, TwoWritersKeepBothTasks) {
  test::TempDir dir;
  const std::string file = dir.Path() + "/Tessary.ini";
  {
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(file, true);
    ini.SetText(
        "[Config]\nTaskCount=3\nLastTask=0\n[Task00]\nTaskName=Old\n[Task01]\nTaskName=Gone\n"
        "[Task02]\nTaskName=Kept\n[Status]\nLeft=12\n");
    ini.UpdateFile();
  }
  const TTaskVector loaded = ReadBack(file);
  ASSERT_EQ(loaded.size(), 3u);

  TTaskVector first = CopyTasks(loaded);
  first.push_back(std::make_unique<TCopySettings>("First"));
  TTaskVector second = CopyTasks(loaded);
  second.erase(second.begin() + 1);  // "Gone"
  second.push_back(std::make_unique<TCopySettings>("Second"));

  WriteTasksMerged(file, loaded, second, "Second");
  const TTaskVector written = WriteTasksMerged(
      file, loaded, first, "first",
      [](TUnicodeIniFile& ini) { ini.WriteString("Source", "History0", "/src/"); });

  EXPECT_EQ(Entries(written), Entries(ReadBack(file)));
  EXPECT_EQ(Entries(written), (std::vector<std::string>{"Old=", "Kept=", "Second=", "First="}));
  TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(file);
  EXPECT_EQ(ini.ReadInteger("Config", "TaskCount", -1), 4);
  EXPECT_EQ(ini.ReadInteger("Config", "LastTask", -1), 3);
  EXPECT_FALSE(ini.SectionExists("Task04"));
  EXPECT_EQ(ini.ReadInteger("Status", "Left", 0), 12);
  EXPECT_EQ(ini.ReadString("Source", "History0", ""), "/src/");
}

// A window that changed only a task's connections writes that change, and
// the other window's later write, which left the task alone, keeps it.
TEST(TaskMerge, ConnectionsEditOfAnotherWindowStays) {
  test::TempDir dir;
  const std::string file = dir.Path() + "/Tessary.ini";
  {
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(file, true);
    ini.SetText("[Config]\nTaskCount=2\n[Task00]\nTaskName=Web\n[Task01]\nTaskName=Data\n");
    ini.UpdateFile();
  }
  const TTaskVector loaded = ReadBack(file);
  ASSERT_EQ(loaded.size(), 2u);

  TTaskVector first = CopyTasks(loaded);
  first[0]->FtpPar.Connections = 6;
  TTaskVector second = CopyTasks(loaded);
  second[1]->Prefix = "p";

  WriteTasksMerged(file, loaded, first, "Web");
  WriteTasksMerged(file, loaded, second, "Data");

  const TTaskVector written = ReadBack(file);
  ASSERT_EQ(Entries(written), (std::vector<std::string>{"Web=", "Data=p"}));
  EXPECT_EQ(written[0]->FtpPar.Connections, 6);
  EXPECT_EQ(written[1]->FtpPar.Connections, 1);

  // An edit of the count alone is a change of its own: it wins over the file.
  TTaskVector third = CopyTasks(written);
  third[0]->FtpPar.Connections = 2;
  EXPECT_EQ(MergeTasks(written, third, written)[0]->FtpPar.Connections, 2);
}

// While one writer holds the lock, another cannot take it.
TEST(TaskMerge, LockExcludesOtherWriters) {
  test::TempDir dir;
  const std::string file = dir.Path() + "/Tessary.ini";
  auto tryLock = [&] {
    const int fd = ::open((file + ".lock").c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return locked;
  };
  {
    TSettingsFileLock lock(file);
    ASSERT_TRUE(lock.Locked());
    EXPECT_FALSE(tryLock());
  }
  EXPECT_TRUE(tryLock());
  // A folder that cannot hold the lock file: unlocked, no failure.
  TSettingsFileLock none(dir.Path() + "/missing/Tessary.ini");
  EXPECT_FALSE(none.Locked());
}

}  // namespace
}  // namespace tessary
