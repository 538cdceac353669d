/*
 * Wraps Linux file calls behind path, attribute and time types that follow Windows conventions.
 * Path helpers work on the text alone, while the query functions read a file's status and pass its
 * times through the conversions at the end. FindLocalFiles filters directory entries with
 * MatchesSearchMask, which runs WildMatch on case-folded names. Functions returning int give 0 or
 * an error number, whereas the size and time queries fall back to 0 or a caller's default, so
 * there a failure looks like an empty or undated file. No state is shared between the functions.
 */
#include "environment/FileUtils.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "environment/StrUtils.h"
#include "environment/Utf8.h"

namespace tessary {

namespace {

constexpr int64_t kMsPerDay = 86400000;
// File times count ticks of 100 nanoseconds.
constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kFileTimeToUnixSeconds = 11644473600;  // 1601-01-01 to 1970-01-01
// The two offsets must agree: 11644473600 seconds are 134774 days, and -109205 + 134774 = 25569,
// the date-time day of 1970-01-01.
constexpr int64_t kFileTimeFirstDay = -109205;           // 1601-01-01 as a date-time day
constexpr int64_t kMaxDay = 2958465;                     // 9999-12-31

std::u32string UpperU32(std::string_view text) {
  std::u32string s = DecodeUtf8(text);
  for (char32_t& ch : s) ch = FoldCase(ch);
  return s;
}

// "*" and "?" only; "[" has no meaning in Windows masks.
bool WildMatch(const std::u32string& name, std::u32string_view mask) {
  size_t n = 0, m = 0;
  // Only the latest "*" is remembered. On a mismatch it swallows one more character and matching
  // resumes behind it: for AAB and *AB, the star first takes nothing, fails at the second A, then
  // takes one A and succeeds. Earlier stars never need another try.
  size_t starM = std::u32string::npos, starN = 0;
  while (n < name.size()) {
    if (m < mask.size() && mask[m] == U'*') {
      starM = m++;
      starN = n;
    } else if (m < mask.size() && (mask[m] == U'?' || mask[m] == name[n])) {
      ++m;
      ++n;
    } else if (starM != std::u32string::npos) {
      m = starM + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == U'*') ++m;
  return m == mask.size();
}

// Returns the error number itself, so callers need not read errno.
int StatEntry(const std::string& path, bool followLinks, struct stat& st) {
  const int rc = followLinks ? stat(path.c_str(), &st) : lstat(path.c_str(), &st);
  return rc == 0 ? 0 : errno;
}

std::string_view LastComponent(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Entry names may use either slash, unlike local paths, where a backslash is an ordinary
// character.
size_t LastSeparator(std::string_view entry) {
  return entry.find_last_of("/\\");
}

}  // namespace

// ---- Path texts -------------------------------------------------------------

std::string ToForwardSlashes(std::string_view path) {
  std::string out(path);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

std::string AddPathDelimiter(std::string_view path) {
  std::string out(path);
  // An empty path stays empty; adding a slash would turn a relative location into the root.
  if (!out.empty() && out.back() != '/') out.push_back('/');
  return out;
}

std::string GetExt(std::string_view fileName) {
  // Searching for both characters keeps a dot in a folder name from counting: dir.d/file has no
  // extension. The result comes without the dot, and .profile gives profile.
  const size_t pos = fileName.find_last_of("./");
  if (pos == std::string_view::npos || fileName[pos] != '.') return {};
  return std::string(fileName.substr(pos + 1));
}

std::string JoinPath(std::string_view directory, std::string_view name) {
  if (name.empty()) return std::string(directory);
  if (directory.empty()) return std::string(name);
  return AddPathDelimiter(directory) + std::string(name);
}

std::string MakeFileName(std::string_view defaultDir, std::string_view name,
                         std::string_view defaultExt) {
  if (!defaultExt.empty() && defaultExt.front() == '.') defaultExt.remove_prefix(1);
  std::string file(name);
  // A dot anywhere in the name, even in a folder part, suppresses the default extension. The name
  // data with either txt or .txt gives data.txt.
  if (file.find('.') == std::string::npos && !defaultExt.empty()) {
    file.push_back('.');
    file.append(defaultExt);
  }
  if (defaultDir.empty() || (!file.empty() && file.front() == '/')) return file;
  while (!defaultDir.empty() && defaultDir.back() == '/') defaultDir.remove_suffix(1);
  // If defaultDir was the root, it is empty by now and the added slash restores it.
  return std::string(defaultDir) + "/" + file;
}

std::string ParentDirectory(std::string_view directory) {
  if (directory == "/") return "/";
  // Without this, /a/b/ would give /a/b instead of /a. A name without a slash is returned
  // unchanged, so a loop that climbs upwards must stop when the result no longer differs.
  if (!directory.empty() && directory.back() == '/') directory.remove_suffix(1);
  const size_t pos = directory.rfind('/');
  if (pos == std::string_view::npos) return std::string(directory);
  if (pos == 0) return "/";
  return std::string(directory.substr(0, pos));
}

bool IsFullPath(std::string_view path) {
  return !path.empty() && path.front() == '/';
}

bool IsSubDirName(std::string_view name) {
  return name != "." && name != "..";
}

std::string GetTempFolder() {
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  return AddPathDelimiter(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp");
}

int MakePrivateFolders(const std::string& path) {
  std::string folder = path;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  struct stat st {};
  // An existing folder is accepted with the permissions it has. Because lstat does not follow
  // links, a symbolic link gives ENOTDIR even if it leads to a directory.
  if (::lstat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  if (const std::size_t slash = folder.find_last_of('/');
      slash != std::string::npos && slash != 0) {
    // Parents come first, since mkdir creates a single level. The recursion ends at an existing
    // folder, at a name without a slash, or just below the root.
    if (const int err = MakePrivateFolders(folder.substr(0, slash)); err != 0) return err;
  }
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  return 0;
}

std::string EntryDirPart(std::string_view entry) {
  const size_t pos = LastSeparator(entry);
  if (pos == std::string_view::npos) return {};
  return ToForwardSlashes(entry.substr(0, pos + 1));
}

std::string EntryFilePart(std::string_view entry) {
  const size_t pos = LastSeparator(entry);
  return std::string(pos == std::string_view::npos ? entry : entry.substr(pos + 1));
}

// ---- Long paths ---------------------------------------------------------------

std::string XlPath(std::string_view path) {
  return std::string(path);
}

bool XlFileExists(const std::string& path, bool followLinks) {
  struct stat st {};
  // Anything but a directory counts. Without followLinks the link itself is examined, so a
  // dangling link or one to a directory also exists.
  return StatEntry(path, followLinks, st) == 0 && !S_ISDIR(st.st_mode);
}

TDateTime XlFileAge(const std::string& path, TDateTime defaultValue) {
  struct stat st {};
  if (StatEntry(path, false, st) != 0) return defaultValue;
  const TDateTime value = UnixToLocalDateTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  // A converted time of 0 is treated like a missing one.
  return value == 0 ? defaultValue : value;
}

// ---- File information -----------------------------------------------------------

int GetFileInfo(const std::string& path, TFileAttributeData& data, bool followLinks) {
  if (path.empty()) return ENOENT;
  struct statx sx {};
  const int flags = AT_STATX_SYNC_AS_STAT | (followLinks ? 0 : AT_SYMLINK_NOFOLLOW);
  if (statx(AT_FDCWD, path.c_str(), flags, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return errno;
  auto ft = [](const struct statx_timestamp& t) {
    return TimespecToFileTime(
        timespec{static_cast<time_t>(t.tv_sec), static_cast<long>(t.tv_nsec)});
  };
  // Cleared only after statx has succeeded, so a failure leaves the caller's data as it was.
  data = {};
  const mode_t mode = sx.stx_mode;
  if (S_ISDIR(mode)) data.Attributes |= faDirectory;
  if (S_ISLNK(mode)) data.Attributes |= faReparsePoint;
  // Only the owner's write bit decides. Links are left out because their own mode bits say nothing
  // about write access.
  if ((mode & S_IWUSR) == 0 && !S_ISLNK(mode)) data.Attributes |= faReadOnly;
  const std::string_view base = LastComponent(path);
  if (base.size() > 1 && base.front() == '.' && IsSubDirName(base)) data.Attributes |= faHidden;
  // faNormal is used only when no other attribute is set.
  if (data.Attributes == 0) data.Attributes = faNormal;
  // Not every file system records a birth time; the status change time is
  // the closest stand-in.
  data.CreationTime = (sx.stx_mask & STATX_BTIME) ? ft(sx.stx_btime) : ft(sx.stx_ctime);
  data.LastAccessTime = ft(sx.stx_atime);
  data.LastWriteTime = ft(sx.stx_mtime);
  data.FileSizeHigh = static_cast<uint32_t>(sx.stx_size >> 32);
  data.FileSizeLow = static_cast<uint32_t>(sx.stx_size & 0xFFFFFFFFu);
  return 0;
}

bool GetLinkTarget(const std::string& path, std::string& target) {
  struct stat st {};
  if (StatEntry(path, false, st) != 0 || !S_ISLNK(st.st_mode)) return false;
  // realpath follows the whole chain and returns an absolute path, not the text stored in the
  // link. It allocates the result with malloc, hence the deleter. A dangling link gives false and
  // leaves target alone.
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return false;
  target = resolved.get();
  return true;
}

TFileTime GetFileLastWriteUtc(const std::string& path) {
  TFileAttributeData data;
  return GetFileInfo(path, data, true) == 0 ? data.LastWriteTime : 0;
}

int64_t GetFileSizeOf(const std::string& path) {
  TFileAttributeData data;
  return GetFileInfo(path, data, true) == 0 ? data.Size() : 0;
}

TDateTime GetFileDateTime(const std::string& path, bool followLinks) {
  struct stat st {};
  if (StatEntry(path, followLinks, st) != 0) return 0;
  return UnixToLocalDateTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
}

TDateTime GetFileDateTimeAt(int dirFd, const std::string& name) {
  struct stat st {};
  // Flags of 0 make fstatat follow links; a relative name is looked up from dirFd.
  if (fstatat(dirFd, name.c_str(), &st, 0) != 0) return 0;
  return UnixToLocalDateTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
}

TDateTime GetFileUtcDateTime(const std::string& path, bool followLinks) {
  struct stat st {};
  if (StatEntry(path, followLinks, st) != 0) return 0;
  return UnixToUtcDateTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
}

TDateTime GetFileUtcDateTimeAt(int dirFd, const std::string& name) {
  struct stat st {};
  if (fstatat(dirFd, name.c_str(), &st, 0) != 0) return 0;
  return UnixToUtcDateTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
}

// ---- Local file search ----------------------------------------------------------

bool MatchesSearchMask(std::string_view name, std::string_view mask) {
  if (mask.empty()) return false;
  const std::u32string n = UpperU32(name);
  const std::u32string m = UpperU32(mask);
  const std::u32string_view mv = m;
  // As in Windows, "*.*" also finds names without a dot: README fails against the full mask but
  // matches the "*" left after removing the ending.
  if (mv.size() >= 2 && mv.substr(mv.size() - 2) == U".*") {
    return WildMatch(n, mv) || WildMatch(n, mv.substr(0, mv.size() - 2));
  }
  if (mv.back() == U'.') {
    // "name." asks for names without extension.
    const size_t last = mv.find_last_not_of(U'.');
    if (last == std::u32string_view::npos || n.find(U'.') != std::u32string::npos) return false;
    return WildMatch(n, mv.substr(0, last + 1));
  }
  return WildMatch(n, mv);
}

int FindLocalFiles(const std::string& directory, std::string_view mask,
                   std::vector<std::string>& names) {
  names.clear();
  const std::string dir = directory.empty() ? "." : directory;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return errno;
  int error = 0;
  while (true) {
    // readdir returns null both at the end and on failure, and only errno tells them apart, so it
    // must be cleared before each call.
    errno = 0;
    const struct dirent* e = readdir(d);
    if (e == nullptr) {
      error = errno;
      break;
    }
    const std::string_view name = e->d_name;
    if (!IsSubDirName(name) || !MatchesSearchMask(name, mask)) continue;
    bool regular = e->d_type == DT_REG;
    // The entry type does not settle these cases. stat follows a link, so links to regular files
    // are listed, while dangling ones and links to directories are not.
    if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
      struct stat st {};
      regular = stat(JoinPath(dir, name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }
    if (regular) names.emplace_back(name);
  }
  closedir(d);
  // After a read error, names may already hold some entries. A search that finds nothing reports
  // ENOENT.
  if (error != 0) return error;
  return names.empty() ? ENOENT : 0;
}

// ---- Time conversions -----------------------------------------------------------

bool FileTimeToDateTime(TFileTime fileTime, TDateTime& value) {
  // Values above INT64_MAX and days after 9999-12-31 are refused. The caller then gets false, with
  // the current time in value, so value is set either way.
  if (fileTime <= static_cast<TFileTime>(INT64_MAX)) {
    const int64_t ms = static_cast<int64_t>(fileTime / 10000);
    const int64_t day = ms / kMsPerDay + kFileTimeFirstDay;
    if (day <= kMaxDay) {
      value = MakeDateTime(day, ms % kMsPerDay);
      return true;
    }
  }
  value = Now();
  return false;
}

TFileTime DateTimeToFileTime(TDateTime value) {
  int64_t day, ms;
  // Days before 1601 have no file time and give 0.
  if (!SplitDateTime(value, day, ms) || day < kFileTimeFirstDay) return 0;
  return static_cast<TFileTime>(((day - kFileTimeFirstDay) * kMsPerDay + ms) * 10000);
}

int64_t DateTimeToUnixTime(TDateTime value) {
  // nearbyint rounds halves to even in the default rounding mode.
  const double seconds = std::nearbyint((value - kUnixEpochDateTime) * 86400.0);
  // The limit lies just below 2^63, about 9.22e18, since converting a larger double to int64_t
  // would be undefined. NaN and infinity also give 0.
  if (!std::isfinite(seconds) || std::fabs(seconds) > 9.2e18) return 0;
  return static_cast<int64_t>(seconds);
}

TDateTime UnixTimeToDateTime(int64_t seconds) {
  int64_t day = seconds / 86400;
  int64_t rest = seconds % 86400;
  // Division truncates towards zero, so times before 1970 need this step: -1 gives day 0 and rest
  // -1, which becomes day -1 and 86399 seconds, the last second of 1969.
  if (rest < 0) {
    rest += 86400;
    --day;
  }
  return MakeDateTime(day + static_cast<int64_t>(kUnixEpochDateTime), rest * 1000);
}

TFileTime TimespecToFileTime(const struct timespec& time) {
  const int64_t seconds = static_cast<int64_t>(time.tv_sec) + kFileTimeToUnixSeconds;
  // Times before 1601 give 0. The - 1 leaves a full second of room for the nanosecond part added
  // below. Unix time 0 becomes 116444736000000000.
  if (seconds < 0 || static_cast<uint64_t>(seconds) > UINT64_MAX / kTicksPerSecond - 1) return 0;
  return static_cast<TFileTime>(seconds) * kTicksPerSecond +
         static_cast<TFileTime>(time.tv_nsec / 100);
}

struct timespec FileTimeToTimespec(TFileTime fileTime) {
  struct timespec ts {};
  // Divide before subtracting: the quotient fits int64_t for every file time, and the result may
  // be negative for times before 1970.
  ts.tv_sec = static_cast<time_t>(static_cast<int64_t>(fileTime / kTicksPerSecond) -
                                  kFileTimeToUnixSeconds);
  ts.tv_nsec = static_cast<long>((fileTime % kTicksPerSecond) * 100);
  return ts;
}

int OpenRegularFile(const std::string& path, int& fd, int64_t& size, TDateTime* utcTime) {
  fd = -1;
  size = 0;
  // O_NONBLOCK keeps the open from waiting for a writer if the path is a FIFO, O_NOCTTY keeps a
  // terminal from becoming the controlling one, and O_CLOEXEC keeps the descriptor out of programs
  // started later. The type is then checked on the open descriptor, so it belongs to the very file
  // that will be read.
  const int opened = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (opened < 0) return errno;
  struct stat st {};
  if (::fstat(opened, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int err = S_ISREG(st.st_mode) ? errno : kNotARegularFile;
    ::close(opened);
    return err;
  }
  // From here the caller owns the descriptor and must close it; on failure fd stays -1.
  fd = opened;
  size = st.st_size;
  if (utcTime != nullptr) *utcTime = UnixToUtcDateTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  return 0;
}

void IgnoreFileSizeSignal() {
  struct sigaction current {};
  // Changes only the default action, which would end the process when a write exceeds the file
  // size limit. Once ignored, such a write fails with EFBIG and can be reported. A handler that is
  // already installed stays; the SA_SIGINFO test comes first because sa_handler is meaningful only
  // without that flag.
  if (::sigaction(SIGXFSZ, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0 &&
      current.sa_handler == SIG_DFL) {
    ::signal(SIGXFSZ, SIG_IGN);
  }
}

}  // namespace tessary
