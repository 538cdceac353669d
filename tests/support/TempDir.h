#pragma once

// A temporary folder for one test, removed with everything in it when the
// object goes out of scope.
//
//   tessary::test::TempDir dir;                        // /tmp/tessary-XXXXXX
//   std::string f = dir.Write("sub/a.txt", "hello");    // makes "sub" too
//   EXPECT_EQ(tessary::test::ReadFile(f), "hello");
//   dir.Path("sub") -> "<dir>/sub"; dir.Path() -> "<dir>" (no trailing "/")
//
// The folder is made under $TMPDIR (else /tmp) with mode 0700. The helpers
// below throw std::runtime_error (with the path and errno text) on failure,
// so a test never goes on with a file it could not write.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessary::test {

class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "tessary");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The folder itself, or a path inside it ("a/b" joins with "/").
  const std::string& Path() const { return path_; }
  std::string Path(std::string_view relative) const;

  // Writes a file below the folder (parent folders are made) and returns its
  // full path.
  std::string Write(std::string_view relative, std::string_view content) const;
  // Makes a folder below this one (with parents) and returns its full path.
  std::string MakeDir(std::string_view relative) const;

  // Keeps the folder after the test (for looking at it by hand).
  void Keep() { keep_ = true; }

 private:
  std::string path_;
  bool keep_ = false;
};

// Sets an environment variable (std::nullopt unsets it) for the life of the
// object, then puts back what was there.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

// Whole-file helpers on any path.
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, std::string_view content, mode_t mode = 0644);
void AppendFile(const std::string& path, std::string_view content);
bool PathExists(const std::string& path);  // lstat: dangling links count
void MakeDirs(const std::string& path, mode_t mode = 0755);
void RemoveTree(const std::string& path);  // no error when missing
// Names in a folder (no "." and ".."), sorted.
std::vector<std::string> ListDir(const std::string& path);
// Sets a file's modification (and access) time, in seconds since 1970 UTC.
void SetFileTime(const std::string& path, time_t mtime);
// Makes a string of `size` pseudo-random bytes (all 256 values occur), the
// same for the same seed: upload content that shows truncation or mangling.
std::string RandomBytes(size_t size, unsigned seed = 1);
// Compares two byte strings and, when they differ, reports both sizes and
// the first differing offset instead of printing megabytes:
//   EXPECT_TRUE(SameBytes(ReadFile(stored), content));
::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected);

}  // namespace tessary::test
