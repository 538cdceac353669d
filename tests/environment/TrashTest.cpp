#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "environment/Trash.h"
#include "support/TempDir.h"

namespace tessary {
namespace {

using test::ReadFile;
using test::TempDir;

bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// XDG_DATA_HOME pointed at a folder of the test for as long as it lives.
class DataHome {
 public:
  explicit DataHome(const std::string& folder) {
    if (const char* old = std::getenv("XDG_DATA_HOME")) old_ = old, hadOld_ = true;
    setenv("XDG_DATA_HOME", folder.c_str(), 1);
  }
  ~DataHome() {
    if (hadOld_)
      setenv("XDG_DATA_HOME", old_.c_str(), 1);
    else
      unsetenv("XDG_DATA_HOME");
  }

 private:
  std::string old_;
  bool hadOld_ = false;
};

TEST(Trash, PathsAndDatesAsTheTrashInfoFileWritesThem) {
  const struct {
    std::string path, encoded;
  } cases[] = {
      {"/home/anna/old reports", "/home/anna/old%20reports"},
      {"/a/b-c_d.e~f", "/a/b-c_d.e~f"},
      {"/x/100%#?&=", "/x/100%25%23%3F%26%3D"},
      {"/x/gr\xc3\xbc\xc3\x9f"
       "e",
       "/x/gr%C3%BC%C3%9Fe"},
      {"/x/tab\there\nline", "/x/tab%09here%0Aline"},
  };
  for (const auto& c : cases) EXPECT_EQ(TrashPathEncoded(c.path), c.encoded) << c.path;

  const std::string date = TrashDeletionDate(std::time(nullptr));
  ASSERT_EQ(date.size(), 19u) << date;
  EXPECT_EQ(date[4], '-');
  EXPECT_EQ(date[10], 'T');
  EXPECT_EQ(date[16], ':');
}

// The home trash is made when the data folder has none (an account without
// ~/.local/share); the folder lands in files/ with its info, nothing lands
// in the current folder, and a second folder of the same name gets a name
// of its own.
TEST(Trash, FolderGoesToTheHomeTrashMadeWhenMissing) {
  TempDir dir("tessary-trash");
  const DataHome data(dir.Path("no/such/share"));
  const std::string cwd = std::filesystem::current_path();
  const std::string trash = dir.Path("no/such/share/Trash");
  for (int round = 1; round <= 2; ++round) {
    dir.Write("work/old reports/inner/file.txt", "data " + std::to_string(round));
    const TrashResult r = MoveToTrash(dir.Path("work/old reports") + "/");
    ASSERT_EQ(r.Error, 0) << round;
    EXPECT_EQ(r.TrashFolder, trash);
    const std::string name = round == 1 ? "old reports" : "old reports.2";
    EXPECT_EQ(r.Name, name);
    EXPECT_FALSE(Exists(dir.Path("work/old reports")));
    EXPECT_EQ(ReadFile(trash + "/files/" + name + "/inner/file.txt"),
              "data " + std::to_string(round));
    const std::string info = ReadFile(trash + "/info/" + name + ".trashinfo");
    EXPECT_EQ(info.rfind("[Trash Info]\nPath=" + TrashPathEncoded(dir.Path("work/old reports")) +
                             "\nDeletionDate=",
                         0),
              0u)
        << info;
  }
  struct stat st {};
  ASSERT_EQ(stat(trash.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_FALSE(Exists(cwd + "/files/old reports"));
  EXPECT_FALSE(Exists(cwd + "/info"));
}

// A symbolic link to a folder goes as the link: its target and the target's
// files stay where they are.
TEST(Trash, LinkIsMovedAsTheLink) {
  TempDir dir("tessary-trash");
  const DataHome data(dir.Path("share"));
  dir.Write("target/keep.txt", "keep");
  ASSERT_EQ(symlink(dir.Path("target").c_str(), dir.Path("link").c_str()), 0);
  const TrashResult r = MoveToTrash(dir.Path("link"));
  ASSERT_EQ(r.Error, 0);
  EXPECT_FALSE(Exists(dir.Path("link")));
  EXPECT_EQ(ReadFile(dir.Path("target/keep.txt")), "keep");
  struct stat st {};
  ASSERT_EQ(lstat((r.TrashFolder + "/files/link").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST(Trash, WhatCannotGoIsReported) {
  TempDir dir("tessary-trash");
  const DataHome data(dir.Path("share"));
  EXPECT_EQ(MoveToTrash(dir.Path("missing")).Error, ENOENT);
  EXPECT_EQ(MoveToTrash("relative/name").Error, EINVAL);
  EXPECT_EQ(MoveToTrash("/").Error, EINVAL);
  // A data folder that cannot be made (a file in its way).
  dir.Write("blocked", "file");
  const DataHome blocked(dir.Path("blocked/share"));
  dir.MakeDir("victim");
  EXPECT_EQ(MoveToTrash(dir.Path("victim")).Error, ENOTDIR);
  EXPECT_TRUE(Exists(dir.Path("victim")));
}

// On another file system the folder goes to that file system's own trash at
// its top ($top/.Trash-$uid), its path stored relative to the top. /dev/shm
// is such a file system on most machines; the test needs one.
TEST(Trash, OtherFileSystemUsesTheTrashAtItsTop) {
  TempDir dir("tessary-trash");
  const DataHome data(dir.Path("share"));
  struct stat home {
  }, shm{};
  ASSERT_EQ(stat(dir.Path().c_str(), &home), 0);
  if (stat("/dev/shm", &shm) != 0 || shm.st_dev == home.st_dev || access("/dev/shm", W_OK) != 0)
    GTEST_SKIP() << "no writable /dev/shm on a file system of its own";
  const std::string top = "/dev/shm";
  const std::string own = top + "/.Trash-" + std::to_string(geteuid());
  const bool hadTrash = Exists(own);
  const std::string folder = top + "/tessary-trash-" + std::to_string(getpid());
  std::filesystem::create_directories(folder + "/sub");
  const TrashResult r = MoveToTrash(folder);
  ASSERT_EQ(r.Error, 0);
  EXPECT_EQ(r.TrashFolder, own);
  EXPECT_FALSE(Exists(folder));
  EXPECT_TRUE(Exists(own + "/files/" + r.Name + "/sub"));
  const std::string info = ReadFile(own + "/info/" + r.Name + ".trashinfo");
  EXPECT_NE(info.find("\nPath=" + TrashPathEncoded(folder.substr(top.size() + 1)) + "\n"),
            std::string::npos)
      << info;
  std::error_code ec;
  std::filesystem::remove_all(own + "/files/" + r.Name, ec);
  std::filesystem::remove(own + "/info/" + r.Name + ".trashinfo", ec);
  if (!hadTrash) std::filesystem::remove_all(own, ec);
}

}  // namespace
}  // namespace tessary
