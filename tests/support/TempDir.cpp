/*
 * Makes throw-away folders, swaps environment variables and does whole-file work for tests, using
 * plain system calls and std::filesystem. A TempDir claims a unique folder when built and deletes
 * it when destroyed; its Write and MakeDir build the full path with Path, then hand over to the
 * free functions MakeDirs and WriteFile. File errors reach the test through Fail, which turns an
 * error number into an exception, while the destructors stay silent. One static object also points
 * XDG_STATE_HOME at such a folder during static initialisation.
 */
#include "support/TempDir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <system_error>

namespace tessary::test {

namespace {

// Takes the error number as an argument because a cleanup call such as close() may change errno
// before the message is built.
[[noreturn]] void Fail(const std::string& what, const std::string& path, int err) {
  throw std::runtime_error(what + " " + path + ": " + std::strerror(err));
}

// "/tmp/x/a.txt" gives "/tmp/x"; "a.txt" and "/a" both give "", which callers take as "no parent
// to make".
std::string ParentOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return {};
  return path.substr(0, slash);
}

// Loops because write() may accept only part of the data. On failure it closes fd itself before
// throwing; on success the caller still has to close it.
void WriteAll(int fd, std::string_view content, const std::string& path) {
  while (!content.empty()) {
    ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      Fail("cannot write", path, err);
    }
    content.remove_prefix(static_cast<size_t>(n));
  }
}

// Each test program keeps what the programs record between runs (the cut-off
// copies a server would not delete) in a folder of its own, never in the
// user's state folder; the Brantide processes it starts inherit it.
struct PrivateStateHome {
  // Must be built before the constructor body runs, since that body puts its path into the
  // environment.
  TempDir dir{"tessary-state"};
  PrivateStateHome() { ::setenv("XDG_STATE_HOME", dir.Path().c_str(), 1); }
};
const PrivateStateHome kPrivateStateHome;

}  // namespace

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)) {
  // Copies the old value before the change, as setenv() may invalidate the pointer from getenv().
  // A variable set to "" is saved as "", distinct from one that was not set.
  if (const char* old = std::getenv(name_.c_str())) saved_ = old;
  if (value)
    ::setenv(name_.c_str(), value->c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
  if (saved_)
    ::setenv(name_.c_str(), saved_->c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

TempDir::TempDir(std::string_view prefix) {
  const char* tmp = std::getenv("TMPDIR");
  std::string base = (tmp && *tmp) ? tmp : "/tmp";
  // mkdtemp() needs the six X at the very end and overwrites them in this buffer, so tmpl holds
  // the real folder name afterwards.
  std::string tmpl = base + "/" + std::string(prefix) + "-XXXXXX";
  if (!::mkdtemp(tmpl.data())) Fail("cannot make temporary folder", tmpl, errno);
  path_ = tmpl;
}

TempDir::~TempDir() {
  if (keep_) return;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::Path(std::string_view relative) const {
  if (relative.empty()) return path_;
  return path_ + "/" + std::string(relative);
}

std::string TempDir::Write(std::string_view relative, std::string_view content) const {
  std::string full = Path(relative);
  std::string parent = ParentOf(full);
  if (!parent.empty()) MakeDirs(parent);
  WriteFile(full, content);
  return full;
}

std::string TempDir::MakeDir(std::string_view relative) const {
  std::string full = Path(relative);
  MakeDirs(full);
  return full;
}

std::string ReadFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail("cannot open", path, errno);
  std::string result;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      Fail("cannot read", path, err);
    }
    if (n == 0) break;
    result.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return result;
}

// The mode counts only when the file is created, and the umask still applies; an existing file is
// emptied but keeps its permissions.
void WriteFile(const std::string& path, std::string_view content, mode_t mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) Fail("cannot create", path, errno);
  WriteAll(fd, content, path);
  // Some file systems report a failed write only at close(), so its result counts too.
  if (::close(fd) != 0) Fail("cannot close", path, errno);
}

void AppendFile(const std::string& path, std::string_view content) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) Fail("cannot open", path, errno);
  WriteAll(fd, content, path);
  if (::close(fd) != 0) Fail("cannot close", path, errno);
}

bool PathExists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

void MakeDirs(const std::string& path, mode_t mode) {
  if (path.empty()) return;
  struct stat st;
  // stat() follows links, so a link to a folder is accepted as a folder.
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return;
    Fail("not a folder:", path, ENOTDIR);
  }
  // Recursion stops at the first ancestor that exists or when ParentOf returns "".
  std::string parent = ParentOf(path);
  if (!parent.empty()) MakeDirs(parent, mode);
  // EEXIST is accepted because another process may make the folder after the stat() above, or a
  // path like "a/b/" may already have made "a/b" as its own parent.
  if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) Fail("cannot make folder", path, errno);
}

void RemoveTree(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) Fail("cannot remove", path, ec.value());
}

std::vector<std::string> ListDir(const std::string& path) {
  std::vector<std::string> names;
  std::error_code ec;
  // If the folder cannot be opened, the iterator equals the end, the loop is skipped and ec is
  // reported below.
  for (const auto& entry : std::filesystem::directory_iterator(path, ec))
    names.push_back(entry.path().filename().string());
  if (ec) Fail("cannot list", path, ec.value());
  std::sort(names.begin(), names.end());
  return names;
}

void SetFileTime(const std::string& path, time_t mtime) {
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = mtime;
  times[0].tv_nsec = times[1].tv_nsec = 0;
  if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) Fail("cannot set time of", path, errno);
}

std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937 gen(seed);
  std::string result(size, '\0');
  // The standard fixes the output of mt19937, so a seed gives the same bytes on every platform.
  for (size_t i = 0; i < size; ++i) result[i] = static_cast<char>(gen() & 0xff);
  return result;
}

::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  // Stops at the end of the shorter string: "abc" against "abcd" reports offset 3.
  size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  return ::testing::AssertionFailure()
         << "bytes differ: got " << actual.size() << " bytes, expected " << expected.size()
         << ", first difference at offset " << at;
}

}  // namespace tessary::test
