/*
 * Tests the helpers for path texts, file information, file search and time conversion, partly with
 * fixed tables and partly with real files in a temporary folder. The fixtures add symbolic links
 * to a file, to a folder and to nothing, because many results depend on whether a link is
 * followed. Three time scales meet here: file times in 100 ns ticks from 1601, day numbers from
 * 1899-12-30, and Unix seconds from 1970. TZ, TMPDIR and the locale variables belong to the whole
 * process, so tests that change them restore them or do the work in a child process.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "environment/FileUtils.h"
#include "support/Locales.h"
#include "support/TempDir.h"

namespace tessary {
namespace {

using test::TempDir;

// 1970-01-01 as a file time: 134774 days after 1601-01-01, at 864000000000 ticks a day.
constexpr TFileTime kUnixEpochFileTime = 116444736000000000ULL;

// Central European time with summer time as a POSIX rule (no tz database).
class BerlinTime {
 public:
  // Sets the zone for the enclosing block. The destructor restores it even when a failed ASSERT
  // leaves the test early.
  BerlinTime() {
    const char* old = std::getenv("TZ");
    hadTz_ = old != nullptr;
    if (hadTz_) oldTz_ = old;
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
  }
  ~BerlinTime() {
    if (hadTz_)
      setenv("TZ", oldTz_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  bool hadTz_ = false;
  std::string oldTz_;
};

// Changes the time of the link itself; without AT_SYMLINK_NOFOLLOW the target would get it. It
// returns void because ASSERT_EQ needs that, and a failure here ends just this helper, not the
// calling test.
void SetLinkTime(const std::string& path, time_t mtime) {
  const struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// A failed decode is recorded but does not stop the test, so the caller's comparison still runs.
TDateTimeParts Parts(TDateTime value) {
  TDateTimeParts p;
  EXPECT_TRUE(TryDecodeDateTime(value, p)) << value;
  return p;
}

// Folders are read in no fixed order, so results are sorted before they are compared. The order is
// by bytes: "B.TXT" comes before "a.txt".
std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// ---- Path texts ---------------------------------------------------------------

TEST(PathTexts, SplitAndJoin) {
  EXPECT_EQ(ToForwardSlashes("a\\b\\c.txt"), "a/b/c.txt");
  EXPECT_EQ(AddPathDelimiter(""), "");
  EXPECT_EQ(AddPathDelimiter("/dir"), "/dir/");
  EXPECT_EQ(AddPathDelimiter("/dir/"), "/dir/");

  // The extension is what follows the last dot of the last path part, without the dot itself. In
  // "dir.x/file" the dot belongs to the folder, and ".profile" is all extension.
  const struct {
    const char* name;
    const char* ext;
  } exts[] = {{"a.tar.gz", "gz"}, {"dir.x/file", ""}, {".profile", "profile"},
              {"noext", ""},      {"a.", ""},         {"/x.d/y.txt", "txt"}};
  for (const auto& c : exts) EXPECT_EQ(GetExt(c.name), c.ext) << c.name;

  EXPECT_EQ(JoinPath("/dir", "f.txt"), "/dir/f.txt");
  EXPECT_EQ(JoinPath("/dir/", "f.txt"), "/dir/f.txt");
  // If either part is empty, the other comes back without an added slash.
  EXPECT_EQ(JoinPath("", "f.txt"), "f.txt");
  EXPECT_EQ(JoinPath("/dir", ""), "/dir");
  EXPECT_EQ(JoinPath("/", "f"), "/f");
}

TEST(PathTexts, MakeFileName) {
  // The extension is added only to a name without a dot, so "my.tasks" stays as it is, and it may
  // be given with or without its own dot. A name that starts with a slash ignores the folder.
  // Surplus slashes at the end of the folder shrink to one.
  const struct {
    const char* dir;
    const char* name;
    const char* ext;
    const char* result;
  } cases[] = {
      {"/data/", "tasks", "ini", "/data/tasks.ini"},
      {"/data", "tasks", "ini", "/data/tasks.ini"},
      {"/data", "/x.ini", "ini", "/x.ini"},
      {"/data", "my.tasks", ".ini", "/data/my.tasks"},
      {"/data", "tasks", ".ini", "/data/tasks.ini"},
      {"", "tasks", "ini", "tasks.ini"},
      {"/data", "tasks", "", "/data/tasks"},
      {"/", "x", "", "/x"},
      {"/data//", "a.b", "", "/data/a.b"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MakeFileName(c.dir, c.name, c.ext), c.result) << c.dir << " + " << c.name;
}

TEST(PathTexts, ParentAndKinds) {
  // A trailing slash is dropped first, so "/a/b/" and "/a/b" have the same parent. Where there is
  // nothing to go up to, the path itself comes back: code that climbs in a loop must stop when the
  // result no longer changes.
  const struct {
    const char* path;
    const char* parent;
  } parents[] = {{"/a/b/", "/a"}, {"/a/b", "/a"}, {"/a", "/"}, {"/a/", "/"},
                 {"/", "/"},      {"a/b", "a"},   {"a", "a"},  {"", ""}};
  for (const auto& c : parents) EXPECT_EQ(ParentDirectory(c.path), c.parent) << c.path;

  EXPECT_TRUE(IsFullPath("/x"));
  EXPECT_FALSE(IsFullPath("x/y"));
  EXPECT_FALSE(IsFullPath(""));
  // Only the entries for the folder itself and its parent are refused; "..." is an ordinary name.
  EXPECT_FALSE(IsSubDirName("."));
  EXPECT_FALSE(IsSubDirName(".."));
  EXPECT_TRUE(IsSubDirName("...") && IsSubDirName(".git") && IsSubDirName("a"));
  EXPECT_EQ(XlPath(std::string(300, 'x')), std::string(300, 'x'));
}

TEST(PathTexts, EntryPartsAcceptBothSeparators) {
  // The folder part comes back with forward slashes and keeps its last one, so folder and file
  // part joined give the whole entry again. An entry that ends in a separator has an empty file
  // part.
  const struct {
    const char* entry;
    const char* dir;
    const char* file;
  } cases[] = {{"sub\\x\\f.txt", "sub/x/", "f.txt"},
               {"sub/f.txt", "sub/", "f.txt"},
               {"mixed/a\\*.txt", "mixed/a/", "*.txt"},
               {"f.txt", "", "f.txt"},
               {"dir\\", "dir/", ""}};
  for (const auto& c : cases) {
    EXPECT_EQ(EntryDirPart(c.entry), c.dir) << c.entry;
    EXPECT_EQ(EntryFilePart(c.entry), c.file) << c.entry;
  }
}

TEST(PathTexts, TempFolderFromEnvironment) {
  const char* old = std::getenv("TMPDIR");
  // Copied because the calls below may invalidate the pointer; afterwards old serves just as a
  // flag. If TMPDIR was not set at first, the unsetenv below already leaves things as they were.
  const std::string saved = old ? old : "";
  setenv("TMPDIR", "/var/tmp", 1);
  EXPECT_EQ(GetTempFolder(), "/var/tmp/");
  unsetenv("TMPDIR");
  EXPECT_EQ(GetTempFolder(), "/tmp/");
  if (old) setenv("TMPDIR", saved.c_str(), 1);
}

// ---- File information ------------------------------------------------------------

class FileInfo : public ::testing::Test {
 protected:
  // Builds a file of 5000 bytes, a link to it, a link to nothing, and a folder. The links hold
  // relative targets, which are resolved from the folder the link is in, not from the working
  // directory.
  void SetUp() override {
    file_ = dir_.Write("data.bin", std::string(5000, 'x'));
    link_ = dir_.Path("link.bin");
    ASSERT_EQ(symlink("data.bin", link_.c_str()), 0);  // relative target
    dangling_ = dir_.Path("dangling");
    ASSERT_EQ(symlink("missing", dangling_.c_str()), 0);
    sub_ = dir_.MakeDir("sub");
  }

  TempDir dir_;
  std::string file_, link_, dangling_, sub_;
};

TEST_F(FileInfo, SizesAndAttributes) {
  EXPECT_EQ(GetFileSizeOf(file_), 5000);
  EXPECT_EQ(GetFileSizeOf(link_), 5000);  // the target's size
  // A failure gives 0, so the size alone does not tell a missing file from an empty one.
  EXPECT_EQ(GetFileSizeOf(dangling_), 0);
  EXPECT_EQ(GetFileSizeOf(dir_.Path("nothing")), 0);

  TFileAttributeData data;
  // The last argument says whether links are followed; the result is 0 or an errno value.
  ASSERT_EQ(GetFileInfo(file_, data, true), 0);
  EXPECT_EQ(data.Size(), 5000);
  EXPECT_EQ(data.Attributes, faNormal);

  ASSERT_EQ(GetFileInfo(link_, data, false), 0);
  EXPECT_TRUE(data.Attributes & faReparsePoint);
  EXPECT_EQ(data.Size(), 8);  // the link itself holds "data.bin"

  ASSERT_EQ(GetFileInfo(sub_, data, true), 0);
  EXPECT_TRUE(data.Attributes & faDirectory);

  const std::string hidden = dir_.Write(".hidden", "");
  ASSERT_EQ(chmod(hidden.c_str(), 0444), 0);
  ASSERT_EQ(GetFileInfo(hidden, data, true), 0);
  // The leading dot makes it hidden and the mode without write bits makes it read-only. faNormal
  // is not mixed in with other attributes.
  EXPECT_EQ(data.Attributes, faHidden | faReadOnly);

  EXPECT_EQ(GetFileInfo(dir_.Path("missing.txt"), data, true), 2);
  // Following the link looks for its target, and that is missing.
  EXPECT_EQ(GetFileInfo(dangling_, data, true), ENOENT);
  EXPECT_EQ(GetFileInfo("", data, true), ENOENT);
  EXPECT_EQ(GetFileInfo(file_ + "/x", data, true), ENOTDIR);
}

TEST_F(FileInfo, BigSizeUsesBothHalves) {
  const std::string big = dir_.Path("sparse");
  const int fd = open(big.c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  // Extends the file without writing data, so these 20 GB take up next to no disk space. The size
  // 5 * 2^32 + 7 gives 5 in the high half and 7 in the low one. The int64_t matters, because
  // shifting a plain int by 32 bits is undefined.
  ASSERT_EQ(ftruncate(fd, (int64_t{5} << 32) + 7), 0);
  close(fd);
  TFileAttributeData data;
  ASSERT_EQ(GetFileInfo(big, data, true), 0);
  EXPECT_EQ(data.FileSizeHigh, 5u);
  EXPECT_EQ(data.FileSizeLow, 7u);
  EXPECT_EQ(GetFileSizeOf(big), (int64_t{5} << 32) + 7);
}

TEST_F(FileInfo, LastWriteTimeIsUtcFileTime) {
  test::SetFileTime(file_, 1700000000);
  // One second is 10000000 ticks, counted on from the file time of 1970.
  const TFileTime expected = kUnixEpochFileTime + 1700000000ULL * 10000000ULL;
  EXPECT_EQ(GetFileLastWriteUtc(file_), expected);
  EXPECT_EQ(GetFileLastWriteUtc(link_), expected);
  EXPECT_EQ(GetFileLastWriteUtc(dangling_), 0u);
  TFileAttributeData data;
  ASSERT_EQ(GetFileInfo(file_, data, true), 0);
  EXPECT_EQ(data.LastWriteTime, expected);
  // The test cannot set a creation time, so it only asks for one to be there.
  EXPECT_NE(data.CreationTime, 0u);
}

TEST_F(FileInfo, ExistenceFollowsLinksOnRequest) {
  const std::string dirLink = dir_.Path("dirlink");
  ASSERT_EQ(symlink("sub", dirLink.c_str()), 0);
  // Folders do not count as files, whether reached directly or through a link. A dangling link
  // exists as long as it is not followed.
  const struct {
    std::string path;
    bool follow;
    bool exists;
  } cases[] = {
      {file_, true, true},      {file_, false, true},
      {link_, true, true},      {dangling_, true, false},
      {dangling_, false, true}, {sub_, true, false},
      {dirLink, true, false},   {dir_.Path("none"), false, false},
  };
  for (const auto& c : cases) EXPECT_EQ(XlFileExists(c.path, c.follow), c.exists) << c.path;
}

TEST_F(FileInfo, LinkTarget) {
  std::string target;
  ASSERT_TRUE(GetLinkTarget(link_, target));
  // The expected path goes through realpath as well, because the temporary folder may itself lie
  // behind a link. The returned buffer was allocated and has to be freed.
  char* real = realpath(file_.c_str(), nullptr);
  EXPECT_EQ(target, real);
  free(real);
  EXPECT_FALSE(GetLinkTarget(file_, target));
  EXPECT_FALSE(GetLinkTarget(dangling_, target));
  EXPECT_FALSE(GetLinkTarget(dir_.Path("none"), target));
}

TEST_F(FileInfo, LocalDateTimesInSummerAndWinter) {
  // Must stay in scope until the last check, since the local times depend on it.
  BerlinTime zone;
  test::SetFileTime(file_, 1719828000);  // 2024-07-01 10:00 UTC
  SetLinkTime(link_, 1705312800);        // 2024-01-15 10:00 UTC
  EXPECT_EQ(Parts(GetFileDateTime(file_, true)), (TDateTimeParts{2024, 7, 1, 12, 0, 0, 0}));
  EXPECT_EQ(Parts(GetFileDateTime(link_, true)), (TDateTimeParts{2024, 7, 1, 12, 0, 0, 0}));
  EXPECT_EQ(Parts(GetFileDateTime(link_, false)), (TDateTimeParts{2024, 1, 15, 11, 0, 0, 0}));
  // XlFileAge reports the link's own time, here the one in January; its second argument is the
  // answer for a file that does not exist.
  EXPECT_EQ(Parts(XlFileAge(link_, 0)), (TDateTimeParts{2024, 1, 15, 11, 0, 0, 0}));
  EXPECT_EQ(GetFileDateTime(dangling_, true), 0);
  EXPECT_EQ(XlFileAge(dir_.Path("none"), 123.5), 123.5);
}

// ---- Local file search ---------------------------------------------------------

TEST(SearchMask, WindowsWildcardRules) {
  // These rules are not those of the shell. "*.*" also finds names without a dot, "*." finds
  // nothing else, and "readme.*" matches plain "readme". Square brackets are ordinary characters,
  // "?" stands for exactly one character, and an empty mask matches nothing. Case is ignored
  // beyond ASCII as well, as the "ü" row shows.
  const struct {
    const char* name;
    const char* mask;
    bool match;
  } cases[] = {
      {"ABC.TXT", "*.txt", true},
      {"abc", "*.*", true},
      {"abc", "*", true},
      {"abc", "abc.", true},
      {"a.b", "*.", false},
      {"noext", "*.", true},
      {"readme", "readme.*", true},
      {"readme.md", "readme.*", true},
      {"readmex", "readme.*", false},
      {"a[1].txt", "a[1].txt", true},
      {"a1.txt", "a[1].txt", false},
      {"ab.txt", "?.txt", false},
      {"a.txt", "?.txt", true},
      {"x", "", false},
      {"ü.TXT", "Ü.txt", true},
      {".hidden", "*", true},
      {"file", ".", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MatchesSearchMask(c.name, c.mask), c.match) << c.name << " ~ " << c.mask;
}

// File names match their masks alike in every language: a Turkish locale,
// where "i" and "I" are no case pair, must not hide CONFIG.INI from "*.ini".
TEST(SearchMask, IgnoresCaseTheSameWayInEveryLanguage) {
  // The user's case rules are read once per process: check in a fresh one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // In the "threadsafe" style the child starts the test program anew and runs this body again up
  // to EXPECT_EXIT. The environment variable hands it the parent's locale folder and tells it not
  // to build another. The optional stays empty in the child, while in the parent it keeps the
  // folder alive until the child has ended.
  std::optional<TempDir> dir;
  if (std::getenv("TESSARY_TEST_LOCPATH") == nullptr) {  // not yet in the child
    dir.emplace();
    if (!test::BuildCtypeLocale(dir->Path(), "tr_TR"))
      GTEST_SKIP() << "no tr_TR locale source (package locales)";
    setenv("TESSARY_TEST_LOCPATH", dir->Path().c_str(), 1);
  }
  // The locale variables are set before the first match, as the case rules are read once. The
  // third mask must fail, which rules out a matcher that accepts everything.
  EXPECT_EXIT(
      {
        setenv("LOCPATH", std::getenv("TESSARY_TEST_LOCPATH"), 1);
        setenv("LC_ALL", "tr_TR.UTF-8", 1);
        const bool ok = MatchesSearchMask("CONFIG.INI", "*.ini") &&
                        MatchesSearchMask("index.html", "I*.*") &&
                        !MatchesSearchMask("index.html", "J*.*");
        std::fputs(ok ? "" : "case folding follows the locale", stderr);
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  // If it stayed set, a repeated run in the same process would take itself for the child and look
  // for a folder that is gone.
  unsetenv("TESSARY_TEST_LOCPATH");
}

class LocalSearch : public ::testing::Test {
 protected:
  // The folder, the link to it and the dangling link all have names ending in ".txt", so they fit
  // the mask and can be left out only because of what they are.
  void SetUp() override {
    for (const char* f : {"a.txt", "B.TXT", ".hidden.txt", "noext", "c.tar.gz"}) dir_.Write(f, f);
    dir_.MakeDir("sub.txt");
    ASSERT_EQ(symlink("a.txt", dir_.Path("link.txt").c_str()), 0);
    ASSERT_EQ(symlink("missing", dir_.Path("dangling.txt").c_str()), 0);
    ASSERT_EQ(symlink("sub.txt", dir_.Path("dirlink.txt").c_str()), 0);
  }
  TempDir dir_;
};

TEST_F(LocalSearch, FindsRegularFilesMatchingTheMask) {
  using V = std::vector<std::string>;
  // The expected names are listed in the byte order that Sorted produces.
  const struct {
    const char* mask;
    V found;
  } cases[] = {
      {"*.txt", {".hidden.txt", "B.TXT", "a.txt", "link.txt"}},
      {"*.*", {".hidden.txt", "B.TXT", "a.txt", "c.tar.gz", "link.txt", "noext"}},
      {"*", {".hidden.txt", "B.TXT", "a.txt", "c.tar.gz", "link.txt", "noext"}},
      {"*.", {"noext"}},
      {"A.TXT", {"a.txt"}},
      {"?.txt", {"B.TXT", "a.txt"}},
      {"c.*", {"c.tar.gz"}},
  };
  for (const auto& c : cases) {
    // The old entry must be gone afterwards: results replace the list, they are not added to it.
    std::vector<std::string> names{"stale"};
    EXPECT_EQ(FindLocalFiles(dir_.Path(), c.mask, names), 0) << c.mask;
    EXPECT_EQ(Sorted(names), c.found) << c.mask;
  }
  // A directory given with its trailing delimiter works the same.
  std::vector<std::string> names;
  EXPECT_EQ(FindLocalFiles(dir_.Path() + "/", "noext", names), 0);
  EXPECT_EQ(names, V{"noext"});
}

TEST_F(LocalSearch, ReportsFailuresAsErrno) {
  // No match and a missing folder both give ENOENT, so the code alone does not tell them apart.
  // ENOTDIR means that the folder given is a file.
  std::vector<std::string> names;
  EXPECT_EQ(FindLocalFiles(dir_.Path(), "zzz*", names), ENOENT);
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(FindLocalFiles(dir_.Path(), "sub.txt", names), ENOENT);  // directories are not found
  EXPECT_EQ(FindLocalFiles(dir_.Path(), "dangling.txt", names), ENOENT);
  EXPECT_EQ(FindLocalFiles(dir_.Path("none"), "*", names), ENOENT);
  EXPECT_EQ(FindLocalFiles(dir_.Path("a.txt"), "*", names), ENOTDIR);
}

// ---- Time conversions -------------------------------------------------------------

TEST(FileTimes, ToAndFromDateTime) {
  // Each row is checked in both directions. The last one lies a quarter day before day 0, yet its
  // value is -1.75: day -1 (1899-12-29) with three quarters of a day counted forward.
  const struct {
    TFileTime fileTime;
    TDateTime value;
  } cases[] = {
      {kUnixEpochFileTime, 25569.0},
      {kUnixEpochFileTime + 43200ULL * 10000000ULL, 25569.5},
      {0, -109205.0},                                          // 1601-01-01
      {kUnixEpochFileTime - 25569ULL * 864000000000ULL, 0.0},  // 1899-12-30
      {kUnixEpochFileTime - 25569ULL * 864000000000ULL - 216000000000ULL,
       -1.75},  // 6 hours earlier: 1899-12-29 18:00
  };
  for (const auto& c : cases) {
    TDateTime v = 0;
    EXPECT_TRUE(FileTimeToDateTime(c.fileTime, v)) << c.fileTime;
    EXPECT_DOUBLE_EQ(v, c.value);
    EXPECT_EQ(DateTimeToFileTime(c.value), c.fileTime) << c.value;
  }
}

TEST(FileTimes, MillisecondsAndTicks) {
  // Ticks below a millisecond are dropped on the way to a date-time.
  TDateTime v;
  // 9999 ticks are 0.9999 ms, so rounding instead of dropping them would give 235 ms.
  ASSERT_TRUE(FileTimeToDateTime(kUnixEpochFileTime + 1234 * 10000 + 9999, v));
  EXPECT_EQ(Parts(v), (TDateTimeParts{1970, 1, 1, 0, 0, 1, 234}));
  EXPECT_EQ(DateTimeToFileTime(v), kUnixEpochFileTime + 1234 * 10000);
}

TEST(FileTimes, OutOfRangeValues) {
  // A time that cannot be converted returns false and sets the output to the current local time.
  // The clock moves on between the calls, hence the five seconds of tolerance, written as a part
  // of a day.
  TDateTime v = 0;
  const TDateTime before = Now();
  EXPECT_FALSE(FileTimeToDateTime(0x8000000000000000ULL, v));
  EXPECT_NEAR(v, before, 5.0 / 86400);
  // 10000-01-01 lies beyond the last date-time day.
  EXPECT_FALSE(FileTimeToDateTime(DateTimeToFileTime(2958465.0) + 864000000000ULL, v));
  EXPECT_NEAR(v, before, 5.0 / 86400);
  // Day -109205 is 1601-01-01, where file times begin; an earlier day gives 0 and does not wrap
  // round to a huge unsigned number.
  EXPECT_EQ(DateTimeToFileTime(-109206.0), 0u);  // before 1601
  EXPECT_EQ(DateTimeToFileTime(NAN), 0u);
}

TEST(FileTimes, UnixTimes) {
  EXPECT_EQ(DateTimeToUnixTime(25569.0), 0);
  EXPECT_EQ(DateTimeToUnixTime(25569.5), 43200);
  // Halves go to the even neighbour (the fractions are exact in binary).
  EXPECT_EQ(DateTimeToUnixTime(25569.0 + 1.0 / 256), 338);   // 337.5
  EXPECT_EQ(DateTimeToUnixTime(25569.0 + 3.0 / 256), 1012);  // 1012.5
  // -337.5 also goes to its even neighbour, away from zero here.
  EXPECT_EQ(DateTimeToUnixTime(25569.0 - 1.0 / 256), -338);
  EXPECT_EQ(DateTimeToUnixTime(NAN), 0);

  EXPECT_DOUBLE_EQ(UnixTimeToDateTime(0), 25569.0);
  EXPECT_DOUBLE_EQ(UnixTimeToDateTime(43200), 25569.5);
  // 25570 days before day 25569 is day -1, and 21600 seconds add six hours: -1.25.
  EXPECT_DOUBLE_EQ(UnixTimeToDateTime(int64_t{-86400} * 25570 + 21600), -1.25);

  const struct timespec ts { 1700000000, 123456789 };
  const TFileTime ft = TimespecToFileTime(ts);
  // The 123456789 ns make 1234567 whole ticks. The remaining 89 ns are lost, which is why the way
  // back gives 123456700.
  EXPECT_EQ(ft, kUnixEpochFileTime + 17000000001234567ULL);
  const struct timespec back = FileTimeToTimespec(ft);
  EXPECT_EQ(back.tv_sec, ts.tv_sec);
  EXPECT_EQ(back.tv_nsec, 123456700);
  // 1601 begins 11644473600 seconds before 1970, so this is one second too early and is held at 0.
  EXPECT_EQ(TimespecToFileTime({-11644473601, 0}), 0u);
}

}  // namespace
}  // namespace tessary
